#!/usr/bin/env bash
# The simulated host itself, without the daemon: the probe checks inside
# what the daemon relies on, and this script checks what reaches the outside.
source "$(dirname "$0")/driver.sh"

e2e_begin --time-limit 90

# Without the right to make namespaces the launcher says so at once.
fake_bin=$TYX_E2E_WORK/fake-bwrap
mkdir -p "$fake_bin"
printf '#!/bin/sh\necho "bwrap: No permissions to create new namespace" >&2\nexit 1\n' >"$fake_bin/bwrap"
chmod +x "$fake_bin/bwrap"
status=0
PATH=$fake_bin:$PATH "$HOST_SOURCE/sim/host/tyx-host" check 2>"$TYX_E2E_WORK/check.err" || status=$?
assert_equal "$status" 77 "check status without namespaces"
assert_contains "$TYX_E2E_WORK/check.err" "cannot make the simulated host's namespace here: bwrap: No permissions"

marker=tyx-probe-$$-$RANDOM
touch "/tmp/$marker"
trap 'rm -f "/tmp/$marker"; e2e_end' EXIT

host_start_rmc || e2e_fail "RMC"
host_start "$TYX_BUILD_DIR/bin/tyx-host-probe" "$marker" || e2e_fail "start"
host_wait_line "$E2E_RUN/daemon.out" "probe ready, waiting for SIGTERM" 30 || e2e_fail "probe checks"
assert_equal "$(<"$E2E_RUN/opt/korvtyx/tmp/probe.pid")" "$HOST_PID" "the probe's own pid"
host_signal TERM
host_wait_exit 20 || e2e_fail "probe did not stop"
assert_equal "$HOST_STATUS" 0 "exit status"
assert_equal "$(<"$E2E_RUN/daemon.status")" 0 "status file"
assert_contains "$E2E_RUN/daemon.out" "stopped by signal 15 from pid $BASHPID"

assert_contains "$E2E_RUN/syslog.log" "tyx-host-probe[$HOST_PID]: probe syslog line $marker"
assert_contains "$HOST_RMC_OUT/trace.log" "netfn=0x06 cmd=0x01 len=0 -> cc=0x00"
[ -s "$HOST_RMC_OUT/violations.log" ] && e2e_fail "RMC violations"
assert_in_order "$E2E_RUN/sim/calls.log" "localcli system version get" \
    "esxtop -c /opt/korvtyx/data/esxtopconf -b -n 1" "modprobe ipmi_si" "mknod /dev/ipmi0 c 240 0" \
    "vim-cmd hostsvc/firmware/sync_config"
assert_equal "$(<"$E2E_RUN/opt/korvtyx/tmp/probe.txt")" "$marker" "file written under /opt/korvtyx/tmp"
[ -p "$E2E_RUN/run/probe-$marker" ] || e2e_fail "no FIFO probe-$marker in the run's /run"
[ -e "/tmp/probe-$marker" ] && e2e_fail "the probe's /tmp reached the host"
host_stop_rmc
e2e_pass
