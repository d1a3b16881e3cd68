#!/usr/bin/env bash
# The Ethernet manager's NIC listing never answers, as on a host whose
# management services are wedged. SIGTERM still stops the daemon: the
# listing's whole process group is ended, the rebuild fails as for a
# listing that could not run, and the stop record and event 435 follow with
# exit status 0; nothing that the command started is left.
source "$(dirname "$0")/driver.sh"

e2e_begin --time-limit 100
e2e_config EnableResources '["HostOSInfo","EthernetDevices"]'
book=$E2E_RUN/opt/korvtyx/vital/korvTYXStartStop.txt
hung=$E2E_RUN/sim/hung.pids
touch "$E2E_RUN/sim/fixtures/localcli/network_nic_list.hang"
E2E_SHOW=("$hung")

host_start_rmc || e2e_fail "RMC"
host_start "$TYX_BUILD_DIR/bin/tyxExecutive" || e2e_fail "start"
host_wait_line "$HOST_LOG" "$HOST_READY_LINE" 20 || e2e_fail "not ready"
host_poll 20 test -s "$hung" || e2e_fail "the NIC listing did not start"
# Past the host manager's start-up pause, well before the commands' deadline.
host_wait_line "$HOST_LOG" "Host cache ready 1" 40 || e2e_fail "the host manager is not ready"

term=$(host_now)
host_signal TERM
host_wait_event 435 30 || e2e_fail "no event 435"
host_wait_exit 15 || e2e_fail "no exit"
assert_equal "$HOST_STATUS" 0 "exit status"
assert_between $(($(host_now) - term)) 0 20000 "stop, ms"
start=$(awk '$1 == "last_start" { print $2 }' "$book")
stop=$(awk '$1 == "last_stop" { print $2 }' "$book")
assert_text "$book" $'last_start '"$start"$'\nlast_stop '"$stop"$'\ncurrent_start 0\n' "stop record"
assert_between "$stop" $((term / 1000)) $(($(host_now) / 1000)) "last_stop"
assert_in_order "$HOST_LOG" "stopping all the RM" \
    "NIC_RM: Error occurred in gathering network interface information." "TYX Exiting Gracefully!" '"ID":435'
assert_lacks "$HOST_LOG" "did not end within"
assert_json "$HOST_FILE" '.ID == 435 and .Source == "TYX"'

# The hung command and its child: gone, or left for their new parent to reap.
while read -r pid child; do
    for p in $pid $child; do
        state=$(awk '{ print $3 }' "/proc/$p/stat" 2>/dev/null || true)
        [ -z "$state" ] || [ "$state" = Z ] || e2e_fail "process $p of the hung command is left ($state)"
    done
done <"$hung"
host_stop_rmc
[ -s "$HOST_RMC_OUT/violations.log" ] && e2e_fail "RMC violations"
e2e_pass
