#!/usr/bin/env bash
# The benchmark runner runs every benchmark even after one missed its goal, names the ones that
# missed at the end and exits non-zero then; with all goals met it exits 0.
set -uo pipefail
runner="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

bench() { # name status
  printf '#!/bin/sh\necho ran >"%s/%s.ran"\nexit %s\n' "$work" "$1" "$2" >"$work/$1"
  chmod +x "$work/$1"
}
fail() { echo "FAIL: $*"; exit 1; }

bench bench_first 0
bench bench_missed 1
bench bench_also_missed 3
bench bench_last 0

out="$("$runner" "$work/bench_first" "$work/bench_missed" "$work/bench_also_missed" "$work/bench_last")"
status=$?
for b in bench_first bench_missed bench_also_missed bench_last; do
  [ -f "$work/$b.ran" ] || fail "$b did not run"
done
[ "$status" -ne 0 ] || fail "missed goals gave status 0"
last="$(printf '%s\n' "$out" | tail -n 1)"
[ "$last" = "Goal not met: bench_missed bench_also_missed" ] || fail "last line: $last"

rm -f "$work"/*.ran
out="$("$runner" "$work/bench_first" "$work/bench_last")"
status=$?
[ "$status" -eq 0 ] || fail "met goals gave status $status"
[ -f "$work/bench_first.ran" ] && [ -f "$work/bench_last.ran" ] || fail "a met benchmark did not run"
printf '%s\n' "$out" | tail -n 1 | grep -qx "Every benchmark met its goal." || fail "no all-met line"
echo "PASS"
