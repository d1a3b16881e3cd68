#!/usr/bin/env bash
# A first start cut short before its lines reached the disk leaves an empty
# bookkeeping file. The next start writes a whole start record; that run,
# killed after the host manager's rewrite, is an unclean stop, so the start
# after it, on a host booted since, raises 360 then 356.
source "$(dirname "$0")/driver.sh"

e2e_begin --time-limit 150
e2e_config EnableResources '["HostOSInfo"]'
book=$E2E_RUN/opt/korvtyx/vital/korvTYXStartStop.txt
: >"$book"

host_start_rmc || e2e_fail "RMC"
host_start "$TYX_BUILD_DIR/bin/tyxExecutive" || e2e_fail "start"
host_wait_event 434 15 || e2e_fail "no event 434"
host_poll 15 grep -q '^current_start [1-9]' "$book" || e2e_fail "no start record"
start=$(awk '$1 == "current_start" { print $2 }' "$book")
assert_text "$book" $'current_start '"$start"$'\nlast_start 0\nlast_stop 0\n' "start record of an empty file"

# No events before it (last_start 0); its rewrite moves the start to last_start.
host_poll 40 grep -qx "last_start $start" "$book" || e2e_fail "no rewrite of last_start"
assert_text "$book" $'current_start '"$start"$'\nlast_start '"$start"$'\nlast_stop 0\n' "file after the boot logic"
host_signal KILL
host_wait_exit 10 || e2e_fail "no exit after SIGKILL"
assert_equal "$HOST_STATUS" 137 "exit status (signal 9)"

# The host booted 5 s before this start: after the killed run's start.
status=0
host_start --uptime 5 "$TYX_BUILD_DIR/bin/tyxExecutive" || status=$?
[ "$status" -eq 77 ] && e2e_skip "no time namespace for a later boot here"
[ "$status" -eq 0 ] || e2e_fail "second start"
host_wait_event 356 40 || e2e_fail "no event 356"
assert_contains "$HOST_LOG" "In gen OS boot logic.Last shutdown was not-graceful."
ids=()
k=1
while e2e_command_arrived MPEventGen "$k"; do
    ids+=("$(jq .ID "$E2E_FILE")")
    k=$((k + 1))
done
assert_equal "${ids[*]}" "434 434 360 356" "events of both runs in order"
restart=$(awk '$1 == "current_start" { print $2 }' "$book")
host_poll 10 grep -qx "last_start $restart" "$book" || e2e_fail "no rewrite after the second start"

host_wait_line "$HOST_LOG" "$HOST_READY_LINE" 5 || e2e_fail "second run not ready"
host_signal TERM
host_wait_exit 30 || e2e_fail "no exit"
assert_equal "$HOST_STATUS" 0 "exit status"
host_event_arrived 435 || e2e_fail "no event 435"
host_stop_rmc
[ -s "$HOST_RMC_OUT/violations.log" ] && e2e_fail "RMC violations"
e2e_pass
