#!/usr/bin/env bash
# The built application as a process: started on a temporary home with the shipped stand-ins, it
# must be up (it has run the setup script's check) and then end within 10 seconds of SIGTERM.
# It runs in a network namespace of its own, so its update check reaches no outside host.
#   test_process_quit.sh <davlo binary> <resources folder>
set -uo pipefail
binary=$1
resources=$2

netns=(unshare -n)
[ "$(id -u)" -eq 0 ] || netns=(unshare -rn)
if ! "${netns[@]}" true 2>/dev/null; then
  echo "SKIP: no network namespace can be made here"
  exit 77
fi

home=$(mktemp -d)
log=$home/davlo.log
# A runtime folder of its own: one instance runs per runtime folder.
run=$home/run
mkdir -m 700 "$run"
pid=
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  # Anything the application left running in this home (the stand-ins' children).
  for p in $(pgrep -U "$(id -u)" -f -- "$home" 2>/dev/null); do kill -KILL "$p" 2>/dev/null; done
  rm -rf -- "$home"
}
trap cleanup EXIT

wait_for() { # seconds, condition...
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

calls="$home/Library/Application Support/Fennow/standin/calls.log"
checked() { grep -q '^argv check$' "$calls" 2>/dev/null; }
gone() { ! kill -0 "$pid" 2>/dev/null; }

env -i HOME="$home" USER="${USER:-root}" PATH=/usr/bin:/bin LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen \
  XDG_RUNTIME_DIR="$run" DAVLO_RESOURCE_DIR="$resources" DAVLO_REDUCE_MOTION=0 \
  "${netns[@]}" "$binary" >"$log" 2>&1 &
pid=$!

# A loaded machine may take a long while to start it; only the quit is timed.
if ! wait_for 180 checked; then
  echo "FAIL: the application did not run the setup check within 180 s"
  cat "$log"
  exit 1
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
