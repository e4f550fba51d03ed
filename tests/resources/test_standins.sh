#!/bin/bash
# Drives the setup-script stand-in, the wrapper-launcher stand-in and the wine stand-in as the
# application does: /bin/bash with exactly the child environment, in a temporary home.
# Usage: test_standins.sh RESOURCE_DIR [steam|bottles|failures|all]
# The parts are independent of each other (each in a home of its own), so they can run side by side.
# shellcheck disable=SC2016 # single-quoted snippets run in their own bash
set -u

resources=${1:?resource folder}
part=${2:-all}
setup=$resources/setup.sh
launcher_source=$resources/stand-ins/sikarugir-launcher

failures=0
checks=0
fail() {
  failures=$((failures + 1))
  printf 'FAIL: %s\n' "$1" >&2
}
expect() { # description, then a command that must succeed
  local what=$1
  shift
  checks=$((checks + 1))
  "$@" || fail "$what"
}
expect_eq() { # description, actual, expected
  checks=$((checks + 1))
  [[ $2 == "$3" ]] || fail "$1: got [$2], expected [$3]"
}
has_line() { grep -qxF -- "$2" <<<"$1"; }
lacks_line() { ! grep -qxF -- "$2" <<<"$1"; }
has_text() { grep -qF -- "$2" <<<"$1"; }
lacks_text() { ! grep -qF -- "$2" <<<"$1"; }

root=$(mktemp -d "${TMPDIR:-/tmp}/davlo-standins.XXXXXX") || exit 1
home=$root/home
mkdir -p "$home/.davlo-standin"
state="$home/Library/Application Support/Fennow/standin"
bottles=$home/Applications/Sikarugir
steam=$bottles/Steam.app

child_env() {
  local h=$1
  shift
  env -i HOME="$h" USER=tester PATH=/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin \
    TMPDIR="$root" LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8 VANTREL_UI_LANGUAGE="${UI_LANGUAGE:-en}" "$@"
}

# Runs the script like the application: output and status in OUT and STATUS, the protocol
# lines alone in PROTO (bash may add a locale warning on a machine without en_US.UTF-8).
run() {
  OUT=$(child_env "$home" ${EXTRA_ENV:+"$EXTRA_ENV"} /bin/bash "$setup" "$@" 2>&1)
  STATUS=$?
  PROTO=$(grep '^@@' <<<"$OUT")
}
run_in() { # home, command...
  local h=$1
  shift
  OUT=$(child_env "$h" /bin/bash "$setup" "$@" 2>&1)
  STATUS=$?
  PROTO=$(grep '^@@' <<<"$OUT")
}
control() { printf '%s\n' "$@" >"$home/.davlo-standin/control"; }
# Polls runtime-status for up to 30 s until it answers STATE (a busy machine may be slow).
wait_for_runtime() {
  local i
  for ((i = 0; i < 150; i++)); do
    run runtime-status
    [[ $PROTO == "@@RUNTIME|$1" ]] && return 0
    sleep 0.2
  done
  return 1
}

cleanup() {
  local h
  for h in "$root"/*/; do
    [[ -f $h/Library/Application\ Support/Fennow/standin/steam.pid ]] &&
      env -i HOME="$h" PATH=/usr/bin:/bin /bin/bash "$setup" stop >/dev/null 2>&1
  done
  rm -rf -- "$root"
}
trap cleanup EXIT

control DELAY_MS=0

steam_part() {
  # --- command line -------------------------------------------------------------------------
  run check
  expect_eq "check before setup" "$STATUS/$PROTO" "0/@@STATE|not_installed"

  for args in "" "frobnicate" "play" "create-shortcut" "create-bottle"; do
    # shellcheck disable=SC2086
    run $args
    expect_eq "usage error status for [$args]" "$STATUS" 2
    expect "usage error line for [$args]" has_text "$OUT" "@@ERROR|"
  done

  for cmd in launch list-games "play 400010" "create-shortcut 400010"; do
    # shellcheck disable=SC2086
    run $cmd
    expect_eq "$cmd before setup fails" "$STATUS" 1
    expect "$cmd before setup explains" has_text "$OUT" "@@ERROR|Steam is not set up yet."
  done

  # --- setup --------------------------------------------------------------------------------
  run setup
  expect_eq "setup status" "$STATUS" 0
  expect_eq "setup ends ready" "$(grep '^@@' <<<"$OUT" | tail -n1)" "@@STATE|ready"
  phases=$(grep '^@@PHASE|' <<<"$OUT" | cut -d'|' -f2 | tr '\n' ' ')
  expect_eq "setup phases" "$phases" "checking rosetta downloading wrapper windows steam configuring ready "
  expect "setup reports downloads" has_line "$OUT" "@@DOWNLOAD|Wine 10|183500800|183500800"
  expect "setup reports progress" has_line "$OUT" "@@PROGRESS|100"
  expect "no user action without the key" lacks_line "$OUT" "@@ACTION|steam_installer"

  c=$steam/Contents
  expect "Steam bottle wine is executable" test -x "$c/SharedSupport/wine/bin/wine"
  expect "Steam bottle wineserver is executable" test -x "$c/SharedSupport/wine/bin/wineserver"
  expect "launcher copied and executable" test -x "$c/MacOS/Sikarugir"
  expect "launcher is the stand-in" cmp -s "$launcher_source" "$c/MacOS/Sikarugir"
  expect_eq "c: link" "$(readlink "$c/SharedSupport/prefix/dosdevices/c:")" "../../../drive_c"
  expect_eq "z: link" "$(readlink "$c/SharedSupport/prefix/dosdevices/z:")" "/"
  expect "c: resolves to drive_c" test -d "$c/SharedSupport/prefix/dosdevices/c:/Program Files (x86)/Steam"
  expect "steam.exe present" test -f "$c/drive_c/Program Files (x86)/Steam/steam.exe"
  expect "owner marker" test -f "$c/.vantrelsetup-owner"
  expect "registry files" grep -q '"CurrentBuild"="19045"' "$c/SharedSupport/prefix/system.reg"
  plist=$(plistutil -i "$c/Info.plist" -f xml -o - 2>/dev/null)
  expect "Info.plist parses" test -n "$plist"
  expect "Info.plist names the bottle" has_text "$plist" "<string>Steam</string>"
  expect "Info.plist has an identifier" has_text "$plist" "<string>local.vantrel.bottle."

  run check
  expect_eq "check after setup" "$PROTO" "@@STATE|ready"

  # --- games --------------------------------------------------------------------------------
  run list-games
  expect_eq "list-games status" "$STATUS" 0
  expect_eq "four games" "$(grep -c '^@@GAME64|' <<<"$OUT")" 4
  names=""
  while IFS='|' read -r _ id name folder icon; do
    names+="$id=$(base64 -d <<<"$name")/$(base64 -d <<<"$folder");"
    [[ -n $icon ]] && expect "icon file of $id" test -s "$(base64 -d <<<"$icon")"
  done < <(grep '^@@GAME64|' <<<"$OUT")
  expect_eq "game names and folders" "$names" \
    "400010=Harbor Lights/Harbor Lights;400020=Iron Meridian/IronMeridian;400030=Quiet Garden/QuietGarden;400040=달빛 항구/MoonHarbor;"
  expect "DLSS dlss" has_line "$OUT" "@@DLSS|400010|dlss"
  expect "DLSS framegen" has_line "$OUT" "@@DLSS|400020|framegen"
  expect "DLSS none" has_line "$OUT" "@@DLSS|400030|none"
  expect "no DLSS line for 400040" lacks_text "$OUT" "@@DLSS|400040"
  lib=$c/drive_c/Program\ Files\ \(x86\)/Steam/steamapps
  expect "libraryfolders.vdf lists C:" grep -qF '"path"		"C:\\Program Files (x86)\\Steam"' "$lib/libraryfolders.vdf"
  expect "libraryfolders.vdf lists D:" grep -qF '"path"		"D:\\SteamLibrary"' "$lib/libraryfolders.vdf"
  expect "DirectX 11 game names d3d11.dll" grep -qaF d3d11.dll "$lib/common/Harbor Lights/HarborLights.exe"
  expect "DirectX 12 game config" grep -qF "TargetPlatform = DirectX12" "$lib/common/IronMeridian/GameConfig.ini"
  expect "DirectX 12 game names D3D12.dll" grep -qaF D3D12.dll "$lib/common/IronMeridian/IronMeridian.exe"
  expect "marker-free game names no Direct3D" bash -c '! grep -qaiE "d3d1[12]\.dll" "$1"' _ "$lib/common/QuietGarden/QuietGarden.exe"
  expect "second library through D:" test -f "$c/SharedSupport/prefix/dosdevices/d:/SteamLibrary/steamapps/common/MoonHarbor/MoonHarbor_Data/boot.config"

  # --- Steam running ------------------------------------------------------------------------
  run runtime-status
  expect_eq "runtime-status before launch" "$PROTO" "@@RUNTIME|stopped"
  start=$SECONDS
  launch_out=$(child_env "$home" /bin/bash "$setup" launch 2>&1 | cat)
  # Held, the pipe would stay open for the fake Steam's 180 s.
  expect "launch does not hold the pipe" test $((SECONDS - start)) -lt 60
  expect "launch reports running" has_line "$launch_out" "@@STATE|running"
  pid=$(<"$state/steam.pid")
  expect "fake Steam in its own session" test "$(ps -o sid= -p "$pid" | tr -d ' ')" = "$pid"
  expect "fake Steam looks like a bottle's wine" pgrep -f "Applications/Sikarugir/.*/(wine|wineserver)" >/dev/null
  run runtime-status
  expect_eq "runtime-status after launch" "$PROTO" "@@RUNTIME|running"
  run check
  expect_eq "check while running" "$PROTO" "@@STATE|running"
  run launch
  expect_eq "second launch" "$STATUS/$PROTO" "0/@@STATE|running"
  expect_eq "second launch keeps the same Steam" "$(<"$state/steam.pid")" "$pid"

  run play 400020 dxmt
  expect_eq "play while running" "$STATUS" 0
  expect "renderer kept notice" has_line "$OUT" "@@NOTICE|renderer_kept|400020"
  run play 400020
  expect "no notice without a renderer" lacks_text "$OUT" "@@NOTICE"
  run play 999999
  expect_eq "play of an unknown game" "$STATUS" 1
  run play 400010 vulkan
  expect_eq "play with an unknown renderer" "$STATUS" 2

  start=$SECONDS
  OUT=$(env -i HOME="$home" USER=tester PATH=/usr/bin:/bin:/usr/sbin:/sbin /bin/bash "$setup" stop 2>&1)
  STATUS=$?
  expect "stop does not wait for the fake Steam's end" test $((SECONDS - start)) -lt 60
  expect_eq "stop with the quit environment" "$STATUS/$(grep '^@@' <<<"$OUT" | tail -n1)" "0/@@STATE|ready"
  expect "fake Steam ended" bash -c '! ps -o stat= -p "$1" | grep -qv Z' _ "$pid"
  run runtime-status
  expect_eq "runtime-status after stop" "$PROTO" "@@RUNTIME|stopped"

  run play 400010 d3dmetal
  expect_eq "play starts Steam" "$STATUS/$(grep -c '^@@' <<<"$OUT")" "0/0"
  # Steam's game starts through the bottle's launcher; wine runs the stand-in game in its place,
  # and the game ends by itself.
  # An earlier play's game may have written game.log already: wait for this game's own run too.
  for ((i = 0; i < 600; i++)); do
    grep -qs '^validation errors=' "$state/game.log" &&
      grep -qsxF "argv $lib/common/Harbor Lights/HarborLights.exe" "$c/Logs/wine.log" && break
    sleep 0.1
  done
  game_log=$(cat "$state/game.log" 2>/dev/null)
  expect "the game ran its frames" has_line "$game_log" "presented 600"
  expect "the game ran cleanly" has_line "$game_log" "validation errors=0"
  expect "the game went through the launcher" grep -qxF "argv $lib/common/Harbor Lights/HarborLights.exe" \
    "$c/Logs/launcher.log"
  expect "wine was asked to run the game" grep -qxF "argv $lib/common/Harbor Lights/HarborLights.exe" "$c/Logs/wine.log"
  run runtime-status
  expect_eq "Steam runs after play" "$PROTO" "@@RUNTIME|running"
  expect_eq "play log" "$(cat "$state/play.log")" $'400020\tdxmt\n400020\t-\n400010\td3dmetal'
  run play 400010 d3dmetal
  expect "same renderer keeps quiet" lacks_text "$OUT" "@@NOTICE"

  # wineserver -k of the Steam bottle ends everything running in it, the fake Steam included.
  OUT=$(cd "$c/MacOS" && child_env "$home" "$c/MacOS/Sikarugir" WSS-wineserverkill 2>&1)
  expect_eq "wineserverkill status" "$?" 0
  expect "wineserver -k ends the fake Steam" wait_for_runtime stopped

  printf 'STEAM_RUN_SECONDS=1\nDELAY_MS=0\n' >"$home/.davlo-standin/control"
  run launch
  expect "short-lived fake Steam runs" has_line "$OUT" "@@STATE|running"
  expect "fake Steam ends by itself" wait_for_runtime stopped
  control DELAY_MS=0

  # --- shortcut and autorun -----------------------------------------------------------------
  run create-shortcut 400040
  expect_eq "create-shortcut status" "$STATUS" 0
  expect "shortcut line" has_line "$OUT" "@@SHORTCUT|$home/Applications/Fennow Apps/달빛 항구.app"
  expect "shortcut launch script" test -x "$home/Applications/Fennow Apps/달빛 항구.app/Contents/MacOS/launch"
  run create-shortcut 999999
  expect_eq "create-shortcut of an unknown game" "$STATUS" 1

  run autorun-off
  expect_eq "autorun-off prints no protocol line" "$STATUS/$(grep -c '^@@' <<<"$OUT")" "0/0"
  expect "autorun-off recorded" grep -qE '^end [0-9]+ [0-9]+$' "$state/autorun-off.log"

  # --- the control file: games --------------------------------------------------------------
  control "GAME=77|Test Game|Folder X|dx12|framegen|icon|d" "GAME=bad/id|x|y" "GAME=78|Two|..|dx11" \
    "GAME=79|Three|Three||"
  run list-games
  expect_eq "GAME lines replace the list" "$(grep -c '^@@GAME64|' <<<"$OUT")" 2
  expect "GAME with DLSS" has_line "$OUT" "@@DLSS|77|framegen"
  expect "GAME without DLSS" lacks_text "$OUT" "@@DLSS|79"
  expect "GAME folder laid out on D:" test -f "$c/SharedSupport/prefix/dosdevices/d:/SteamLibrary/steamapps/common/Folder X/GameConfig.ini"
  expect "unsafe folder refused" test ! -e "$lib/common/Two"
  control GAMES=none
  run list-games
  expect_eq "GAMES=none" "$STATUS/$(grep -c '^@@GAME64|' <<<"$OUT")" "0/0"

  # --- a large library: a handful of processes, not several per game ----------------------
  # Every program the stand-in may start is counted on its way through PATH; the list is
  # checked against base64 and the folders against the games.
  local counted=$root/counted n games=()
  mkdir -p "$counted"
  for n in base64 mkdir tee cat flock sleep setsid realpath mv rm cp chmod ln date od sed awk grep tr; do
    printf '#!/bin/bash\nprintf "%%s\\n" %s >>"%s/log"\nexec /usr/bin/%s "$@"\n' "$n" "$counted" "$n" >"$counted/$n"
    chmod 755 "$counted/$n"
  done
  for ((n = 1; n <= 1000; n++)); do
    games+=("GAME=$((500000 + n))|Game $n 달빛 ü|Folder $n|dx11|dlss|icon|c")
  done
  # Lists the games with every program started counted in $counted/log.
  list_counted() {
    control "${games[@]}"
    : >"$counted/log"
    OUT=$(env -i HOME="$home" USER=tester PATH="$counted:/usr/bin:/bin" TMPDIR="$root" LANG=en_US.UTF-8 \
      LC_ALL=en_US.UTF-8 /bin/bash "$setup" list-games 2>&1)
    STATUS=$?
  }
  list_counted
  expect_eq "1000 games listed" "$STATUS/$(grep -c '^@@GAME64|' <<<"$OUT")" "0/1000"
  expect "1000 games start a handful of processes ($(wc -l <"$counted/log"))" test "$(wc -l <"$counted/log")" -le 10
  local line id name folder icon
  line=$(grep -m1 '^@@GAME64|500777|' <<<"$OUT")
  IFS='|' read -r _ id name folder icon <<<"$line"
  expect_eq "a large list's name decodes" "$(base64 -d <<<"$name")" "Game 777 달빛 ü"
  expect_eq "a large list's folder decodes" "$(base64 -d <<<"$folder")" "Folder 777"
  expect_eq "a large list's icon decodes" "$(base64 -d <<<"$icon")" "$state/icons/500777.png"
  expect "a large list's icon is there" cmp -s "$state/icons/500777.png" "$state/icons/500001.png"
  expect "a large list's folders are laid out" test -f "$lib/common/Folder 1000/Folder1000.exe"
  # Every kind of game folder: a Unity game's data folder is one more folder, not one more process.
  local kinds=(dx11 dx12 unity-dx11 unity-dx12 none)
  games=()
  for ((n = 1; n <= 1000; n++)); do
    games+=("GAME=$((600000 + n))|Kind $n|Kind $n|${kinds[n % 5]}||icon|c")
  done
  list_counted
  expect_eq "1000 games of every kind listed" "$STATUS/$(grep -c '^@@GAME64|' <<<"$OUT")" "0/1000"
  expect "1000 games of every kind start a handful of processes ($(wc -l <"$counted/log"))" \
    test "$(wc -l <"$counted/log")" -le 10
  expect "a Unity game's data folder is laid out" test -f "$lib/common/Kind 2/Kind2_Data/boot.config"
  expect "a Unity DX12 game's data folder says so" grep -q D3D12 "$lib/common/Kind 3/Kind3_Data/boot.config"
  for n in "" a ab abc abcd $'\x7f\xff\x80\x01' "*]['\"\\ \$x@" " tab	x" '$(x)'; do
    control "GAME=1|$n|F|dx11||icon|c"
    run list-games
    IFS='|' read -r _ id name folder icon <<<"$(grep -m1 '^@@GAME64|' <<<"$OUT")"
    expect_eq "base64 of [$n]" "$name" "$(printf '%s' "$n" | base64 -w0)"
  done
}

bottles_part() {
  # --- create-bottle ------------------------------------------------------------------------
  run create-bottle "My Games 2"
  expect_eq "create-bottle status" "$STATUS" 0
  b=$bottles/My\ Games\ 2.app/Contents
  expect "new bottle wine" test -x "$b/SharedSupport/wine/bin/wine"
  expect "new bottle launcher" cmp -s "$launcher_source" "$b/MacOS/Sikarugir"
  expect "new bottle name" has_text "$(plistutil -i "$b/Info.plist" -f xml -o -)" "<string>My Games 2</string>"
  expect "no partial bundle left" bash -c '! compgen -G "$1/.*partial*" >/dev/null' _ "$bottles"
  run create-bottle "My Games 2"
  expect_eq "existing bottle refused" "$STATUS" 1
  expect "existing bottle explained" has_text "$OUT" "@@ERROR|"
  for bad in ".hidden" "Games/Old" "Café" "$(printf 'x%.0s' {1..41})" "a;b" "semi|colon"; do
    run create-bottle "$bad"
    expect_eq "invalid name [$bad]" "$STATUS" 1
    expect "invalid name [$bad] explained" has_text "$OUT" "@@ERROR|"
    expect "invalid name [$bad] made nothing" test ! -e "$bottles/$bad.app"
  done
  run create-bottle "$(printf 'x%.0s' {1..40})"
  expect_eq "40-character name" "$STATUS" 0

  volume="$root/Volumes/Games/Fennow Bottles"
  EXTRA_ENV="FENNOW_BOTTLE_DIR=$volume" run create-bottle Work
  expect_eq "create-bottle on a volume" "$STATUS" 0
  expect_eq "link in the bottles folder" "$(readlink "$bottles/Work.app")" "$volume/Work.app"
  expect "bundle on the volume" test -x "$volume/Work.app/Contents/SharedSupport/wine/bin/wine"
  EXTRA_ENV="FENNOW_BOTTLE_DIR=relative/dir" run create-bottle Other
  expect_eq "relative bottle folder refused" "$STATUS" 1

  # --- the control file: failures -----------------------------------------------------------
  control "FAIL_COMMAND=check" "FAIL_STATUS=3" "FAIL_MESSAGE=disk full" "\$(touch $root/pwned)=1" \
    "HANG_COMMAND=\$(touch $root/pwned2)"
  run check
  expect_eq "FAIL_COMMAND" "$STATUS/$PROTO" "3/@@ERROR|disk full"
  expect "control file is never evaluated" test ! -e "$root/pwned" -a ! -e "$root/pwned2"

  # --- records ------------------------------------------------------------------------------
  control DELAY_MS=0
  UI_LANGUAGE=ko run create-bottle "Rec"
  calls=$(<"$state/calls.log")
  expect "call recorded" has_text "$calls" "argv create-bottle"$'\n'"argv Rec"
  expect "environment recorded" has_line "$calls" "env VANTREL_UI_LANGUAGE=ko"
  expect "exit status recorded" grep -qE '^exit [0-9]+ 3$' "$state/calls.log"

  # --- the launcher -------------------------------------------------------------------------
  b=$bottles/Rec.app/Contents
  cat >"$root/custom.plist" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>Nested</key>
	<dict><key>CLI Custom Commands</key><string>export NESTED=1</string></dict>
	<key>CLI Custom Commands</key>
	<string>export A=1; export B=x=y ;	cd /tmp; export C; Export D=1; export A=2; export E=\$(touch $root/pwned3); export  SP=1;export F=&lt;&amp;&gt;; export G=&#233;&#x1F600;; export DYLD_INSERT_LIBRARIES=/x/davlo_upscale.dylib</string>
	<key>Program Name and Path</key>
	<string>/Program Files/Game/game.exe</string>
</dict>
</plist>
EOF
  plistutil -i "$root/custom.plist" -f bin -o "$b/Info.plist" # the launcher reads binary lists too
  run_launcher() { # command... -> OUT, STATUS, WINE (the last wine record)
    { : >"$b/Logs/wine.log"; } 2>/dev/null
    OUT=$(cd "$b/MacOS" && child_env "$home" "$b/MacOS/Sikarugir" "$@" 2>&1)
    STATUS=$?
    WINE=$(cat "$b/Logs/wine.log" 2>/dev/null)
  }
  run_launcher WSS-regedit
  expect_eq "WSS-regedit status" "$STATUS" 0
  expect_eq "wine argv for WSS-regedit" "$(grep '^argv ' <<<"$WINE")" "argv regedit"
  expect "A takes the later value" has_line "$WINE" "env A=2"
  expect "a value keeps its =" has_line "$WINE" "env B=x=y"
  expect "entities decoded" has_line "$WINE" "env F=<&>"
  expect "character references decoded" has_line "$WINE" "env G=é😀"
  expect "\$(...) stays text" has_line "$WINE" "env E=\$(touch $root/pwned3)"
  expect "\$(...) never runs" test ! -e "$root/pwned3"
  expect "no C, D, SP or nested value" bash -c '! grep -qE "^env (C|D|SP| SP|NESTED)=" <<<"$1"' _ "$WINE"
  expect "DYLD_INSERT_LIBRARIES becomes LD_PRELOAD" has_line "$WINE" "env LD_PRELOAD=/x/davlo_upscale.dylib"
  expect "WINEPREFIX" has_line "$WINE" "env WINEPREFIX=$b/SharedSupport/prefix"
  expect "environment passed on" has_line "$WINE" "env VANTREL_UI_LANGUAGE=en"
  records=$(<"$b/Logs/launcher.log")
  expect "launcher records its argv" has_line "$records" "argv WSS-regedit"
  expect "launcher records the skipped name" has_line "$records" "skipped export  SP=1"

  mkdir -p "$b/drive_c/Game"
  touch "$b/drive_c/Game/setup.exe" "$b/drive_c/Game/run me.bat"
  run_launcher WSS-installer "$b/drive_c/Game/setup.exe"
  expect_eq "WSS-installer .exe" "$STATUS/$(grep -E '^(argv|cwd) ' <<<"$WINE" | tr '\n' '|')" \
    "0/argv $b/drive_c/Game/setup.exe|cwd $b/drive_c/Game|"
  # An installer that installs a program leaves it and its Start Menu shortcut behind.
  printf 'MZ\x00davlo-standin-installs=Note Pad\x00' >"$b/drive_c/Game/notepad-setup.exe"
  run_launcher WSS-installer "$b/drive_c/Game/notepad-setup.exe"
  expect_eq "installer status" "$STATUS" 0
  expect "installed program" test -f "$b/drive_c/Program Files/Note Pad/Note Pad.exe"
  shortcut="$b/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Note Pad.lnk"
  expect "Start Menu shortcut" test -f "$shortcut"
  expect "shortcut names its target" grep -qaF 'C:\Program Files\Note Pad\Note Pad.exe' "$shortcut"
  expect_eq "shortcut header" "$(od -An -tx1 -N4 "$shortcut" | tr -d ' ')" 4c000000
  printf 'MZ\x00davlo-standin-installs=.hidden\x00' >"$b/drive_c/Game/hidden-setup.exe"
  run_launcher WSS-installer "$b/drive_c/Game/hidden-setup.exe"
  expect "a name starting with a dot installs nothing" test ! -e "$b/drive_c/Program Files/.hidden"
  printf 'MZ\x00davlo-standin-installs=../../evil\x00' >"$b/drive_c/Game/evil-setup.exe"
  run_launcher WSS-installer "$b/drive_c/Game/evil-setup.exe"
  expect "a name with a slash installs nothing" test ! -e "$b/drive_c/evil" -a ! -e "$b/drive_c/Program Files/../../evil"
  run_launcher WSS-installer "$b/drive_c/Game/run me.bat"
  expect_eq "WSS-installer .bat" "$(grep '^argv ' <<<"$WINE" | tr '\n' '|')" \
    "argv start|argv /wait|argv /unix|argv $b/drive_c/Game/run me.bat|"
  run_launcher WSS-installer
  expect_eq "WSS-installer without a path" "$STATUS" 2
  run_launcher WSS-installer "$b/drive_c/Game/missing.exe"
  expect_eq "WSS-installer of a missing file" "$STATUS" 1
  for pair in WSS-cmd:"start cmd" WSS-explorer:explorer WSS-taskmgr:taskmgr WSS-uninstaller:uninstaller \
    WSS-winecfg:winecfg WSS-control:control WSS-wineboot:wineboot; do
    run_launcher "${pair%%:*}"
    expect_eq "${pair%%:*}" "$STATUS/$(grep '^argv ' <<<"$WINE" | cut -c6- | tr '\n' ' ')" "0/${pair#*:} "
  done
  run_launcher WSS-wineserverkill
  expect "WSS-wineserverkill runs wineserver" has_text "$WINE" "call wineserver "
  expect "wineserver -k" has_line "$WINE" "argv -k"
  run_launcher
  expect_eq "default program" "$(grep '^argv ' <<<"$WINE")" 'argv C:\Program Files\Game\game.exe'
  run_launcher WSS-bogus
  expect_eq "unknown command" "$STATUS" 2
  expect "unknown command explained" has_text "$OUT" "unknown command: WSS-bogus"

  # A bottle whose wine cannot run here: the launcher records what it would run.
  printf '\xcf\xfa\xed\xfe not for this machine' >"$b/SharedSupport/wine/bin/wine"
  : >"$b/Logs/launcher.log"
  run_launcher WSS-winecfg
  expect_eq "unrunnable wine still succeeds" "$STATUS" 0
  expect_eq "nothing ran" "$WINE" ""
  expect "would-run recorded" grep -qxF "would-run winecfg" "$b/Logs/launcher.log"
  run_launcher WSS-winetricks corefonts vcrun2019
  expect_eq "winetricks recorded" "$STATUS/$(grep '^would-run ' "$b/Logs/launcher.log" | tail -n3 | tr '\n' '|')" \
    "0/would-run -q|would-run corefonts|would-run vcrun2019|"
}

failures_part() {
  fresh=$root/fresh
  mkdir -p "$fresh/.davlo-standin"
  printf 'FAIL_PHASE=windows\nDELAY_MS=0\n' >"$fresh/.davlo-standin/control"
  run_in "$fresh" setup
  expect_eq "FAIL_PHASE status" "$STATUS" 1
  expect "FAIL_PHASE stops before the phase" lacks_line "$OUT" "@@PHASE|windows"
  run_in "$fresh" check
  expect_eq "failed setup leaves a partial state" "$PROTO" "@@STATE|partial"

  printf 'USER_ACTION_WAIT=120\nDELAY_MS=0\n' >"$fresh/.davlo-standin/control"
  out_file=$root/setup.out
  child_env "$fresh" /bin/bash "$setup" setup >"$out_file" 2>&1 &
  setup_pid=$!
  for _ in $(seq 300); do
    grep -q '^@@ACTION|steam_installer$' "$out_file" && break
    sleep 0.1
  done
  expect "setup waits for the user" grep -q '^@@ACTION|steam_installer$' "$out_file"
  expect "still waiting" kill -0 "$setup_pid"
  touch "$fresh/.davlo-standin/user-action-done"
  wait "$setup_pid"
  expect_eq "setup after the user's action" "$?/$(grep '^@@' "$out_file" | tail -n1)" "0/@@STATE|ready"
  expect "the user's flag is used up" test ! -e "$fresh/.davlo-standin/user-action-done"

  # A hang that ignores TERM: a signal to the group ends the sleeping child, not the script.
  printf 'HANG_COMMAND=list-games\nHANG_IGNORE_TERM=1\nHANG_SECONDS=20\n' >"$fresh/.davlo-standin/control"
  hang_out=$root/hang.out
  setsid env -i HOME="$fresh" PATH=/usr/bin:/bin /bin/bash "$setup" list-games >"$hang_out" 2>&1 &
  hang_pid=$!
  # Its line comes once TERM is ignored.
  for _ in $(seq 300); do
    grep -q 'working' "$hang_out" && break
    sleep 0.1
  done
  expect "hanging script says it works" grep -q 'working' "$hang_out"
  kill -TERM -- "-$hang_pid" 2>/dev/null
  sleep 0.3
  expect "hanging script ignores TERM" kill -0 "$hang_pid"
  kill -KILL -- "-$hang_pid" 2>/dev/null
  wait "$hang_pid" 2>/dev/null
  expect_eq "KILL ends the hang" "$(kill -0 "$hang_pid" 2>/dev/null && echo alive)" ""

  # The other way round: the script dies of a TERM to its group, its child lives on in it.
  printf 'HANG_COMMAND=list-games\nHANG_CHILD_IGNORES_TERM=1\nHANG_SECONDS=60\n' >"$fresh/.davlo-standin/control"
  setsid env -i HOME="$fresh" PATH=/usr/bin:/bin /bin/bash "$setup" list-games >"$hang_out" 2>&1 &
  hang_pid=$!
  for _ in $(seq 300); do
    pgrep -g "$hang_pid" -x sleep >/dev/null && break
    sleep 0.1
  done
  expect "the hang's child sleeps" pgrep -g "$hang_pid" -x sleep
  kill -TERM -- "-$hang_pid" 2>/dev/null
  wait "$hang_pid" 2>/dev/null
  expect "the child outlives its script" pgrep -g "$hang_pid" -x sleep
  kill -KILL -- "-$hang_pid" 2>/dev/null
  # A killed orphan may wait a while for its reaper: only live members count.
  group_lives() { ps -o stat= -g "$hang_pid" 2>/dev/null | grep -qv '^Z'; }
  for _ in $(seq 300); do
    group_lives || break
    sleep 0.1
  done
  expect_eq "KILL to the group ends the child" "$(group_lives && echo alive)" ""
}

case $part in
steam) steam_part ;;
bottles) bottles_part ;;
failures) failures_part ;;
all)
  steam_part
  bottles_part
  failures_part
  ;;
*)
  printf 'unknown part: %s\n' "$part" >&2
  exit 2
  ;;
esac

printf '%d checks, %d failures\n' "$checks" "$failures"
((failures == 0))
