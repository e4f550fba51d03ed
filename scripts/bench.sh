#!/usr/bin/env bash
# Builds the benchmarks and runs each once; they print their own comparisons. The window
# benchmarks draw on a display server, since offscreen no frame goes anywhere and an animation
# costs a fraction of what it does on a screen: the display there is, or Xvfb without one.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset bench >/dev/null
cmake --build --preset bench

on_display() {
  if [ -n "${DISPLAY:-}" ]; then
    QT_QPA_PLATFORM=xcb "$@"
  else
    xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb "$@"
  fi
}

for b in build/bench/bench/bench_* build/bench/upscaler/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  case "$(basename "$b")" in
    bench_app_* | bench_home_* | bench_bottle_page | bench_games_page) on_display "$b" ;;
    *) "$b" ;;
  esac
done
