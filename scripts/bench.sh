#!/usr/bin/env bash
# Builds the benchmarks and runs each once; they print their own comparisons.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset bench >/dev/null
cmake --build --preset bench
for b in build/bench/bench/bench_* build/bench/upscaler/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
