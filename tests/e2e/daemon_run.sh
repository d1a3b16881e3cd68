#!/usr/bin/env bash
# A first start of the daemon, as ./run.sh configures it (host manager only):
# event 434 before anything else, the start record, the first push once the
# host manager is ready, a hang-up that is only logged, a push on the
# doorbell's request, and the orderly stop that ends with event 435.
source "$(dirname "$0")/driver.sh"

e2e_begin --time-limit 150
e2e_config EnableResources '["HostOSInfo"]'
book=$E2E_RUN/opt/korvtyx/vital/korvTYXStartStop.txt

host_start_rmc || e2e_fail "RMC"
host_start "$TYX_BUILD_DIR/bin/tyxExecutive" || e2e_fail "start"
started=$(e2e_started_ms)

# Event 434 is the first thing the RMC receives, and it comes before the
# start record is written.
host_wait_event 434 15 || e2e_fail "no event 434"
assert_equal "$(e2e_commands)" MPEventGen "the first command"
assert_json "$HOST_FILE" '(keys == ["EventTime", "HostName", "ID", "IPv4Addresses", "OSType", "OSVersion", "Source"])
    and .Source == "TYX" and .OSType == 104 and .OSVersion == "7.0.3"
    and (.EventTime | test("^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$"))
    and (.IPv4Addresses | length == 1 and (.[0] | keys == ["Address"]))'
host_poll 15 grep -q '^last_stop ' "$book" || e2e_fail "no start record"
start=$(awk '$1 == "current_start" { print $2 }' "$book")
assert_text "$book" $'current_start '"$start"$'\nlast_start 0\nlast_stop 0\n' "start record of a first start"
mtime=$(stat -c %.3Y "$book")
# The host manager rewrites the file about 20 s after the start.
assert_between $(($(host_now) - started)) 0 18000 "start record read before the host's rewrite, ms"
assert_between "$start" $((started / 1000 - 1)) $((started / 1000 + 2)) "current_start"
delivered=$(e2e_transfer_end_ms MPEventGen)
assert_between "${mtime/./}" "$delivered" $((delivered + 10000)) "start record written after 434 was delivered"
assert_in_order "$HOST_LOG" "*** Started Tyxel (TYX) - Version-3.0.7.0 ***" '"ID":434' \
    "SUCCESS in delivering event to RMC" "initializing resourcemanager" "Successful in creating a file"

host_wait_line "$HOST_LOG" "$HOST_READY_LINE" 15 || e2e_fail "not ready"
# A hang-up is reported by the main thread and changes nothing else.
host_signal HUP
hup_sender=$BASHPID
host_wait_line "$HOST_LOG" "Ignoring signal [1] received from PID [$hup_sender]." 5 || e2e_fail "hang-up not logged"

# Pass waits of 5 s; the host manager is ready after its 20 s boot logic and
# first rebuild, so the first push comes with the pass at about 25 s.
e2e_wait_command WriteInventory 1 45
push=$(e2e_trace_ms "transfer=WriteInventory packet=1/")
assert_between $((push - started)) 20000 35000 "first push, ms after start"
assert_json "$E2E_FILE" '(.HostDataCollection | keys == ["Oem"])
    and (.HostDataCollection.Oem.CollectionInfo | .CollectionFrequencyMin == 1 and .CollectionType == "VantorKelsmin")
    and .HostDataCollection.Oem.HostOSInfo.OSType == 104 and .HostDataCollection.Oem.HostOSInfo.OSName == "VMwareESXi"'
assert_contains "$HOST_LOG" "RM 1 not ready with inventory"
# The first start has no previous run: no boot event, last_start now this start.
assert_equal "$(e2e_commands)" "MPEventGen WriteInventory" "commands after the first push"
assert_text "$book" $'current_start '"$start"$'\nlast_start '"$start"$'\nlast_stop 0\n' "file after the boot logic"

# The first doorbell poll comes one period (a minute) after start; answered
# "WriteInventory", it is followed by a push at once.
"$TYX_BUILD_DIR/bin/tyx-rmc-sim" --socket "$HOST_RMC_SOCKET" --send 'ring WriteInventory' || e2e_fail "ring"
host_wait_line "$HOST_RMC_OUT/trace.log" 'cmd=0x81' 50 || e2e_fail "no doorbell poll"
poll=$(e2e_trace_ms 'cmd=0x81')
assert_between $((poll - started)) 60000 70000 "first doorbell poll, ms after start"
assert_contains "$HOST_RMC_OUT/trace.log" 'doorbell="WriteInventory"'
e2e_wait_command WriteInventory 2 10
second_push=$(e2e_trace_ms "transfer=WriteInventory packet=1/" "$poll")
assert_between "$second_push" "$poll" $((poll + 3000)) "push on the doorbell's request, ms after the poll"
host_alive "$HOST_PID" || e2e_fail "the daemon ended after the hang-up"

term=$(host_now)
host_signal TERM
term_sender=$BASHPID
host_wait_event 435 30 || e2e_fail "no event 435"
stop=$(awk '$1 == "last_stop" { print $2 }' "$book")
assert_text "$book" $'last_start '"$start"$'\nlast_stop '"$stop"$'\ncurrent_start 0\n' "stop record"
assert_between "$stop" $((term / 1000)) $(($(host_now) / 1000)) "last_stop"
mtime=$(stat -c %.3Y "$book")
assert_between "${mtime/./}" "$term" "$(e2e_trace_ms "transfer=MPEventGen packet=1/" "$term")" \
    "stop record written before 435 was sent"
host_wait_exit 30 || e2e_fail "no exit"
assert_equal "$HOST_STATUS" 0 "exit status"

# The shutdown order, debug and info lines in the one log.
assert_in_order "$HOST_LOG" "$HOST_READY_LINE" \
    "Sending order to various modules to terminate. (Signal: 15; Sender PID: $term_sender)" \
    "Received signal to stop TYX" "Sending order to various modules to terminate." \
    "Stopping tyxIPMIDBService" "Stopping tyxJsonAggr" "stopping all the RM" "Resource manager stop called." \
    "HOST_RM: Signalled for stop." "TYX Exiting Gracefully!" \
    "TYXExecutive received shutdown notification. Stopping..." '"ID":435'
# 435 is the last request: no poll and no push after the stop.
assert_equal "$(e2e_commands)" "MPEventGen WriteInventory WriteInventory MPEventGen" "commands received"
last_exchange=$(grep -F 'conn=' "$HOST_RMC_OUT/trace.log" | tail -n 1)
[[ $last_exchange =~ transfer=MPEventGen\ packet=([0-9]+)/([0-9]+) ]] || e2e_fail "last exchange: $last_exchange"
assert_equal "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" "the last exchange is the last packet of 435"
assert_json "$HOST_FILE" '.ID == 435 and .Source == "TYX"'
host_stop_rmc
[ -s "$HOST_RMC_OUT/violations.log" ] && e2e_fail "RMC violations"
e2e_pass
