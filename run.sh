#!/usr/bin/env bash
# Runs the daemon on the simulated host, with the simulated RMC collecting
# what it sends, and shows each document as it arrives. Installs what a
# fresh Debian machine lacks and builds first.
#   ./run.sh              until Ctrl-C
#   ./run.sh --seconds N  for N seconds
# Then the daemon gets SIGTERM; its last event (435) and its exit status are
# shown. Everything the run leaves is in build/run (made afresh each time).
set -euo pipefail
cd "$(dirname "$0")"

seconds=""
case "${1:-}" in
--seconds)
    [[ "${2:-}" =~ ^[0-9]+$ ]] || { echo "usage: ./run.sh [--seconds N]" >&2; exit 2; }
    seconds=$2
    ;;
"") ;;
*) echo "usage: ./run.sh [--seconds N]" >&2; exit 2 ;;
esac

mapfile -t packages < <(grep -v '^#' scripts/packages.txt)
scripts/ensure-packages.sh "${packages[@]}"
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target tyxExecutive tyx-rmc-sim tyx-ipmi-preload tyx-host-spawn make-smbios-image \
    storelib-sim loc-standin-brin loc-standin-olvo

build=$PWD/build/default
daemon=$build/bin/tyxExecutive
sim/host/tyx-host check || exit 1

source sim/host/session.sh
run=$PWD/build/run
rm -rf "$run"
sim/host/tyx-host prepare "$run" --build "$build"
host_session "$run" "$build"
trap host_cleanup EXIT

started=$(host_now)
elapsed() {
    local ms=$(($(host_now) - started))
    printf '%d.%d s' $((ms / 1000)) $((ms % 1000 / 100))
}

shown=0
pushes=0
# Each document the RMC has received since the last call, pretty-printed.
show_documents() {
    local lines n name size file event
    [ -f "$HOST_RMC_OUT/commands.log" ] || return 0
    mapfile -t lines < <(tail -n +"$((shown + 1))" "$HOST_RMC_OUT/commands.log")
    for line in "${lines[@]}"; do
        read -r n name size <<<"$line"
        [ -n "$size" ] || break  # being written: taken next time
        file=$HOST_RMC_OUT/$n-$name
        event=""
        [ "$name" = MPEventGen ] && event=$(jq -r '" (event \(.ID))"' "$file" 2>/dev/null || true)
        echo
        echo "[$(elapsed)] the RMC received $name$event, $size bytes:"
        jq . "$file" 2>/dev/null || cat "$file"
        [ "$name" = WriteInventory ] && pushes=$((pushes + 1))
        shown=$((shown + 1))
    done
}

stop_requested=false
trap 'stop_requested=true' INT
host_start_rmc
host_start "$daemon"
echo "The daemon runs on the simulated host as pid $HOST_PID (Ctrl-C stops it)."
echo "Its log: $HOST_LOG"
echo "Its output: $run/daemon.out; syslog: $run/syslog.log; what the RMC received: $HOST_RMC_OUT"

rung=false
term_sent=""
waiting_shown=false
while host_alive "$HOST_LAUNCHER_PID"; do
    show_documents
    if ! $rung && [ "$pushes" -gt 0 ]; then
        rung=true
        echo
        if "$build/bin/tyx-rmc-sim" --socket "$HOST_RMC_SOCKET" --send 'ring WriteInventory'; then
            echo "[$(elapsed)] Rang the doorbell: the RMC answers the next poll with \"WriteInventory\"," \
                "so a push on request follows it (the first poll comes a minute after start)."
        fi
    fi
    if [ -n "$seconds" ] && [ $(($(host_now) - started)) -ge $((seconds * 1000)) ]; then
        stop_requested=true
    fi
    if $stop_requested && [ -z "$term_sent" ]; then
        # Before this line the daemon has no handlers yet: SIGTERM would just kill it.
        if grep -qF "$HOST_READY_LINE" "$HOST_LOG" 2>/dev/null; then
            echo
            echo "[$(elapsed)] Stopping the daemon: SIGTERM to pid $HOST_PID."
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
    sleep 0.2 || true
done
host_wait_exit 5 || true
show_documents

echo
if host_event_file 435 >/dev/null; then
    echo "Event 435 (the daemon stopping) has arrived at the RMC."
else
    echo "No event 435 arrived at the RMC."
fi
host_stop_rmc
if [ -s "$HOST_RMC_OUT/violations.log" ]; then
    echo "The RMC saw these faults in what it received:"
    cat "$HOST_RMC_OUT/violations.log"
fi
echo "The daemon's exit status: ${HOST_STATUS:-unknown (killed)}"
echo "Its log: $HOST_LOG"
