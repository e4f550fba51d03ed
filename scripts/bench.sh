#!/usr/bin/env bash
# Builds the benchmarks and runs each once; they print their own comparisons. At the end it
# names those that missed their goal, with a non-zero status then.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset bench >/dev/null
cmake --build --preset bench

exec scripts/run-benchmarks.sh build/bench/bench/bench_* build/bench/upscaler/bench_*
