#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
#   scripts/test.sh             the CI build (warnings are errors)
#   scripts/test.sh --sanitize  the same tests under address and undefined-behaviour sanitizers
# Each fuzz target of the outside-file readers first runs for DAVLO_FUZZ_SECONDS (20) on its seeds;
# a crash fails the run. DAVLO_FUZZ_SECONDS=0 skips that.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

preset=ci
[ "${1:-}" = "--sanitize" ] && preset=asan

fuzz_seconds="${DAVLO_FUZZ_SECONDS:-20}"
if [ "$fuzz_seconds" != 0 ] && command -v clang++-14 >/dev/null; then
  scripts/fuzz.sh "$fuzz_seconds"
fi

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
export QT_QPA_PLATFORM=offscreen
ctest --preset "$preset"
