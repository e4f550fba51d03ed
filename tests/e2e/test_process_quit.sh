#!/usr/bin/env bash
# The built application as a process: started on a temporary home with the shipped stand-ins and
# Steam set up, it must be up (its runtime poll runs and hangs, ignoring TERM) and then end
# within 10 seconds of SIGTERM, taking the poll with it.
# With "child": the hanging poll takes TERM and the child it waits for ignores it; once the
# poll's own time-out has ended the poll, the application is asked to quit, and nothing of any
# poll's process group may be left.
# It runs in a network namespace of its own, so its update check reaches no outside host.
#   test_process_quit.sh <davlo binary> <resources folder> [child]
set -uo pipefail
binary=$1
resources=$2
mode=${3:-}

source "$(dirname "$0")/process_rig.sh"
log=$home/davlo.log
pid=
poll=
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  [ -n "$poll" ] && kill -KILL "$poll" 2>/dev/null
  remove_home
}
trap cleanup EXIT

calls="$home/Library/Application Support/Fennow/standin/calls.log"
polling() { grep -q '^call [0-9]* runtime-status$' "$calls" 2>/dev/null; }
gone() { ! kill -0 "$pid" 2>/dev/null; }
# Gone, or ended and waiting for a reaper that may never come.
ended() { [ ! -e "/proc/$1" ] || [ "$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)" = Z ]; }

mkdir -p "$home/.davlo-standin"
if [ "$mode" = child ]; then
  hang=HANG_CHILD_IGNORES_TERM=1
else
  hang=HANG_IGNORE_TERM=1
fi
printf '%s\n' DELAY_MS_SETUP=0 HANG_COMMAND=runtime-status "$hang" >"$home/.davlo-standin/control"
if ! env -i HOME="$home" PATH=/usr/bin:/bin /bin/bash "$resources/setup.sh" setup >/dev/null 2>&1; then
  echo "FAIL: the stand-in could not set Steam up"
  exit 1
fi

env -i HOME="$home" USER="${USER:-root}" PATH=/usr/bin:/bin LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen \
  XDG_RUNTIME_DIR="$run" DAVLO_RESOURCE_DIR="$resources" DAVLO_REDUCE_MOTION=0 \
  "${netns[@]}" "$binary" >"$log" 2>&1 &
pid=$!

# A loaded machine may take a long while to start it; only the quit is timed. The first poll
# comes 10 s after the start.
if ! wait_for 180 polling; then
  echo "FAIL: the application did not poll Steam's state within 180 s"
  cat "$log"
  exit 1
fi
poll=$(grep -m1 '^call [0-9]* runtime-status$' "$calls" | cut -d' ' -f2)
# A live (not zombie) process in the group.
group_lives() { ps -o stat= -g "$1" 2>/dev/null | grep -qv '^Z'; }
if [ "$mode" = child ]; then
  # The poll's limit is 30 s: its script dies of the TERM, its child stays behind in the group.
  if ! wait_for 180 ended "$poll"; then
    echo "FAIL: the hanging runtime poll $poll was not ended by its time-out"
    cat "$log"
    exit 1
  fi
fi

kill -TERM "$pid"
if ! wait_for 10 gone; then
  echo "FAIL: the application was still running 10 s after SIGTERM"
  cat "$log"
  exit 1
fi
wait "$pid"
status=$?
echo "exited with status $status after SIGTERM"
[ "$status" -eq 0 ] || { cat "$log"; exit 1; }
if ! ended "$poll"; then
  echo "FAIL: the hanging runtime poll $poll outlived the application"
  exit 1
fi
if [ "$mode" = child ]; then
  for group in $(grep '^call [0-9]* runtime-status$' "$calls" | cut -d' ' -f2); do
    if group_lives "$group"; then
      echo "FAIL: a process of the runtime poll's group $group outlived the application"
      ps -o pid,stat,args -g "$group"
      exit 1
    fi
  done
fi
