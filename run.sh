#!/usr/bin/env bash
# Runs the daemon on the simulated host, with the simulated RMC collecting
# what it sends, and shows each document as it arrives, the daemon's error
# and warning lines and what the RMC finds wrong. After the first push it
# takes a Fibre Channel port offline in the run's HBA scenario, and once
# event 385 has arrived brings it back online (event 384); likewise it fails
# a MegaRAID drive in the run's scenario of the simulated management library
# and, once event 538 has arrived, restores it (event 540); it also brings
# vmnic1's link up (event 680 follows) and injects the general test event
# with tyxCli -t 708. Installs what a fresh Debian machine lacks and builds
# first.
#   ./run.sh              until Ctrl-C (or SIGTERM or SIGHUP)
#   ./run.sh --seconds N  for N seconds
# Then the daemon gets SIGTERM; its last event (435), its exit status and a
# one-line summary are shown. Everything the run leaves is in build/run (made
# afresh each time; one run at a time).
set -euo pipefail
cd "$(dirname "$0")"

usage() {
    echo "usage: ./run.sh [--seconds N]" >&2
    exit 2
}
seconds=""
case "${1:-}" in
--seconds)
    [[ "${2:-}" =~ ^[0-9]+$ ]] || usage
    seconds=$2
    ;;
"") ;;
*) usage ;;
esac

# build/run belongs to the run in progress: a second one must not remove it.
mkdir -p build
lock=build/run.pid
take_lock() {
    (set -C && echo $$ >"$lock") 2>/dev/null
}
if ! take_lock; then
    other=$(cat "$lock" 2>/dev/null || true)
    if [ -n "$other" ] && grep -qa 'run\.sh' "/proc/$other/cmdline" 2>/dev/null; then
        echo "./run.sh: another ./run.sh (pid $other) is running and using build/run;" \
            "stop it first (Ctrl-C in its terminal, or kill $other)." >&2
        exit 1
    fi
    rm -f "$lock"  # left by a run that was killed
    take_lock || { echo "./run.sh: cannot take $lock" >&2; exit 1; }
fi
release_lock() {
    [ "$(cat "$lock" 2>/dev/null)" = $$ ] && rm -f "$lock"
    return 0
}
trap release_lock EXIT

mapfile -t packages < <(grep -v '^#' scripts/packages.txt)
scripts/ensure-packages.sh "${packages[@]}"
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target tyxExecutive tyx-rmc-sim tyx-ipmi-preload tyx-host-spawn \
    make-smbios-image fakehba-a fakehba-b loc-standin-brin loc-standin-olvo storelib-sim tyxCli

build=$PWD/build/default
daemon=$build/bin/tyxExecutive
rmc_sim=$build/bin/tyx-rmc-sim
sim/host/tyx-host check || exit 1

source sim/host/session.sh
run=$PWD/build/run
rm -rf "$run"
sim/host/tyx-host prepare "$run" --build "$build"
host_session "$run" "$build"
trap 'stop_cli; host_cleanup; release_lock' EXIT
conf=$run/opt/korvtyx/vital/tyx.conf
doorbell_minutes=$(jq -r '.IPMIDoorBellMonitorInterval // 10 | tonumber' "$conf")
book=$run/opt/korvtyx/vital/korvTYXStartStop.txt

started=$(host_now)
elapsed() {
    local ms=$(($(host_now) - started))
    printf '%d.%d s' $((ms / 1000)) $((ms % 1000 / 100))
}

# The complete lines FILE has gained since the last call for it, in FRESH.
declare -A lines_seen=()
FRESH=()
new_lines() {
    local file=$1
    FRESH=()
    [ -s "$file" ] || return 0
    mapfile -t FRESH < <(tail -n +"$((${lines_seen[$file]:-0} + 1))" "$file")
    # A last line still being written is taken next time.
    if [ ${#FRESH[@]} -gt 0 ] && [ -n "$(tail -c 1 "$file")" ]; then
        unset 'FRESH[-1]'
    fi
    lines_seen[$file]=$((${lines_seen[$file]:-0} + ${#FRESH[@]}))
}

count_lines() {
    if [ -f "$1" ]; then wc -l <"$1"; else echo 0; fi
}

pushes=0
# Each document the RMC has received since the last call, pretty-printed.
show_documents() {
    local line n name size file event
    new_lines "$HOST_RMC_OUT/commands.log"
    for line in "${FRESH[@]}"; do
        read -r n name size <<<"$line"
        file=$HOST_RMC_OUT/$n-$name
        event=""
        [ "$name" = MPEventGen ] && event=$(jq -r '" (event \(.ID))"' "$file" 2>/dev/null || true)
        echo
        echo "[$(elapsed)] the RMC received $name$event, $size bytes:"
        jq . "$file" 2>/dev/null || cat "$file"
        if [ "$name" = WriteInventory ]; then
            pushes=$((pushes + 1))
        fi
    done
}

# The daemon's errors and warnings (in its log and in syslog) and the RMC's
# violations, as they appear.
show_problems() {
    local file line
    for file in "$HOST_LOG" "$run/syslog.log"; do
        new_lines "$file"
        for line in "${FRESH[@]}"; do
            case $line in *"[ERROR]"* | *"[WARNING]"*) echo "[$(elapsed)] daemon: $line" ;; esac
        done
    done
    new_lines "$HOST_RMC_OUT/violations.log"
    for line in "${FRESH[@]}"; do
        echo "[$(elapsed)] RMC violation: $line"
    done
}

# Doorbell polls in the RMC's trace: "COUNT LAST_MS", and whether one was
# answered with the text rung.
doorbell_polls() {
    awk '/cmd=0x81/ { n++; ms = $1; sub(/\./, "", ms) } END { print n + 0, ms + 0 }' \
        "$HOST_RMC_OUT/trace.log" 2>/dev/null || echo "0 0"
}
ring_answered() {
    grep -qF 'doorbell="WriteInventory"' "$HOST_RMC_OUT/trace.log" 2>/dev/null
}

ring_doorbell() {
    "$rmc_sim" --socket "$HOST_RMC_SOCKET" --send 'ring WriteInventory' || return 0
    local count last due
    read -r count last < <(doorbell_polls)
    if [ "$count" -eq 0 ]; then
        due=$((started + doorbell_minutes * 60000))
        echo "[$(elapsed)] Rang the doorbell: the RMC answers the daemon's first doorbell poll, due about" \
            "$doorbell_minutes min after its start (in about $(((due - $(host_now)) / 1000)) s), with" \
            "\"WriteInventory\", and a push on request follows it."
    else
        due=$((last + doorbell_minutes * 60000))
        echo "[$(elapsed)] Rang the doorbell: the RMC answers the daemon's next doorbell poll (one every" \
            "$doorbell_minutes min, the next in about $(((due - $(host_now)) / 1000)) s) with" \
            "\"WriteInventory\", and a push on request follows it."
    fi
}

# The operator's tool on the simulated host beside the daemon (sharing its
# /var/run), in the background: the general test event asks every enabled
# manager whether it runs, which can take a while.
cli_pid=""
inject_test_event() {
    echo "[$(elapsed)] Running tyxCli -t 708 on the simulated host: the general test event, listing the" \
        "enabled resource managers and those that report themselves running."
    sim/host/tyx-host run "$run" --build "$build" --name cli -- "$build/bin/tyxCli" -t 708 \
        </dev/null >"$run/cli.out" 2>&1 &
    cli_pid=$!
}
show_cli_result() {
    if [ -z "$cli_pid" ] || host_alive "$cli_pid"; then
        return 0
    fi
    local status=0
    wait "$cli_pid" || status=$?
    cli_pid=""
    echo
    echo "[$(elapsed)] tyxCli -t 708 ended with exit status $status:"
    cat "$run/cli.out"
}
stop_cli() {
    if host_alive "$cli_pid"; then
        kill -TERM "$cli_pid" 2>/dev/null || true
        wait "$cli_pid" 2>/dev/null || true
    fi
    return 0
}

# The Ethernet manager sees the link at its next link check or rebuild.
bring_link_up() {
    host_nic_link vmnic1 Up 10000 || return 0
    echo "[$(elapsed)] Brought vmnic1's link up in the run's fixtures: the Ethernet manager's next link check" \
        "or rebuild sees it, and event 680 (adapter health back to OK) follows."
}

# The port the run takes offline and back: vmhba2's, online in the scenario.
scenario=$run/sim/fixtures/hba/scenario
port=21:00:00:24:ff:5a:7c:10
set_port() {
    sed -i "s/port $port $1/port $port $2/" "$scenario"
    echo
    echo "[$(elapsed)] Set FC port $port (vmhba2) $2 in the HBA scenario ($scenario);" \
        "the next port check or rebuild reports it."
}

# The MegaRAID drive the run fails and restores: WFK0A004 in bay 4 of the
# first controller. The library notices the edit within a second and
# reports the state change.
storelib_scenario=$run/sim/fixtures/storelib/scenario
set_drive() {
    sed -i "s/^\(pd ctrl=0 dev=11 .*\)state=$1\$/\1state=$2/" "$storelib_scenario"
    echo
    echo "[$(elapsed)] Set MegaRAID drive WFK0A004 (bay 4) $3 in the management library's scenario" \
        "($storelib_scenario); the library reports the state change as an event."
}

# The host manager's start-up pause ends with its rewrite of the bookkeeping
# file (this run's start moved to last_start); a stop waits for it.
host_pause_over() {
    local start
    start=$(awk '$1 == "current_start" { print $2 }' "$book" 2>/dev/null)
    [ -n "$start" ] && grep -qx "last_start $start" "$book"
}

stop_requested=false
trap 'stop_requested=true' INT TERM HUP
host_start_rmc
host_start "$daemon"
echo "The daemon runs on the simulated host as pid $HOST_PID (Ctrl-C stops it)."
echo "Its log: $HOST_LOG"
echo "Its output: $run/daemon.out; syslog: $run/syslog.log; what the RMC received: $HOST_RMC_OUT"
echo "The simulated RMC's control socket is $HOST_RMC_SOCKET; from another terminal, for example:"
echo "  $rmc_sim --socket $HOST_RMC_SOCKET --send 'ring WriteInventory'"
echo "  $rmc_sim --socket $HOST_RMC_SOCKET --send 'fault packet=1 status=3'"
echo "(the control lines are in sim/README.md)."

rung=false
injected=false
ring_seen=false
port_state=online
drive_state=online
term_sent=""
waiting_shown=false
while host_alive "$HOST_LAUNCHER_PID"; do
    if $rung && ! $ring_seen && ring_answered; then
        ring_seen=true
        echo
        echo "[$(elapsed)] The daemon polled the doorbell and got \"WriteInventory\"."
    fi
    show_documents
    show_problems
    show_cli_result
    # After the aggregator's note that the first push was made: before it
    # the event road drops the test event.
    if ! $injected && host_has_line "$HOST_LOG" "delivering inventory string to RMC!"; then
        injected=true
        inject_test_event
    fi
    if ! $rung && [ "$pushes" -gt 0 ]; then
        rung=true
        echo
        ring_doorbell
        bring_link_up
        set_port online offline
        port_state=offline
        set_drive 0x18 0x11 failed
        drive_state=failed
    fi
    if [ "$port_state" = offline ] && host_event_file 385 >/dev/null; then
        set_port offline online
        port_state=back
    fi
    if [ "$drive_state" = failed ] && host_event_file 538 >/dev/null; then
        set_drive 0x11 0x18 online
        drive_state=back
    fi
    if [ -n "$seconds" ] && [ $(($(host_now) - started)) -ge $((seconds * 1000)) ]; then
        stop_requested=true
    fi
    if $stop_requested && [ -z "$term_sent" ]; then
        # Before this line the daemon has no handlers yet: SIGTERM would just kill it.
        if host_has_line "$HOST_LOG" "$HOST_READY_LINE"; then
            echo
            echo "[$(elapsed)] Stopping the daemon: SIGTERM to pid $HOST_PID."
            if ! host_pause_over; then
                echo "[$(elapsed)] The host manager is still in its 20-second start-up pause, which a stop" \
                    "does not cut short: the daemon stops once it is over (about" \
                    "$(((started + 20000 - $(host_now)) / 1000 + 1)) s)."
            fi
            host_signal TERM || true
            term_sent=$(host_now)
        elif ! $waiting_shown; then
            echo "[$(elapsed)] Waiting for the daemon to finish starting before stopping it."
            waiting_shown=true
        fi
    fi
    if [ -n "$term_sent" ] && [ $(($(host_now) - term_sent)) -gt 120000 ]; then
        echo "[$(elapsed)] The daemon did not stop within 2 minutes of SIGTERM; killing it." >&2
        break
    fi
    # In the background: a stop signal ends the wait at once, and its
    # death from that signal is not reported.
    sleep 0.2 &
    wait $! || true
done
host_wait_exit 5 || true
stop_cli
show_documents
show_problems

echo
if host_event_file 435 >/dev/null; then
    echo "Event 435 (the daemon stopping) has arrived at the RMC."
else
    echo "No event 435 arrived at the RMC."
fi
host_stop_rmc
show_problems
echo "The daemon's exit status: ${HOST_STATUS:-unknown (killed)}"
echo "Its log: $HOST_LOG"
failed=$(grep -cE 'An Error occurred in delivering inventory string to RMC!|FAILURE in logging event to RMC' \
    "$HOST_LOG" 2>/dev/null || true)
echo "Summary: documents received $(count_lines "$HOST_RMC_OUT/commands.log"), failed transfers ${failed:-0}," \
    "violations $(count_lines "$HOST_RMC_OUT/violations.log")."
