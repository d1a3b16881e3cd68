#!/usr/bin/env bash
# No IPMI device at all: each connection fails its two opens, running the
# module loads and mknod after each and pausing 3 s, so every transfer fails
# after about 12 s (two connections per command). The daemon still starts,
# tries its push, stops in order and exits 0.
source "$(dirname "$0")/driver.sh"

e2e_begin --time-limit 130
e2e_config EnableResources '["HostOSInfo"]'
book=$E2E_RUN/opt/korvtyx/vital/korvTYXStartStop.txt

host_start_rmc || e2e_fail "RMC"
host_start --no-ipmi "$TYX_BUILD_DIR/bin/tyxExecutive" || e2e_fail "start"
started=$(e2e_started_ms)

# Event 434 holds the start-up for its two connections' attempts.
host_wait_line "$HOST_LOG" "$HOST_READY_LINE" 40 || e2e_fail "not ready"
assert_between $(($(host_now) - started)) 11000 40000 "start-up, ms"
assert_in_order "$HOST_LOG" '"ID":434' "Error occurred while executing RMC_CLI_Exec" \
    "FAILURE in logging event to RMC" "initializing resourcemanager" "$HOST_READY_LINE"

host_wait_line "$HOST_LOG" "An Error occurred in delivering inventory string to RMC!" 75 || e2e_fail "no push attempt"
host_signal TERM
host_wait_exit 45 || e2e_fail "no exit"
assert_equal "$HOST_STATUS" 0 "exit status"
assert_in_order "$HOST_LOG" "An Error occurred in delivering inventory string to RMC!" "Stopping tyxIPMIDBService" \
    "TYX Exiting Gracefully!" "TYXExecutive received shutdown notification. Stopping..." '"ID":435' \
    "Error occurred while executing RMC_CLI_Exec" "FAILURE in logging event to RMC"
start=$(awk '$1 == "last_start" { print $2 }' "$book")
stop=$(awk '$1 == "last_stop" { print $2 }' "$book")
assert_text "$book" $'last_start '"$start"$'\nlast_stop '"$stop"$'\ncurrent_start 0\n' "stop record"

# Three commands (434, the push, 435), two connections each, two failed
# opens each: 12 rounds of the set-up commands, in their order, and nothing
# reached the RMC. The major number comes from this machine's /proc/devices.
round=$'modprobe ipmi_msghandler\nmodprobe ipmi_si\nmodprobe ipmi_devintf\nmodprobe ipmi_watchdog\nmodprobe ipmi_ssif\nmknod -m 0600 /dev/ipmi0 c MAJOR 0\n'
expected=""
for _ in $(seq 12); do expected+=$round; done
grep -E '^(modprobe|mknod) ' "$E2E_RUN/sim/calls.log" \
    | sed -E 's|^(mknod -m 0600 /dev/ipmi0 c)( [0-9]+)? 0$|\1 MAJOR 0|' >"$TYX_E2E_WORK/setup-calls"
assert_text "$TYX_E2E_WORK/setup-calls" "$expected" "set-up commands"
assert_equal "$(e2e_commands)" "" "commands received"
assert_lacks "$HOST_RMC_OUT/trace.log" "conn="
host_stop_rmc
e2e_pass
