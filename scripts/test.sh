#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
#   scripts/test.sh             the CI build (warnings are errors)
#   scripts/test.sh --sanitize  the same tests under address and undefined-behaviour sanitizers
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

preset=ci
[ "${1:-}" = "--sanitize" ] && preset=asan

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
export QT_QPA_PLATFORM=offscreen
ctest --preset "$preset"
