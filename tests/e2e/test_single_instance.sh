#!/usr/bin/env bash
# The built application started twice on one home: the second start hands over to the running
# one and ends at once, and a background program the running one lowered for a game stays
# lowered. Once the running one has died, the next start puts the program back.
# Each start runs in a network namespace of its own, with a runtime folder of the test's own.
#   test_single_instance.sh <davlo binary> <resources folder>
set -uo pipefail
binary=$1
resources=$2

if ! command -v chrt >/dev/null || ! command -v ionice >/dev/null; then
  echo "SKIP: chrt and ionice are needed to lower a process"
  exit 77
fi

source "$(dirname "$0")/process_rig.sh"
started=()
cleanup() {
  for p in "${started[@]}"; do
    kill -KILL "$p" 2>/dev/null && wait "$p" 2>/dev/null
  done
  remove_home
}
trap cleanup EXIT

fail() {
  echo "FAIL: $1"
  for log in "$home"/*.log; do
    echo "--- $log"
    cat "$log"
  done
  exit 1
}

# Starts the application on the test's home; its pid goes into $pid.
start() { # log name
  env -i HOME="$home" USER="${USER:-root}" PATH=/usr/bin:/bin LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen \
    XDG_RUNTIME_DIR="$run" DAVLO_RESOURCE_DIR="$resources" DAVLO_REDUCE_MOTION=1 \
    "${netns[@]}" "$binary" >"$home/$1.log" 2>&1 &
  pid=$!
  started+=("$pid")
}

calls="$home/Library/Application Support/Fennow/standin/calls.log"
checked() { grep -q '^argv check$' "$calls" 2>/dev/null; }
gone() { ! kill -0 "$1" 2>/dev/null; }
runs() { kill -0 "$1" 2>/dev/null; }
# Start time in clock ticks since boot: field 22 of the stat line, counted after the name.
ticks() { sed 's/.*) //' "/proc/$1/stat" | cut -d' ' -f20; }
policy() { chrt -p "$1" | grep -o 'SCHED_[A-Z]*' | head -n 1; }
restored() { [ "$(policy "$background")" = SCHED_OTHER ]; }

start first
first=$pid
# A loaded machine may take a long while to start it.
wait_for 180 checked || fail "the first start did not run the setup check within 180 s"

# A background program that the running instance lowered for a game, as its record says.
sleep 600 &
background=$!
started+=("$background")
chrt -b -p 0 "$background" && ionice -c 3 -p "$background" || fail "could not lower the background program"
record="$home/.config/Davlo/Davlo/gamemode-records/lowered-$first-$(ticks "$first")"
mkdir -p "${record%/*}"
printf '%s:%s:%s\n' "$background" "$(ticks "$background")" "$(cat /proc/sys/kernel/random/boot_id)" >"$record"

start second
second=$pid
wait_for 120 gone "$second" || fail "the second start was still running after 120 s"
wait "$second"
status=$?
[ "$status" -eq 0 ] || fail "the second start ended with status $status"
runs "$first" || fail "the first instance ended when the second started"
[ "$(policy "$background")" = SCHED_BATCH ] || fail "the second start put the running game's background program back"
grep -q "^$background:" "$record" || fail "the second start emptied the running instance's record"
echo "the second start handed over and ended; the background program stays lowered"

# The first instance dies during its game: the next start puts the program back.
kill -KILL "$first"
wait "$first" 2>/dev/null
start third
third=$pid
wait_for 180 restored || fail "the next start after a crash did not put the background program back within 180 s"
[ -e "$record" ] && fail "the crashed instance's record is still there"
runs "$third" || fail "the start after the crash did not keep running"
echo "the start after the crash put the background program back"

kill -TERM "$third"
wait_for 10 gone "$third" || fail "the third start was still running 10 s after SIGTERM"
wait "$third"
status=$?
[ "$status" -eq 0 ] || fail "the third start ended with status $status after SIGTERM"
