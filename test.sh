#!/usr/bin/env bash
# Builds Tyxel and runs its tests, installing what a fresh Debian machine lacks.
#   ./test.sh              RelWithDebInfo build, every test
#   ./test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer build, every test but
#                          the vm tests (their guest runs the plain build's binaries)
#   ./test.sh --tsan       ThreadSanitizer build, the tests labelled "threads"
#   ./test.sh --fuzz [S]   clang build of the fuzz targets, each run for S seconds (30)
# Extra arguments after the mode go to ctest (e.g. -R Config).
set -euo pipefail
cd "$(dirname "$0")"

mode=default
case "${1:-}" in
  --sanitize) mode=asan; shift ;;
  --tsan) mode=tsan; shift ;;
  --fuzz) mode=fuzz; shift ;;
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
    exec scripts/run-fuzzers.sh build/fuzz "$seconds"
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
