#!/usr/bin/env bash
# The built application started several times on one home:
# - a second start hands over to the running one and ends once that one has answered, and a
#   background program the running one lowered for a game stays lowered;
# - a start against a stopped instance says that it does not respond and ends, non-zero;
# - once the running one has died, the next start puts the program back;
# - a start while the running one quits waits for it to end and then runs on its own: the quit
#   stops taking requests before anything it waits for.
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
polling() { grep -q '^call [0-9]* runtime-status$' "$calls" 2>/dev/null; }
# The start holds the instance lock's file open: it is in its one-instance check.
claiming() { ls -l "/proc/$1/fd" 2>/dev/null | grep -q 'davlo-instance.lock'; }
gone() { ! kill -0 "$1" 2>/dev/null; }
# Waits up to $1 seconds for the start $2 to end; its exit status goes into $status.
ended() {
  wait_for "$1" gone "$2" || return 1
  wait "$2"
  status=$?
}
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
ended 120 "$second" || fail "the second start was still running after 120 s"
[ "$status" -eq 0 ] || fail "the second start ended with status $status"
runs "$first" || fail "the first instance ended when the second started"
[ "$(policy "$background")" = SCHED_BATCH ] || fail "the second start put the running game's background program back"
grep -q "^$background:" "$record" || fail "the second start emptied the running instance's record"
echo "the second start handed over and ended; the background program stays lowered"

# Stopped (Ctrl+Z, a debugger): a start hears nothing back, says so and ends, within bounds.
kill -STOP "$first"
start unanswered
unanswered=$pid
ended 120 "$unanswered" || fail "a start against a stopped instance was still running after 120 s"
[ "$status" -ne 0 ] || fail "a start against a stopped instance ended with status 0"
grep -qx "Davlo is already running but does not respond." "$home/unanswered.log" ||
  fail "a start against a stopped instance did not say that it does not respond"
echo "a start against a stopped instance said so and ended with status $status"

# The first instance dies during its game: the next start puts the program back.
kill -KILL "$first"
wait "$first" 2>/dev/null
# For the start during a quit, below: Steam set up, and its state poll hangs ignoring TERM.
mkdir -p "$home/.davlo-standin"
printf '%s\n' DELAY_MS_SETUP=0 HANG_COMMAND=runtime-status HANG_IGNORE_TERM=1 >"$home/.davlo-standin/control"
env -i HOME="$home" PATH=/usr/bin:/bin /bin/bash "$resources/setup.sh" setup >/dev/null 2>&1 ||
  fail "the stand-in could not set Steam up"
start third
third=$pid
wait_for 180 restored || fail "the next start after a crash did not put the background program back within 180 s"
[ -e "$record" ] && fail "the crashed instance's record is still there"
runs "$third" || fail "the start after the crash did not keep running"
echo "the start after the crash put the background program back"

# A start while the running instance quits. Steam is set up, so the instance polls Steam's
# state; the poll hangs and ignores TERM, so the quit waits for it (a few seconds, then KILL).
wait_for 180 polling || fail "the third start did not poll Steam's state within 180 s"
poll=$(grep -m1 '^call [0-9]* runtime-status$' "$calls" | cut -d' ' -f2)
socket="$run/davlo-instance.socket"
[ -S "$socket" ] || fail "the third start does not listen"
kill -TERM "$third"
wait_for 30 eval '[ ! -e "$socket" ]' || fail "the quitting instance still took requests 30 s after SIGTERM"
# Before anything the quit waits for: the hung poll is still there.
runs "$poll" || fail "the quitting instance took requests until its waits had ended"
# Held in the middle of its quit, so that the next start surely comes during it.
kill -STOP "$third"
start fourth
fourth=$pid
wait_for 120 claiming "$fourth" || fail "the start during the quit did not reach its check within 120 s"
runs "$fourth" || fail "the start during the quit ended while the quit went on"
kill -CONT "$third"
ended 30 "$third" || fail "the third start was still running 30 s after SIGTERM"
[ "$status" -eq 0 ] || fail "the third start ended with status $status after SIGTERM"
# The quitting one is gone, so the socket is the new one's: it runs with its window.
wait_for 180 eval '[ -S "$socket" ]' || fail "the start during the quit did not run on its own after it"
runs "$fourth" || fail "the start during the quit did not keep running"
echo "the start during the quit waited for it and then ran"

kill -TERM "$fourth"
ended 30 "$fourth" || fail "the fourth start was still running 30 s after SIGTERM"
[ "$status" -eq 0 ] || fail "the fourth start ended with status $status after SIGTERM"
