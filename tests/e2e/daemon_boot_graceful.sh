#!/usr/bin/env bash
# A start after an orderly stop and a reboot since: the bookkeeping file's
# last stop (2000) is later than its last start (1000), and the host booted
# after both, so the host manager raises 359 then 356 before its first
# inventory reaches the RMC.
source "$(dirname "$0")/driver.sh"

e2e_begin --time-limit 100
e2e_config EnableResources '["HostOSInfo"]'
book=$E2E_RUN/opt/korvtyx/vital/korvTYXStartStop.txt
printf 'last_start 1000\nlast_stop 2000\ncurrent_start 0\n' >"$book"

host_start_rmc || e2e_fail "RMC"
host_start "$TYX_BUILD_DIR/bin/tyxExecutive" || e2e_fail "start"
started=$(e2e_started_ms)

# The start record replaces only the current_start line.
host_wait_event 434 15 || e2e_fail "no event 434"
host_poll 15 grep -q '^current_start [1-9]' "$book" || e2e_fail "no start record"
assert_between $(($(host_now) - started)) 0 18000 "start record read before the host's rewrite"
start=$(awk '$1 == "current_start" { print $2 }' "$book")
assert_text "$book" $'last_start 1000\nlast_stop 2000\ncurrent_start '"$start"$'\n' "start record after a stop"

host_wait_event 356 35 || e2e_fail "no event 356"
assert_contains "$HOST_LOG" "In gen OS boot logic.Last shutdown was graceful."
e2e_wait_command WriteInventory 1 25
assert_equal "$(e2e_commands)" "MPEventGen MPEventGen MPEventGen WriteInventory" "commands up to the first push"
for k in 1 2 3; do
    e2e_command_arrived MPEventGen "$k"
    assert_json "$E2E_FILE" '.Source == "TYX" and (has("PhysicalLocation") or has("VariableData") | not)'
    ids+=("$(jq .ID "$E2E_FILE")")
done
assert_equal "${ids[*]}" "434 359 356" "events in order"

# With 5 s pass waits the push comes at about 25 s, holding the host object.
push=$(e2e_trace_ms "transfer=WriteInventory packet=1/")
assert_between $((push - started)) 20000 35000 "first push, ms after start"
e2e_wait_command WriteInventory 1 0
assert_json "$E2E_FILE" '.HostDataCollection.Oem.HostOSInfo | .OSType == 104 and .OSVersion == "7.0.3"
    and (.IPv4Addresses | length == 1)'
assert_text "$book" $'last_start '"$start"$'\nlast_stop 2000\ncurrent_start '"$start"$'\n' "file after the boot logic"

host_wait_line "$HOST_LOG" "$HOST_READY_LINE" 1 || e2e_fail "not ready"
host_signal TERM
host_wait_exit 30 || e2e_fail "no exit"
assert_equal "$HOST_STATUS" 0 "exit status"
assert_equal "$(e2e_commands)" "MPEventGen MPEventGen MPEventGen WriteInventory MPEventGen" "commands received"
host_stop_rmc
[ -s "$HOST_RMC_OUT/violations.log" ] && e2e_fail "RMC violations"
e2e_pass
