#!/usr/bin/env bash
# Renders every view of the window in its named states, without a display, in light and dark,
# "Small" and "Extra Large" text, English and Korean: one PNG per view, state and look.
#   scripts/screenshots.sh [folder] [name filter...]
# The folder defaults to build/screenshots; filters keep the shots whose names contain one.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

folder=${1:-build/screenshots}
[ $# -gt 0 ] && shift

cmake --preset ci >/dev/null
cmake --build --preset ci --target davlo_screenshots
mkdir -p "$folder"
QT_QPA_PLATFORM=offscreen DAVLO_RESOURCE_DIR="$PWD/build/ci/resources" \
  build/ci/tools/screenshots/davlo_screenshots "$folder" "$@"
