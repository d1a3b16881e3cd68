#!/usr/bin/env bash
# The operator's tool beside the running daemon on the simulated host, both
# seeing the same /var/run: the general test event and host, storage,
# Ethernet and Fibre Channel test events on the event road, JSON events from the command line and from a file straight
# to the RMC, a refused one, a tool stopped by a signal; after the daemon's stop, a clear failure, and a tool
# that fails at once when the daemon dies under its request.
source "$(dirname "$0")/driver.sh"

e2e_begin --time-limit 200
e2e_config EnableResources '["HostOSInfo", "EthernetDevices"]'
e2e_config CliMode '"inject"'
fifo=$E2E_RUN/run/korvtyx
CLI_OUT=$E2E_RUN/cli.out
E2E_SHOW+=("$CLI_OUT")
sent="tyxCli: Test Event sent to RMC. Please check logs for details."

# tyx_cli ARGS...: the tool on the simulated host; its output in CLI_OUT,
# its exit status in CLI_STATUS.
tyx_cli() {
    CLI_STATUS=0
    "$HOST_SOURCE/sim/host/tyx-host" run "$E2E_RUN" --build "$TYX_BUILD_DIR" --name cli -- \
        "$TYX_BUILD_DIR/bin/tyxCli" "$@" </dev/null >"$CLI_OUT" 2>&1 || CLI_STATUS=$?
}
events_received() {
    grep -c ' MPEventGen ' "$HOST_RMC_OUT/commands.log" || true
}
rmc_send() {
    "$TYX_BUILD_DIR/bin/tyx-rmc-sim" --socket "$HOST_RMC_SOCKET" --send "$1" || e2e_fail "RMC control line $1"
}
# tyx_cli_waiting ARGS...: the tool in the background, returning once the
# daemon's server has its request, which the RMC holds; its pid in CLI_PID.
tyx_cli_waiting() {
    rm -f "$E2E_RUN/cli.pid"
    "$HOST_SOURCE/sim/host/tyx-host" run "$E2E_RUN" --build "$TYX_BUILD_DIR" --name cli -- \
        "$TYX_BUILD_DIR/bin/tyxCli" "$@" </dev/null >"$CLI_OUT" 2>&1 &
    CLI_LAUNCHER=$!
    host_poll 10 test -s "$E2E_RUN/cli.pid" || e2e_fail "the tool did not start"
    CLI_PID=$(<"$E2E_RUN/cli.pid")
    host_wait_line "$HOST_LOG" "msgFromClient->clientPID = $CLI_PID" 10 || e2e_fail "the request did not arrive"
}
tyx_cli_end() {
    CLI_STATUS=0
    wait "$CLI_LAUNCHER" || CLI_STATUS=$?
}

host_start_rmc || e2e_fail "RMC"
host_start "$TYX_BUILD_DIR/bin/tyxExecutive" || e2e_fail "start"
host_wait_line "$HOST_LOG" "TYX_SERVER: fd in read=" 30 || e2e_fail "the test-event server did not start"
[ -p "$fifo" ] || e2e_fail "no FIFO at /var/run/korvtyx"
assert_equal "$(stat -c '%a %U' "$fifo")" "600 root" "the FIFO's mode and owner"
# Test events other than the host's are dropped before the first push is
# made, which the aggregator notes after the RMC's last reply.
e2e_wait_command WriteInventory 1 60
host_wait_line "$HOST_LOG" "Success in delivering inventory string to RMC!" 10 || e2e_fail "first push not made"

tyx_cli -t 708
assert_equal "$CLI_STATUS" 0 "exit status of -t 708"
assert_text "$CLI_OUT" "$sent"$'\n' "output of -t 708"
host_wait_event 708 10 || e2e_fail "no event 708"
assert_json "$HOST_FILE" '.Source == "TYX-CLI" and (has("PhysicalLocation") | not)
    and .VariableData == {"EnabledResourceType": ["HostOSInfo", "EthernetDevices"], "EventInfo": "TYX Test Event",
                          "OperationalResourceType": ["HostOSInfo", "EthernetDevices"], "Type": "Test Event"}'

tyx_cli --test-event 359 --physical-location 0123456789ABCDEF
assert_equal "$CLI_STATUS" 0 "exit status of -t 359"
host_wait_event 359 10 || e2e_fail "no event 359"
assert_json "$HOST_FILE" '.Source == "TYX-CLI" and (has("PhysicalLocation") or has("VariableData") | not)'

# The managers' test events on sample devices, at the location given.
tyx_cli -t 538 -l 0123456789ABCDEF
assert_equal "$CLI_STATUS" 0 "exit status of -t 538"
assert_text "$CLI_OUT" "$sent"$'\n' "output of -t 538"
host_wait_event 538 10 || e2e_fail "no event 538"
assert_json "$HOST_FILE" '.Source == "TYX-CLI" and .PhysicalLocation == "0123456789ABCDEF"
    and .VariableData.Type == "Drive" and .VariableData.EventInfo == "Injected Event"
    and .VariableData.Data.Oem.PhysicalLocation == "0123456789ABCDEF"'
# The running Ethernet manager keeps the hardware list it wrote.
hwlist=$E2E_RUN/opt/korvtyx/tmp/tyx_hwlist.txt
[ -s "$hwlist" ] || e2e_fail "no hardware list of the Ethernet manager"
tyx_cli -t 678 -l 0123456789ABCDEF
assert_equal "$CLI_STATUS" 0 "exit status of -t 678"
host_wait_event 678 10 || e2e_fail "no event 678"
assert_json "$HOST_FILE" '.Source == "TYX-CLI" and .PhysicalLocation == "0123456789ABCDEF"
    and .VariableData.Type == "EthernetDevice" and .VariableData.EventInfo == "Injected Event"'
[ -s "$hwlist" ] || e2e_fail "the Ethernet test event removed the running manager's hardware list"
tyx_cli -t 385 -l 0123456789ABCDEF
assert_equal "$CLI_STATUS" 0 "exit status of -t 385"
host_wait_event 385 10 || e2e_fail "no event 385"
assert_json "$HOST_FILE" '.Source == "TYX-CLI" and .PhysicalLocation == "0123456789ABCDEF"
    and .VariableData.Type == "FibreChannelDevice" and .VariableData.EventInfo == "Injected Event"
    and .VariableData.Data.Model == "KORV MX3300A 16Gb 2P FC HBA"'

# The seven members the tool checks and an id of type 5: forwarded as they
# stand, compact, with the source replaced.
event='{"ID": 540, "Source": "X", "EventTime": "2024-01-02 03:04:05", "HostName": "esx01",
    "IPv4Addresses": [{"Address": "10.0.0.1"}], "OSType": 104, "OSVersion": "7.0.3",
    "PhysicalLocation": "0123456789ABCDEF", "VariableData": {"Type": "Drive", "EventInfo": "Injected"}}'
tyx_cli -p "$event"
assert_equal "$CLI_STATUS" 0 "exit status of -p"
assert_text "$CLI_OUT" "$sent"$'\n' "output of -p"
host_wait_event 540 10 || e2e_fail "no event 540"
assert_text "$HOST_FILE" "$(jq -cS '.Source = "TYX-CLI"' <<<"$event")" "event 540 as the RMC received it"

jq '.ID = 539' <<<"$event" >"$E2E_RUN/opt/korvtyx/tmp/event.json"
tyx_cli -f /opt/korvtyx/tmp/event.json
assert_equal "$CLI_STATUS" 0 "exit status of -f"
host_wait_event 539 10 || e2e_fail "no event 539"
assert_text "$HOST_FILE" "$(jq -cS '.ID = 539 | .Source = "TYX-CLI"' <<<"$event")" "event 539 as the RMC received it"

before=$(events_received)
tyx_cli -p "$(jq -c 'del(.Source)' <<<"$event")"
assert_equal "$CLI_STATUS" 1 "exit status of a refused -p"
assert_text "$CLI_OUT" $'tyxCli: Unable to send TEST EVENT as json string is incomplete.\n' "output of a refused -p"
assert_equal "$(events_received)" "$before" "events received after a refused -p"
[ -e "$E2E_RUN/run/korvtyxcli$(<"$E2E_RUN/cli.pid")" ] && e2e_fail "the tool left its reply FIFO"

# A tool stopped by the operator while the RMC holds its request ends by
# the signal and leaves no reply FIFO behind.
rmc_send "fault packet=1 command=MPEventGen delay=3000"
tyx_cli_waiting -p "$(jq -c '.ID = 538' <<<"$event")"
kill -TERM "$CLI_PID"
tyx_cli_end
assert_equal "$CLI_STATUS" 143 "exit status of a tool stopped by SIGTERM"
[ -e "$E2E_RUN/run/korvtyxcli$CLI_PID" ] && e2e_fail "the stopped tool left its reply FIFO"

host_signal TERM
host_wait_event 435 30 || e2e_fail "no event 435"
host_wait_exit 30 || e2e_fail "no exit"
assert_equal "$HOST_STATUS" 0 "the daemon's exit status"
assert_in_order "$HOST_LOG" "TYX Exiting Gracefully!" "TYX_SERVER: Stopping TYX Server." \
    "TYX_SERVER: Signalled for stop" "TYXExecutive received shutdown notification. Stopping..."
[ -e "$fifo" ] && e2e_fail "the FIFO is left after the stop"

failed="TYX CLI failed. Please check log for details."
tyx_cli -t 708
assert_equal "$CLI_STATUS" 1 "exit status without a daemon"
assert_text "$CLI_OUT" "$failed"$'\n' "output without a daemon"
# A FIFO that a dead daemon left: the tool does not wait for a reader.
mkfifo -m 600 "$fifo"
begin=$(host_now)
tyx_cli -t 708
assert_equal "$CLI_STATUS" 1 "exit status with a stale FIFO"
assert_text "$CLI_OUT" "$failed"$'\n' "output with a stale FIFO"
assert_between $(($(host_now) - begin)) 0 10000 "ms until the tool gave up on a stale FIFO"

# A daemon that dies while a tool waits for its answer: the tool fails at
# once. No manager runs, so only the tool's request meets the held reply.
e2e_config EnableResources '["NVMeControllers"]'
host_start "$TYX_BUILD_DIR/bin/tyxExecutive" || e2e_fail "restart"
host_wait_line "$HOST_LOG" "TYX_SERVER: fd in read=" 30 || e2e_fail "the test-event server did not start again"
rmc_send "fault packet=1 command=MPEventGen delay=20000"
tyx_cli_waiting -p "$event"
begin=$(host_now)
host_signal KILL
tyx_cli_end
assert_between $(($(host_now) - begin)) 0 3000 "ms until the tool saw the daemon go"
assert_equal "$CLI_STATUS" 1 "exit status when the daemon dies"
assert_text "$CLI_OUT" "$failed"$'\n' "output when the daemon dies"
assert_contains "$HOST_LOG" "TYX_CLI: The daemon is gone: nothing reads its FIFO any more."
host_wait_exit 10 || e2e_fail "the killed daemon did not end"

host_stop_rmc
[ -s "$HOST_RMC_OUT/violations.log" ] && e2e_fail "RMC violations"
e2e_pass
