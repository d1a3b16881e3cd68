#!/usr/bin/env bash
# No configuration file: every default applies. The log goes to syslog at
# the warning level, so the start banner (written at every level) and the
# warning about the missing file are what syslog receives; no debug line
# tells when the start-up is over, the signal mask does.
source "$(dirname "$0")/driver.sh"

e2e_begin --time-limit 90
rm "$E2E_RUN/opt/korvtyx/vital/tyx.conf"

host_start_rmc || e2e_fail "RMC"
host_start "$TYX_BUILD_DIR/bin/tyxExecutive" || e2e_fail "start"
host_wait_caught TERM 20 || e2e_fail "no stop handler"
syslog=$E2E_RUN/syslog.log
assert_in_order "$syslog" "TYX_EXEC: [$HOST_PID] *** Started Tyxel (TYX) - Version-3.0.7.0 ***" \
    "TYX_EXEC: An error occurred in reading the configuration file /opt/korvtyx/vital/tyx.conf. Resorting to default settings."
host_event_file 434 >/dev/null || e2e_fail "no event 434 before the warning"

host_signal TERM
host_wait_exit 40 || e2e_fail "no exit"
assert_equal "$HOST_STATUS" 0 "exit status"
host_wait_event 435 1 || e2e_fail "no event 435"
assert_lacks "$syslog" "[DEBUG]"
host_stop_rmc
[ -s "$HOST_RMC_OUT/violations.log" ] && e2e_fail "RMC violations"
e2e_pass
