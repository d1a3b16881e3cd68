#!/usr/bin/env bash
# A start after a run that never stopped (last start 2000 later than last
# stop 1000) on a host rebooted since: 360 then 356. Then, with the crash
# handler configured, a SIGSEGV from outside leaves the crash report and ends
# the process by the signal: no shutdown, no stop record, no 435.
source "$(dirname "$0")/driver.sh"

e2e_begin --time-limit 90
e2e_config EnableResources '["HostOSInfo"]'
e2e_config CaptureUnhandledExceptionStack '"true"'
book=$E2E_RUN/opt/korvtyx/vital/korvTYXStartStop.txt
printf 'last_start 2000\nlast_stop 1000\ncurrent_start 0\n' >"$book"

host_start_rmc || e2e_fail "RMC"
host_start "$TYX_BUILD_DIR/bin/tyxExecutive" || e2e_fail "start"

host_wait_event 356 35 || e2e_fail "no event 356"
assert_contains "$HOST_LOG" "In gen OS boot logic.Last shutdown was not-graceful."
ids=()
for k in 1 2 3; do
    e2e_command_arrived MPEventGen "$k" || e2e_fail "no event number $k"
    ids+=("$(jq .ID "$E2E_FILE")")
done
assert_equal "${ids[*]}" "434 360 356" "events in order"
# The boot logic ends with its rewrite: last_start becomes this start.
start=$(awk '$1 == "current_start" { print $2 }' "$book")
host_poll 10 grep -qx "last_start $start" "$book" || e2e_fail "no rewrite of last_start"
assert_text "$book" $'last_start '"$start"$'\nlast_stop 1000\ncurrent_start '"$start"$'\n' "file after the boot logic"

host_wait_line "$HOST_LOG" "$HOST_READY_LINE" 1 || e2e_fail "not ready"
host_signal SEGV
host_wait_exit 30 || e2e_fail "no exit"
assert_equal "$HOST_STATUS" 139 "exit status (signal 11)"

# A kill from outside carries no faulting address (SI_USER): "address is" shows
# whatever the kernel put there.
assert_in_order "$HOST_LOG" "TYX_EXEC: Encountered unhandled exception." \
    "TYX_EXEC: *** [PID $HOST_PID] Signal 11 Segmentation fault, address is " "    [bt]: (0) "
grep -Eq "\*\*\* \[PID $HOST_PID\] Signal 11 Segmentation fault, address is [^ ]+ from 0x[0-9a-f]+ \*\*\*$" "$HOST_LOG" \
    || e2e_fail "no report line of the expected form"
frames=$(grep -c '^    \[bt\]: ([0-9a-f]*) ' "$HOST_LOG")
assert_between "$frames" 2 50 "frame lines"
assert_lacks "$HOST_LOG" "TYX Exiting Gracefully!"
assert_text "$book" $'last_start '"$start"$'\nlast_stop 1000\ncurrent_start '"$start"$'\n' "file after the crash"
host_event_file 435 >/dev/null && e2e_fail "event 435 after a crash"
host_stop_rmc
[ -s "$HOST_RMC_OUT/violations.log" ] && e2e_fail "RMC violations"
e2e_pass
