# shellcheck shell=bash
# Driver of the whole-process tests on the simulated host; sourced (bash) by
# each scenario script, which CTest runs with TYX_BUILD_DIR (the build tree)
# and TYX_E2E_WORK (a directory of the test's own) set. See sim/README.md.
#
#   e2e_begin [--platform P] [--time-limit S] [--no-namespace]
#                              fresh run directory, session, cleanup at exit and a
#                              watchdog that fails the test after S s (240);
#                              --no-namespace: the run's files serve elsewhere (a
#                              virtual machine), bubblewrap is not needed
#   e2e_config KEY JSON        sets one member of tyx.conf (e2e_config EnableResources '["HostOSInfo"]')
#   e2e_fail TEXT              fails the test, showing the run's files
#   e2e_skip TEXT              skips it (status 77)
#   e2e_pass                   ends it
#   assert_equal ACTUAL EXPECTED WHAT
#   assert_contains FILE TEXT  a line of FILE holds TEXT (fixed string)
#   assert_lacks FILE TEXT     no line does
#   assert_in_order FILE TEXT...
#                              lines holding each TEXT, each after the previous one
#   assert_json FILE FILTER    jq -e FILTER holds for the JSON document FILE
#   assert_text FILE TEXT WHAT the whole of FILE is TEXT, byte for byte
#   assert_between N LOW HIGH WHAT
#                              LOW <= N <= HIGH (whole numbers)
#   e2e_started_ms             when the program started (ms since the epoch)
#   e2e_trace_ms TEXT [FROM]   when the RMC traced its first line holding TEXT (ms
#                              since the epoch), at FROM ms or later
#   e2e_transfer_end_ms NAME   when the RMC answered the last packet of the first NAME
#   e2e_commands               the names of the commands the RMC received, in order
#   e2e_wait_command NAME K SECONDS
#                              until the RMC has received command NAME K times;
#                              the K-th document in E2E_FILE
# plus every host_* function of sim/host/session.sh. E2E_SHOW lists more files
# for the failure report; E2E_ON_END names a function that the end runs first. E2E_RUN is the run
# directory; prepare it (fixtures, rmc/script, bookkeeping file) between
# e2e_begin and host_start.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../sim/host/session.sh"

E2E_NAME=$(basename "$0" .sh)
E2E_WATCHDOG=""
E2E_SHOW=()
E2E_ON_END=""

e2e_begin() {
    local platform=brin limit=240 namespace=yes
    while [ $# -gt 0 ]; do
        case $1 in
        --platform) platform=$2; shift 2 ;;
        --time-limit) limit=$2; shift 2 ;;
        --no-namespace) namespace=no; shift ;;
        *) e2e_fail "e2e_begin: unknown option $1" ;;
        esac
    done
    : "${TYX_BUILD_DIR:?set by CTest}" "${TYX_E2E_WORK:?set by CTest}"
    local status=0
    if [ "$namespace" = yes ]; then
        "$HOST_SOURCE/sim/host/tyx-host" check || status=$?
        [ "$status" -eq 77 ] && e2e_skip "bubblewrap cannot make namespaces here"
        [ "$status" -eq 0 ] || e2e_fail "tyx-host check failed"
    fi
    E2E_RUN=$TYX_E2E_WORK/run
    rm -rf "$TYX_E2E_WORK"
    mkdir -p "$TYX_E2E_WORK"
    "$HOST_SOURCE/sim/host/tyx-host" prepare "$E2E_RUN" --build "$TYX_BUILD_DIR" --platform "$platform"
    host_session "$E2E_RUN" "$TYX_BUILD_DIR"
    trap e2e_end EXIT
    trap 'e2e_fail "time limit of '"$limit"' s reached"' TERM
    local script=$$
    (
        exec >/dev/null 2>&1
        trap 'kill $sleeper; exit 0' TERM
        sleep "$limit" &
        sleeper=$!
        wait $sleeper && kill -TERM "$script"
    ) &
    E2E_WATCHDOG=$!
}

e2e_end() {
    [ -n "$E2E_ON_END" ] && "$E2E_ON_END"
    [ -n "$E2E_WATCHDOG" ] && kill "$E2E_WATCHDOG" 2>/dev/null
    E2E_WATCHDOG=""
    [ -n "${HOST_RUN:-}" ] && host_cleanup
    return 0
}

# The tail of a file of the run, for a failure report.
e2e_show() {
    [ -s "$1" ] || return 0
    echo "---- $1 (last 40 lines)"
    tail -n 40 "$1"
}

e2e_fail() {
    echo "FAIL $E2E_NAME: $*" >&2
    # Stopped first, so the files shown are complete.
    e2e_end
    if [ -n "${E2E_RUN:-}" ]; then
        {
            e2e_show "$E2E_RUN/daemon.out"
            e2e_show "${HOST_LOG:-}"
            e2e_show "$E2E_RUN/syslog.log"
            e2e_show "$E2E_RUN/sim/calls.log"
            e2e_show "${HOST_RMC_OUT:-}/commands.log"
            e2e_show "${HOST_RMC_OUT:-}/violations.log"
            e2e_show "$E2E_RUN/rmc/stderr"
            local file
            for file in "${E2E_SHOW[@]}"; do
                e2e_show "$file"
            done
        } >&2
    fi
    exit 1
}

e2e_skip() {
    echo "SKIP $E2E_NAME: $*"
    exit 77
}

e2e_pass() {
    echo "PASS $E2E_NAME"
    exit 0
}

e2e_config() {
    local conf=$E2E_RUN/opt/korvtyx/vital/tyx.conf
    jq --arg key "$1" --argjson value "$2" '.[$key] = $value' "$conf" >"$conf.new" \
        || e2e_fail "cannot set $1 in tyx.conf to $2"
    mv "$conf.new" "$conf"
}

assert_equal() {
    [ "$1" = "$2" ] || e2e_fail "$3: got \"$1\", expected \"$2\""
}

assert_contains() {
    grep -qF -- "$2" "$1" 2>/dev/null || e2e_fail "no line with \"$2\" in $1"
}

assert_lacks() {
    ! grep -qF -- "$2" "$1" 2>/dev/null || e2e_fail "a line with \"$2\" in $1"
}

assert_in_order() {
    local file=$1 after=0 text line
    shift
    for text in "$@"; do
        line=$(awk -v from="$after" -v text="$text" 'NR > from && index($0, text) { print NR; exit }' "$file")
        [ -n "$line" ] || e2e_fail "no line with \"$text\" after line $after of $file"
        after=$line
    done
}

assert_json() {
    jq -e "$2" "$1" >/dev/null 2>&1 || e2e_fail "$1 does not satisfy $2: $(head -c 2000 "$1")"
}

assert_text() {
    local content
    content=$(cat "$1" 2>/dev/null; printf x)
    content=${content%x}
    [ "$content" = "$2" ] || e2e_fail "$3: $1 holds \"$content\", expected \"$2\""
}

assert_between() {
    if [ "$1" -lt "$2" ] || [ "$1" -gt "$3" ]; then
        e2e_fail "$4: $1 is not within $2..$3"
    fi
}

# The launcher writes the pid file as soon as the program has been started.
e2e_started_ms() {
    local mtime
    mtime=$(stat -c %.3Y "$E2E_RUN/daemon.pid") || e2e_fail "no pid file"
    echo "${mtime/./}"
}

# Trace stamps are SECONDS.MILLIS of the wall clock.
e2e_trace_ms() {
    local stamp
    stamp=$(awk -v text="$1" -v from="${2:-0}" \
        '{ ms = $1; sub(/\./, "", ms) } ms + 0 >= from + 0 && index($0, text) { print ms; exit }' \
        "$HOST_RMC_OUT/trace.log" 2>/dev/null)
    [ -n "$stamp" ] || e2e_fail "no line with \"$1\" in the RMC's trace (from $((${2:-0})) ms)"
    echo "$stamp"
}

e2e_transfer_end_ms() {
    local stamp
    stamp=$(awk -v name="transfer=$1" '
        { ms = $1; sub(/\./, "", ms) }
        index($0, name " packet=") && match($0, / packet=[0-9]+\/[0-9]+ /) {
            split(substr($0, RSTART + 8, RLENGTH - 9), k, "/")
            if (k[1] == k[2]) { print ms; exit }
        }' "$HOST_RMC_OUT/trace.log" 2>/dev/null)
    [ -n "$stamp" ] || e2e_fail "no complete $1 transfer in the RMC's trace"
    echo "$stamp"
}

e2e_commands() {
    [ -f "$HOST_RMC_OUT/commands.log" ] || return 0
    awk '{ printf "%s%s", sep, $2; sep = " " } END { print "" }' "$HOST_RMC_OUT/commands.log"
}

e2e_command_arrived() {
    local n
    n=$(awk -v name="$1" -v k="$2" '$2 == name && ++seen == k { print $1; exit }' \
        "$HOST_RMC_OUT/commands.log" 2>/dev/null)
    # shellcheck disable=SC2034  # for the callers
    [ -n "$n" ] && E2E_FILE=$HOST_RMC_OUT/$n-$1
}

e2e_wait_command() {
    host_poll "$3" e2e_command_arrived "$1" "$2" \
        || e2e_fail "the RMC received no $1 number $2 within $3 s (commands: $(e2e_commands))"
}
