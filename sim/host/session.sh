# shellcheck shell=bash disable=SC2034  # variables for the callers
# A simulated RMC and one program on the simulated host, in one prepared run
# directory; sourced (bash) by ./run.sh and the e2e tests. Don't turn on job
# control (set -m) in the caller: the RMC and the launcher start in sessions
# of their own, so a Ctrl-C at the terminal reaches neither.
#
#   host_session RUN_DIR BUILD_DIR    start a session (after tyx-host prepare)
#   host_start_rmc [OPTION...]        tyx-rmc-sim on a short socket path, with RUN_DIR/rmc/script
#                                     and the options given
#   host_start [--no-ipmi] [--uptime SECONDS] PROGRAM [ARGS...]
#                                     the program on the simulated host (booted SECONDS before,
#                                     with --uptime); returns once its real pid is in HOST_PID
#                                     (77: no namespaces here)
#   host_wait_line FILE TEXT SECONDS  until a line of FILE holds TEXT (fails sooner once the
#                                     program has ended); in HOST_LOG and syslog.log, only
#                                     lines written since the last host_start count
#   host_wait_event ID SECONDS        until the RMC has received event ID; its file in HOST_FILE
#   host_signal SIGNAL                to the program's real pid (never to bubblewrap)
#   host_wait_caught SIGNAL SECONDS   until the program has a handler for SIGNAL (a
#                                     daemon's handlers come last in its start-up)
#   host_wait_exit SECONDS            until the program ends; its exit status in HOST_STATUS
#                                     (128 + N for signal N); killed after SECONDS
#   host_nic_link NAME LINK SPEED     sets an interface's link status and speed in the run's
#                                     NIC fixtures (the fake reads them at every call)
#   host_stop_rmc                     SIGTERM to the RMC, and wait for it
#   host_cleanup                      stop whatever still runs, remove the socket directory
#
# Files: HOST_RUN/daemon.out (the program's output), HOST_LOG (the log of the
# default configuration), HOST_RUN/syslog.log, HOST_RMC_OUT (the RMC's output
# directory: commands.log, NNNN-NAME, trace.log, violations.log).

HOST_SOURCE=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
HOST_READY_LINE="TYX ready. Waiting for a SIGTERM or SIGINT"

host_session() {
    HOST_RUN=$(cd "$1" && pwd)
    HOST_BUILD=$(cd "$2" && pwd)
    HOST_LOG=$HOST_RUN/opt/korvtyx/log/tyx.log
    HOST_RMC_OUT=$HOST_RUN/rmc/out
    # Under the 108 bytes of a socket address wherever the run directory is.
    HOST_SOCKET_DIR=$(mktemp -d /tmp/tyx-rmc.XXXXXX)
    HOST_RMC_SOCKET=$HOST_SOCKET_DIR/rmc.sock
    HOST_RMC_PID="" HOST_LAUNCHER_PID="" HOST_PID="" HOST_STATUS="" HOST_FILE=""
    # Sizes of the logs when the program last started: a restart in the same
    # run directory must not match the previous run's lines.
    declare -gA HOST_MARKS=()
}

# Milliseconds since the epoch.
host_now() {
    local t=${EPOCHREALTIME//[!0-9]/}
    echo $((t / 1000))
}

host_alive() {
    [ -n "$1" ] && kill -0 "$1" 2>/dev/null
}

# Runs COMMAND... every 0.1 s until it succeeds; 1 once SECONDS have passed.
host_poll() {
    local deadline=$(($(host_now) + $1 * 1000))
    shift
    until "$@"; do
        [ "$(host_now)" -le "$deadline" ] || return 1
        sleep 0.1 || true
    done
}

host_rmc_listening_or_ended() {
    [ -S "$HOST_RMC_SOCKET" ] || ! host_alive "$HOST_RMC_PID"
}

host_start_rmc() {
    setsid "$HOST_BUILD/bin/tyx-rmc-sim" --socket "$HOST_RMC_SOCKET" --out "$HOST_RMC_OUT" \
        --script "$HOST_RUN/rmc/script" "$@" >"$HOST_RUN/rmc/stdout" 2>"$HOST_RUN/rmc/stderr" &
    HOST_RMC_PID=$!
    if ! host_poll 10 host_rmc_listening_or_ended || [ ! -S "$HOST_RMC_SOCKET" ]; then
        echo "the simulated RMC did not start:" >&2
        cat "$HOST_RUN/rmc/stderr" >&2
        return 1
    fi
}

host_ended() {
    ! host_alive "$HOST_LAUNCHER_PID"
}

host_pid_known_or_ended() {
    [ -s "$HOST_RUN/daemon.pid" ] || host_ended
}

host_start() {
    local ipmi=(--rmc-socket "$HOST_RMC_SOCKET") uptime=()
    while [ $# -gt 0 ]; do
        case $1 in
        --no-ipmi) ipmi=(); shift ;;
        --uptime) uptime=(--uptime "$2"); shift 2 ;;
        *) break ;;
        esac
    done
    # A previous run's pid would pass for this one's.
    rm -f "$HOST_RUN/daemon.pid" "$HOST_RUN/daemon.status"
    local file
    HOST_MARKS=()
    for file in "$HOST_LOG" "$HOST_RUN/syslog.log"; do
        HOST_MARKS[$file]=$(stat -c %s "$file" 2>/dev/null || echo 0)
    done
    setsid "$HOST_SOURCE/sim/host/tyx-host" run "$HOST_RUN" --build "$HOST_BUILD" "${ipmi[@]}" "${uptime[@]}" -- "$@" \
        </dev/null >"$HOST_RUN/daemon.out" 2>&1 &
    HOST_LAUNCHER_PID=$!
    if ! host_poll 30 host_pid_known_or_ended; then
        echo "the simulated host did not report the pid of $1 within 30 s" >&2
        return 1
    fi
    if [ ! -s "$HOST_RUN/daemon.pid" ]; then
        local status=0
        wait "$HOST_LAUNCHER_PID" || status=$?
        HOST_LAUNCHER_PID=""
        echo "the simulated host did not start $1 (status $status):" >&2
        cat "$HOST_RUN/daemon.out" >&2
        return $((status == 0 ? 1 : status))
    fi
    HOST_PID=$(<"$HOST_RUN/daemon.pid")
}

# Whether a line of FILE written since the program's start holds TEXT.
# grep reads to the end: quitting at the first match would let tail die of
# SIGPIPE, and under pipefail a found line would count as missing.
host_has_line() {
    tail -c +$((${HOST_MARKS[$1]:-0} + 1)) "$1" 2>/dev/null | grep -F -- "$2" >/dev/null
}

host_line_or_ended() {
    host_has_line "$1" "$2" || host_ended
}

host_wait_line() {
    local file=$1 text=$2
    if ! host_poll "$3" host_line_or_ended "$file" "$text"; then
        echo "no line with \"$text\" in $file within $3 s" >&2
        return 1
    fi
    host_has_line "$file" "$text" && return 0
    echo "no line with \"$text\" in $file: the program has ended" >&2
    return 1
}

# The first document received as command MPEventGen that holds event ID.
host_event_file() {
    local n name _
    [ -f "$HOST_RMC_OUT/commands.log" ] || return 1
    while read -r n name _; do
        [ "$name" = MPEventGen ] || continue
        if jq -e --argjson id "$1" '.ID == $id' "$HOST_RMC_OUT/$n-$name" >/dev/null 2>&1; then
            echo "$HOST_RMC_OUT/$n-$name"
            return 0
        fi
    done <"$HOST_RMC_OUT/commands.log"
    return 1
}

host_event_arrived() {
    HOST_FILE=$(host_event_file "$1")
}

host_wait_event() {
    host_poll "$2" host_event_arrived "$1" && return 0
    echo "the RMC received no event $1 within $2 s" >&2
    return 1
}

host_signal() {
    kill -s "$1" "$HOST_PID"
}

# Whether the program catches signal number $1 (its SigCgt mask in /proc).
host_catches() {
    local mask
    mask=$(awk '$1 == "SigCgt:" { print $2 }' "/proc/$HOST_PID/status" 2>/dev/null)
    [ -n "$mask" ] && (((16#$mask >> ($1 - 1)) & 1))
}

host_caught_or_ended() {
    host_catches "$1" || host_ended
}

host_wait_caught() {
    local number
    number=$(kill -l "$1") || return 1
    if ! host_poll "$2" host_caught_or_ended "$number" || ! host_catches "$number"; then
        echo "the program has no handler for SIG$1 within $2 s" >&2
        return 1
    fi
}

host_wait_exit() {
    HOST_STATUS=""
    if ! host_poll "$1" host_ended; then
        echo "the program did not end within $1 s; killing it" >&2
        kill -TERM "$HOST_LAUNCHER_PID" 2>/dev/null || true
        wait "$HOST_LAUNCHER_PID" || true
        HOST_LAUNCHER_PID=""
        return 1
    fi
    HOST_STATUS=0
    wait "$HOST_LAUNCHER_PID" || HOST_STATUS=$?
    HOST_LAUNCHER_PID=""
}

host_nic_link() {
    local fixtures=$HOST_RUN/sim/fixtures/localcli
    # Columns 5 and 6 of the list; the separating blanks stay.
    sed -i -E "s/^($1 +[^ ]+ +[^ ]+ +[^ ]+ +)[^ ]+( +)[^ ]+/\1$2\2$3/" "$fixtures/network_nic_list" || return 1
    grep -qE "^$1 +[^ ]+ +[^ ]+ +[^ ]+ +$2 +$3 " "$fixtures/network_nic_list" || return 1
    [ ! -f "$fixtures/network_nic_get_-n_$1" ] \
        || sed -i "s/^   Link Status: .*/   Link Status: $2/" "$fixtures/network_nic_get_-n_$1"
}

host_rmc_ended() {
    ! host_alive "$HOST_RMC_PID"
}

host_stop_rmc() {
    host_alive "$HOST_RMC_PID" || return 0
    kill -TERM "$HOST_RMC_PID" 2>/dev/null || true
    if ! host_poll 10 host_rmc_ended; then
        echo "the simulated RMC did not stop within 10 s; killing it" >&2
        kill -KILL "$HOST_RMC_PID" 2>/dev/null || true
    fi
    wait "$HOST_RMC_PID" 2>/dev/null || true
    HOST_RMC_PID=""
}

host_cleanup() {
    if host_alive "$HOST_LAUNCHER_PID"; then
        kill -TERM "$HOST_LAUNCHER_PID" 2>/dev/null || true
        wait "$HOST_LAUNCHER_PID" 2>/dev/null || true
    fi
    host_stop_rmc
    [ -n "${HOST_SOCKET_DIR:-}" ] && rm -rf "$HOST_SOCKET_DIR"
    return 0
}
