#!/usr/bin/env bash
# The log waits of sim/host/session.sh on logs of the test's own (no program,
# no namespace): a line is found however large the log, and lines written
# before the last start never count.
set -euo pipefail
source "$(dirname "$0")/../../sim/host/session.sh"

work=$(mktemp -d)
sleeper=""
trap '[ -n "$sleeper" ] && kill "$sleeper" 2>/dev/null; rm -rf "$work"' EXIT
fail() {
    echo "FAIL session_lines: $*" >&2
    exit 1
}

declare -gA HOST_MARKS=()
log=$work/tyx.log
# The line near the start of a log far larger than a pipe holds: whatever
# stops reading once it has the line must not turn the match into a miss.
{
    echo "TYX ready. Waiting for a SIGTERM or SIGINT"
    head -c 2000000 /dev/zero | tr '\0' x | fold -w 100
} >"$log"
for _ in 1 2 3; do
    host_has_line "$log" "TYX ready." || fail "a line at the start of a large log not found"
done

# A running program: the wait ends at once with the line there.
sleep 30 &
sleeper=$!
HOST_LAUNCHER_PID=$sleeper
host_wait_line "$log" "TYX ready." 5 || fail "host_wait_line missed a line that is there"

# A restart in the same log: the earlier run's lines no longer count.
HOST_MARKS[$log]=$(stat -c %s "$log")
! host_has_line "$log" "TYX ready." || fail "a line of the previous run counted"
! host_wait_line "$log" "TYX ready." 1 2>/dev/null || fail "host_wait_line matched the previous run's line"
echo "TYX ready. Waiting for a SIGTERM or SIGINT" >>"$log"
host_wait_line "$log" "TYX ready." 5 || fail "the new run's line not found"

! host_has_line "$work/missing.log" "TYX ready." || fail "a line in a missing file"
echo "PASS session_lines"
