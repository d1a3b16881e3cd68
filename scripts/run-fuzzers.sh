#!/usr/bin/env bash
# Runs every fuzz target of a build tree for a bounded time; fails on the
# first crash, leak or sanitizer report.
set -euo pipefail
tree=$1
seconds=$2
shopt -s nullglob
targets=("$tree"/bin/fuzz_*)
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets in $tree/bin" >&2; exit 1; }
for target in "${targets[@]}"; do
  name=$(basename "$target")
  corpus="$tree/corpus/$name"
  mkdir -p "$corpus"
  seeds="fuzz/seeds/${name#fuzz_}"
  echo "fuzzing $name for ${seconds}s"
  args=(-max_total_time="$seconds" -print_final_stats=0 -artifact_prefix="$tree/$name-")
  [ -d "$seeds" ] && args+=("$corpus" "$seeds") || args+=("$corpus")
  "$target" "${args[@]}" >"$tree/$name.log" 2>&1 || { tail -n 60 "$tree/$name.log"; exit 1; }
done
