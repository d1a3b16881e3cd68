#!/usr/bin/env bash
# Runs every fuzz target of a build tree for a bounded time; fails on the
# first crash, leak or sanitizer report. Seeds: fuzz/seeds/<target> and what
# make-fuzz-seeds writes into <tree>/seeds/<target>.
#   scripts/run-fuzzers.sh TREE SECONDS [LIBFUZZER OPTION...]
set -euo pipefail
tree=$1
seconds=$2
shift 2
shopt -s nullglob
targets=("$tree"/bin/fuzz_*)
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets in $tree/bin" >&2; exit 1; }
rm -rf "$tree/seeds"
"$tree/bin/make-fuzz-seeds" "$tree/seeds"
for target in "${targets[@]}"; do
  name=$(basename "$target")
  corpus="$tree/corpus/$name"
  mkdir -p "$corpus"
  echo "fuzzing $name for ${seconds}s"
  args=(-max_total_time="$seconds" -print_final_stats=0 -artifact_prefix="$tree/$name-" "$@" "$corpus")
  for seeds in "fuzz/seeds/${name#fuzz_}" "$tree/seeds/${name#fuzz_}"; do
    [ -d "$seeds" ] && args+=("$seeds")
  done
  "$target" "${args[@]}" >"$tree/$name.log" 2>&1 || { tail -n 60 "$tree/$name.log"; exit 1; }
done
