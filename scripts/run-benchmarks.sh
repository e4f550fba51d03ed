#!/usr/bin/env bash
# Runs every benchmark given, each once, whatever the ones before it gave, then names the ones
# that missed their goal (a benchmark says so with a non-zero status) and exits 1 if any did.
# The window benchmarks draw on a display server, since offscreen no frame goes anywhere and an
# animation costs a fraction of what it does on a screen: the display there is, or Xvfb
# without one.
set -uo pipefail

on_display() {
  if [ -n "${DISPLAY:-}" ]; then
    QT_QPA_PLATFORM=xcb "$@"
  else
    xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb "$@"
  fi
}

missed=()
for b in "$@"; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  name="$(basename "$b")"
  echo "== $name"
  case "$name" in
    bench_app_* | bench_home_* | bench_bottle_page | bench_games_page) on_display "$b" ;;
    *) "$b" ;;
  esac
  status=$?
  if [ "$status" -ne 0 ]; then
    echo "== $name: goal not met (status $status)"
    missed+=("$name")
  fi
done

echo
if [ "${#missed[@]}" -eq 0 ]; then
  echo "Every benchmark met its goal."
  exit 0
fi
echo "Goal not met: ${missed[*]}"
exit 1
