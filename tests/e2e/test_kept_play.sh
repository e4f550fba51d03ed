#!/usr/bin/env bash
# The built application as a process, under Xvfb: a game's Play is clicked while the play task
# waits (DELAY_MS_PLAY), then the application gets SIGTERM, which keeps Steam and its games (as
# Keep Running does). The kept play must finish after the application has gone: it records the
# game and ends with status 0, instead of dying of SIGPIPE at its next line of output.
# It runs in a network namespace of its own, so its update check reaches no outside host.
#   test_kept_play.sh <davlo binary> <resources folder>
set -uo pipefail
binary=$1
resources=$2

if ! command -v xvfb-run >/dev/null || ! command -v xdotool >/dev/null; then
  echo "SKIP: xvfb-run and xdotool are needed to click in the window"
  exit 77
fi
if [ -z "${KEPT_PLAY_DISPLAY-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x900x24" env KEPT_PLAY_DISPLAY=1 /bin/bash "$0" "$@"
fi

source "$(dirname "$0")/process_rig.sh"
log=$home/davlo.log
pid=
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  env -i HOME="$home" PATH=/usr/bin:/bin /bin/bash "$resources/setup.sh" stop >/dev/null 2>&1
  remove_home
}
trap cleanup EXIT
fail() {
  echo "FAIL: $1"
  cat "$log"
  exit 1
}

state="$home/Library/Application Support/Fennow/standin"
calls=$state/calls.log
# One game, whose DirectX choice is stored, so that Play starts it without asking.
mkdir -p "$home/.davlo-standin" "$home/.config/Davlo/Davlo"
printf '%s\n' DELAY_MS_SETUP=0 DELAY_MS_PLAY=6000 STEAM_RUN_SECONDS=60 \
  'GAME=400010|Harbor Lights|Harbor Lights|dx11||icon|c' >"$home/.davlo-standin/control"
printf '[General]\ntutorialDone=true\n' >"$home/.config/Davlo/Davlo/defaults.ini"
env -i HOME="$home" PATH=/usr/bin:/bin /bin/bash "$resources/setup.sh" setup >/dev/null 2>&1 ||
  fail "the stand-in could not set Steam up"
plist="$home/Applications/Sikarugir/Steam.app/Contents/Info.plist"
sed -i 's|^</dict>$|\t<key>DavloGameProfile_400010</key>\n\t<string>skip:dx11</string>\n</dict>|' "$plist"

env -i HOME="$home" USER="${USER:-root}" PATH=/usr/bin:/bin LANG=C.UTF-8 DISPLAY="$DISPLAY" \
  XAUTHORITY="${XAUTHORITY-}" XDG_RUNTIME_DIR="$run" DAVLO_RESOURCE_DIR="$resources" DAVLO_REDUCE_MOTION=1 \
  "${netns[@]}" "$binary" >"$log" 2>&1 &
pid=$!

called() { grep -q "^call [0-9]* $1\$" "$calls" 2>/dev/null; }
gone() { ! kill -0 "$pid" 2>/dev/null; }
# A loaded machine may take a long while to start it.
wait_for 180 called check || fail "the application did not check the setup within 180 s"
# The sidebar's Games row, then the one card's Play (the window stands at the top left without a
# window manager); each click again until it took.
wait_for 60 eval 'xdotool mousemove --sync 40 114 click 1; sleep 1; called list-games' ||
  fail "the games page did not list the games"
wait_for 60 eval 'xdotool mousemove --sync 275 387 click 1; sleep 1; called play' ||
  fail "Play did not start the play task"
play=$(grep -m1 '^call [0-9]* play$' "$calls" | cut -d' ' -f2)

kill -TERM "$pid"
wait_for 30 gone || fail "the application was still running 30 s after SIGTERM"
wait "$pid"
pid=
grep -q "^exit $play " "$calls" && fail "the play task had ended before the application did"

ended() { grep -q "^exit $play " "$calls"; }
wait_for 120 ended || fail "the kept play task did not finish within 120 s of the quit"
status=$(grep -m1 "^exit $play " "$calls" | cut -d' ' -f3)
[ "$status" = 0 ] || fail "the kept play task ended with status $status"
grep -q "^400010" "$state/play.log" || fail "the kept play did not start the game"
echo "the kept play finished after the application had gone"
