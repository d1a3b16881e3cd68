#!/usr/bin/env bash
# Builds Tyxel and runs its tests, installing what a fresh Debian machine
# lacks. The modes are in usage() below (./test.sh --help).
set -euo pipefail
cd "$(dirname "$0")"

usage() {
    cat <<'EOF'
usage: ./test.sh [--sanitize | --tsan | --fuzz [SECONDS]] [CTEST ARGUMENTS...]
  (no mode)     RelWithDebInfo build, every test
  --sanitize    AddressSanitizer + UndefinedBehaviorSanitizer build, every test but the vm tests
                (their guest runs the plain build's binaries)
  --tsan        ThreadSanitizer build, the tests labelled "threads"
  --fuzz [S]    clang build of the fuzz targets, each run for S seconds (30); later arguments
                go to libFuzzer (e.g. -len_control=0)
  --help        this text
Otherwise arguments after the mode go to ctest, e.g. ./test.sh -R Config or ./test.sh -LE 'vm|e2e'.
EOF
}

mode=default
case "${1:-}" in
  --sanitize) mode=asan; shift ;;
  --tsan) mode=tsan; shift ;;
  --fuzz) mode=fuzz; shift ;;
  --help | -h) usage; exit 0 ;;
  # ctest would take an unknown option in silence and run everything.
  --*) echo "./test.sh: unknown mode $1" >&2; usage >&2; exit 2 ;;
esac

mapfile -t packages < <(grep -v '^#' scripts/packages.txt)
[ "$mode" = fuzz ] && packages+=(clang libclang-rt-14-dev)
scripts/ensure-packages.sh "${packages[@]}"

jobs=$(nproc)
cmake --preset "$mode" >/dev/null
cmake --build --preset "$mode" -j "$jobs"

case "$mode" in
  fuzz)
    seconds=30
    if [[ "${1:-}" =~ ^[0-9]+$ ]]; then seconds=$1; shift; fi
    exec scripts/run-fuzzers.sh build/fuzz "$seconds" "$@"
    ;;
  tsan)
    exec ctest --preset tsan -j "$jobs" -L threads "$@"
    ;;
  asan)
    exec ctest --preset asan -j "$jobs" -LE vm "$@"
    ;;
  *)
    exec ctest --preset "$mode" -j "$jobs" "$@"
    ;;
esac
