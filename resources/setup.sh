#!/bin/bash
# Stand-in for the Steam setup script. It speaks the application's command line and "@@"
# output lines, keeps its state under $HOME and builds real bottle layouts, so that the
# application runs end to end on a machine without the real script and tests drive a real
# process.
#
# Usage: setup.sh COMMAND [ARGUMENT...]
#   check                    one "@@STATE|" line
#   setup                    phases, progress and downloads; builds the Steam bottle
#   launch | stop            start or end the fake Steam of the Steam bottle
#   list-games               "@@GAME64|" and "@@DLSS|" lines; lays out the game folders
#   play ID [dxmt|d3dmetal]  starts the fake Steam when needed, records the game start and
#                            starts the game through the Steam bottle's launcher (as the
#                            stand-in game beside this script; its output goes to game.log)
#   create-shortcut ID       a shortcut bundle in ~/Applications/Fennow Apps
#   runtime-status           "@@RUNTIME|running" or "@@RUNTIME|stopped"
#   create-bottle NAME       a new bottle, in $FENNOW_BOTTLE_DIR (linked) when that is set
#   autorun-off              keeps Steam from starting with Windows (recorded only)
# An unknown command or a missing argument prints "@@ERROR|..." and exits 2.
#
# Control file: $HOME/.davlo-standin/control, lines KEY=VALUE. It is read line by line;
# only the keys below are taken, everything else (and "#" comments) is ignored. Numbers
# that do not parse fall back to the default. COMMAND below is one of the commands above.
#   DELAY_MS=N               pause in milliseconds after each step of every command
#                            (default 0, setup 120)
#   DELAY_MS_<CMD>=N         the same for one command; CMD is the command in upper case
#                            with "-" as "_" (DELAY_MS_LIST_GAMES). Wins over DELAY_MS.
#   FAIL_COMMAND=COMMAND     that command prints "@@ERROR|<FAIL_MESSAGE>" and exits with
#   FAIL_STATUS=N            FAIL_STATUS (default 1) before doing anything
#   FAIL_MESSAGE=TEXT        (default: a sentence naming the command)
#   FAIL_PHASE=NAME          setup fails the same way when it enters that phase, leaving a
#                            partial setup behind
#   HANG_COMMAND=COMMAND     that command prints one plain line and then hangs
#   HANG_PHASE=NAME          setup hangs when it enters that phase
#   HANG_SECONDS=N           how long a hang lasts before the command gives up with status
#                            1 (default 600)
#   HANG_IGNORE_TERM=1       a hanging command ignores SIGTERM (its sleeping child does not)
#   HANG_CHILD_IGNORES_TERM=1  the other way round: a hanging command takes SIGTERM, and the
#                            child it waits for ignores it
#   USER_ACTION_WAIT=N       setup prints "@@ACTION|steam_installer" in its steam phase and
#                            waits until the file $HOME/.davlo-standin/user-action-done
#                            exists (it is removed again) or N seconds have passed
#   STEAM_RUN_SECONDS=N      the fake Steam ends by itself after N seconds (default 180)
#   GAMES=none               no installed games (GAMES=builtin: the built-in list)
#   GAME=ID|NAME|FOLDER|API|DLSS|ICON|LIBRARY
#                            one installed game; any GAME line replaces the built-in list.
#                            API: dx11, dx12, none, unity-dx11 or unity-dx12 (the markers
#                            laid out in the game folder); DLSS: the level word, empty for no
#                            "@@DLSS|" line; ICON: "icon" for an icon file, else empty;
#                            LIBRARY: c (default, Steam's own library) or d (D:\SteamLibrary)
#
# Records, all under $HOME/Library/Application Support/Fennow/standin ("%", carriage
# returns and line feeds inside a value are written as "%25", "%0D" and "%0A"):
#   calls.log         per run: "call <pid> <command>", "argv <argument>" per argument,
#                     "env <NAME>=<value>" as received, "end <pid>"; at exit "exit <pid> <status>"
#                     (141 for a run ended by a write to a pipe without a reader)
#   autorun-off.log   "start <microseconds> <pid>" and "end <microseconds> <pid>" per run
#   play.log          "<id><TAB><renderer or ->" per game started
#   steam.pid         the fake Steam's process id while it runs; its output goes to steam.log
#   game.log          the output of the games started by play

escape() {
  local s=${1//%/%25}
  s=${s//$'\r'/%0D}
  REPLY=${s//$'\n'/%0A}
}

ko() { [[ ${VANTREL_UI_LANGUAGE-} == ko ]]; }

# Prints the English or the Korean text.
msg() {
  if ko; then printf '%s' "$2"; else printf '%s' "$1"; fi
}

error_line() { printf '@@ERROR|%s\n' "$1"; }

usage_error() {
  error_line "$1"
  exit 2
}

if [[ -z ${HOME-} || ${HOME:0:1} != / ]]; then
  error_line "HOME is not set."
  exit 1
fi

script_path=$0
[[ $script_path == /* ]] || script_path=$PWD/$script_path
script_dir=${script_path%/*}
launcher_source=$script_dir/stand-ins/sikarugir-launcher
wine_source=$script_dir/stand-ins/wine

bottles=$HOME/Applications/Sikarugir
steam_bottle=$bottles/Steam.app
steam_dir="$steam_bottle/Contents/drive_c/Program Files (x86)/Steam"
state=$HOME/Library/Application\ Support/Fennow/standin
control_dir=$HOME/.davlo-standin
command=${1-}
command_args=("${@:2}")

mkdir -p -- "$state" 2>/dev/null

append_locked() { # file text
  {
    flock 9
    printf '%s' "$2" >&9
  } 9>>"$1"
} 2>/dev/null

record_call() {
  local block entry
  escape "$command"
  block="call $$ $REPLY"$'\n'
  for entry in "$@"; do
    escape "$entry"
    block+="argv $REPLY"$'\n'
  done
  if mapfile -d '' envs 2>/dev/null </proc/$$/environ; then
    for entry in "${envs[@]}"; do
      escape "$entry"
      block+="env $REPLY"$'\n'
    done
  fi
  block+="end $$"$'\n'
  append_locked "$state/calls.log" "$block"
}

# shellcheck disable=SC2317 # called from the EXIT trap
record_exit() { append_locked "$state/calls.log" "exit $$ $1"$'\n'; }

record_call "$@"
trap 'record_exit $?' EXIT
# A write to a pipe nobody reads any more ends the run as before, but recorded as such (128 + 13):
# the EXIT trap alone would record the status of the command before the write.
trap 'trap - EXIT PIPE; record_exit 141; kill -PIPE $$' PIPE

# --- control file ---------------------------------------------------------------------

declare -A ctl=()
game_lines=()
commands=(check setup launch stop list-games play create-shortcut runtime-status create-bottle autorun-off)

read_control() {
  local line key value c known
  [[ -f $control_dir/control ]] || return 0
  while IFS= read -r line || [[ -n $line ]]; do
    line=${line%$'\r'}
    [[ $line == *=* && $line != \#* ]] || continue
    key=${line%%=*}
    value=${line#*=}
    known=0
    case $key in
    DELAY_MS | FAIL_COMMAND | FAIL_STATUS | FAIL_MESSAGE | FAIL_PHASE | HANG_COMMAND | HANG_PHASE | \
      HANG_SECONDS | HANG_IGNORE_TERM | HANG_CHILD_IGNORES_TERM | USER_ACTION_WAIT | STEAM_RUN_SECONDS | GAMES)
      known=1
      ;;
    GAME)
      game_lines+=("$value")
      continue
      ;;
    DELAY_MS_*)
      for c in "${commands[@]}"; do
        c=${c^^}
        [[ $key == "DELAY_MS_${c//-/_}" ]] && known=1
      done
      ;;
    esac
    if ((known)); then
      ctl[$key]=$value
    else
      printf 'setup.sh: ignoring control key %s\n' "$key" >&2
    fi
  done <"$control_dir/control"
}

# A whole number from the control file, or the default.
number() {
  local v=${ctl[$1]-}
  if [[ $v =~ ^[0-9]{1,9}$ ]]; then
    REPLY=$((10#$v))
  else
    REPLY=$2
  fi
}

read_control

delay_key=DELAY_MS_${command^^}
delay_key=${delay_key//-/_}
default_delay=0
[[ $command == setup ]] && default_delay=120
if [[ -n ${ctl[$delay_key]-} ]]; then
  number "$delay_key" "$default_delay"
else
  number DELAY_MS "$default_delay"
fi
delay_ms=$REPLY

nap_ms() {
  local ms=$1 frac
  ((ms > 0)) || return 0
  printf -v frac '%03d' $((ms % 1000))
  sleep "$((ms / 1000)).$frac"
}

step() { nap_ms "$delay_ms"; }

fail_now() {
  local status
  number FAIL_STATUS 1
  status=$REPLY
  ((status >= 1 && status <= 255)) || status=1
  error_line "${ctl[FAIL_MESSAGE]-$(msg "The stand-in was told to fail \"$1\"." "대역 스크립트가 \"$1\" 실패를 지시받았습니다.")}"
  exit "$status"
}

hang_now() {
  local secs end
  number HANG_SECONDS 600
  secs=$REPLY
  [[ ${ctl[HANG_IGNORE_TERM]-} == 1 ]] && trap '' TERM
  if [[ ${ctl[HANG_CHILD_IGNORES_TERM]-} == 1 ]]; then
    # An ignored signal stays ignored across exec; the script's own wait takes the TERM.
    (
      trap '' TERM
      exec sleep "$secs"
    ) &
    wait $!
    error_line "$(msg "The stand-in stopped waiting." "대역 스크립트가 기다리기를 멈췄습니다.")"
    exit 1
  fi
  end=$((SECONDS + secs))
  # The sleeping child takes the default TERM again, so a group signal still reaches it.
  while ((SECONDS < end)); do
    (
      trap - TERM
      exec sleep 1
    )
  done
  error_line "$(msg "The stand-in stopped waiting." "대역 스크립트가 기다리기를 멈췄습니다.")"
  exit 1
}

# --- helpers --------------------------------------------------------------------------

now_us() {
  local t=${EPOCHREALTIME/[.,]/}
  REPLY=$t
}

xml_escape() {
  local s=${1//&/&amp;}
  s=${s//</&lt;}
  s=${s//>/&gt;}
  REPLY=${s//\"/&quot;}
}

# Writes an XML property list of a flat dictionary: pairs of key and typed value, where the
# value is "s:TEXT", "i:NUMBER" or "b:true"/"b:false".
write_plist() {
  local file=$1 body="" key value
  shift
  while (($# >= 2)); do
    key=$1
    value=$2
    shift 2
    xml_escape "$key"
    body+=$'\t'"<key>$REPLY</key>"$'\n'
    case $value in
    s:*)
      xml_escape "${value#s:}"
      body+=$'\t'"<string>$REPLY</string>"$'\n'
      ;;
    i:*) body+=$'\t'"<integer>${value#i:}</integer>"$'\n' ;;
    b:true) body+=$'\t'"<true/>"$'\n' ;;
    b:false) body+=$'\t'"<false/>"$'\n' ;;
    esac
  done
  printf '%s\n' '<?xml version="1.0" encoding="UTF-8"?>' \
    '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">' \
    '<plist version="1.0">' '<dict>' >"$file" || return 1
  printf '%s' "$body" >>"$file" || return 1
  printf '%s\n' '</dict>' '</plist>' >>"$file"
}

new_uuid() {
  local u
  read -r u 2>/dev/null </proc/sys/kernel/random/uuid || u=00000000-0000-0000-0000-000000000000
  REPLY=${u^^}
}

# A small stand-in Windows executable: the DOS header and the given names as NUL-ended text,
# the way import tables name their DLLs.
write_exe() {
  local file=$1 name
  shift
  {
    printf 'MZ\x90\x00\x03\x00\x00\x00\x04\x00\x00\x00\xff\xff\x00\x00'
    printf 'This program cannot be run in DOS mode.\r\n\x00'
    printf 'KERNEL32.dll\x00USER32.dll\x00'
    for name in "$@"; do printf '%s\x00' "$name"; done
  } >"$file"
}

registry_files() {
  local prefix=$1
  printf '%s\n' 'WINE REGISTRY Version 2' ';; All keys relative to \\Machine' '' '#arch=win64' '' \
    '[Software\\Microsoft\\Windows NT\\CurrentVersion] 1700000000' '#time=1da00000000000' \
    '"CurrentBuild"="19045"' '"CurrentBuildNumber"="19045"' '"CurrentVersion"="6.3"' \
    '"ProductName"="Windows 10 Pro"' '' >"$prefix/system.reg"
  printf '%s\n' 'WINE REGISTRY Version 2' ';; All keys relative to \\User\\S-1-5-21-0-0-0-1000' '' \
    '#arch=win64' '' '[Software\\Wine\\DllOverrides] 1700000000' '#time=1da00000000000' \
    '"winemenubuilder.exe"=""' '' >"$prefix/user.reg"
  printf '%s\n' 'WINE REGISTRY Version 2' ';; All keys relative to \\User\\DefUser' '' \
    '#arch=win64' '' >"$prefix/userdef.reg"
}

# Builds a complete bottle bundle at the given path (which must not exist yet).
make_bottle() {
  local bundle=$1 name=$2 program=$3 c=$1/Contents user=${USER:-user}
  [[ $user == */* || $user == . || $user == .. ]] && user=user
  [[ -x $launcher_source && -f $wine_source ]] || {
    error_line "$(msg "The wrapper launcher stand-in is missing beside setup.sh." "setup.sh 옆에 래퍼 런처 대역이 없습니다.")"
    return 1
  }
  mkdir -p -- "$c/MacOS" "$c/Resources" "$c/Frameworks" "$c/SharedSupport/wine/bin" \
    "$c/SharedSupport/wine/lib" "$c/SharedSupport/prefix/dosdevices" \
    "$c/drive_c/Program Files/Common Files" "$c/drive_c/Program Files (x86)" \
    "$c/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs" \
    "$c/drive_c/users/$user/Documents" "$c/drive_c/windows/system32" || return 1
  cp -- "$launcher_source" "$c/MacOS/Sikarugir" &&
    cp -- "$wine_source" "$c/SharedSupport/wine/bin/wine" &&
    cp -- "$wine_source" "$c/SharedSupport/wine/bin/wineserver" &&
    chmod 755 "$c/MacOS/Sikarugir" "$c/SharedSupport/wine/bin/wine" "$c/SharedSupport/wine/bin/wineserver" ||
    return 1
  ln -s ../../../drive_c "$c/SharedSupport/prefix/dosdevices/c:" &&
    ln -s / "$c/SharedSupport/prefix/dosdevices/z:" &&
    ln -s ../../drive_c "$c/SharedSupport/prefix/drive_c" || return 1
  registry_files "$c/SharedSupport/prefix" || return 1
  new_uuid
  write_plist "$c/Info.plist" \
    CFBundleDevelopmentRegion s:en \
    CFBundleExecutable s:Sikarugir \
    CFBundleIdentifier "s:local.vantrel.bottle.$REPLY" \
    CFBundleName "s:$name" \
    CFBundlePackageType s:APPL \
    CFBundleShortVersionString s:1.0 \
    "CLI Custom Commands" s: \
    D3DMETAL i:1 \
    DXMT i:0 \
    DXVK i:0 \
    "Program Name and Path" "s:$program" \
    WINEESYNC i:0 \
    WINEMSYNC i:0 || return 1
  printf 'setup.sh stand-in\n' >"$c/.vantrelsetup-owner"
}

# Builds the bundle under a hidden name beside its place, then moves it in, so that a half
# built bottle never stands under the real name.
make_bottle_at() {
  local bundle=$1 name=$2 program=$3 partial
  partial=${bundle%/*}/.${bundle##*/}.partial-$$
  rm -rf -- "$partial"
  if ! make_bottle "$partial" "$name" "$program"; then
    rm -rf -- "$partial"
    return 1
  fi
  if [[ -e $bundle || -L $bundle ]] || ! mv -T -- "$partial" "$bundle"; then
    rm -rf -- "$partial"
    return 1
  fi
}

steam_installed() {
  [[ -x $steam_bottle/Contents/SharedSupport/wine/bin/wine && -f $steam_dir/steam.exe &&
    ! -e $state/setup-incomplete ]]
}

# Sets REPLY to the fake Steam's process id when it runs.
steam_pid() {
  local pid parts
  read -r pid 2>/dev/null <"$state/steam.pid" || return 1
  [[ $pid =~ ^[0-9]+$ ]] || return 1
  mapfile -d '' parts 2>/dev/null </proc/"$pid"/cmdline || return 1
  # A pid file left behind may name a process that reused the id.
  [[ "${parts[*]}" == *davlo-fake-steam* ]] || return 1
  REPLY=$pid
}

fake_steam_body() {
  cat <<'EOF'
#!/bin/bash
# davlo-fake-steam: stands in for Windows Steam running in the Steam bottle. Its command line
# names the bottle's wine, as the real Steam's processes do. It ends on TERM and by itself
# after FAKE_STEAM_SECONDS.
pidfiles=("$FAKE_STEAM_PIDFILE" "$FAKE_STEAM_PREFIX_PIDFILE")
sleeper=""
finish() {
  local f pid
  [[ -n $sleeper ]] && kill "$sleeper" 2>/dev/null
  for f in "${pidfiles[@]}"; do
    if read -r pid 2>/dev/null <"$f" && [[ $pid == "$$" ]]; then rm -f -- "$f"; fi
  done
  echo "fake Steam $$ ends"
  exit 0
}
trap finish TERM INT HUP
for f in "${pidfiles[@]}"; do printf '%s\n' "$$" >"$f"; done
echo "fake Steam $$ runs: $*"
end=$((SECONDS + FAKE_STEAM_SECONDS))
while ((SECONDS < end)); do
  sleep 1 &
  sleeper=$!
  wait "$sleeper"
done
finish
EOF
}

start_fake_steam() {
  local fake=$state/davlo-fake-steam secs fd i
  number STEAM_RUN_SECONDS 180
  secs=$REPLY
  # Replaced, not rewritten in place: bash reads a running script as it goes.
  fake_steam_body >"$fake.new" && mv -f -- "$fake.new" "$fake" || return 1
  rm -f -- "$state/steam.pid"
  (
    # Nothing of the caller's pipes may stay open in the fake Steam, or the task that
    # launched it would not see its output end.
    for fd in /proc/self/fd/*; do
      fd=${fd##*/}
      ((fd > 2)) && exec {fd}>&-
    done
    export FAKE_STEAM_SECONDS=$secs FAKE_STEAM_PIDFILE=$state/steam.pid
    export FAKE_STEAM_PREFIX_PIDFILE=$steam_bottle/Contents/SharedSupport/prefix/.standin-steam.pid
    exec setsid -f /bin/bash "$fake" "$steam_bottle/Contents/SharedSupport/wine/bin/wine" \
      'C:\Program Files (x86)\Steam\steam.exe' -silent </dev/null >>"$state/steam.log" 2>&1
  ) 2>/dev/null
  # Up to 30 s: a busy machine may take seconds to start a process.
  for ((i = 0; i < 600; i++)); do
    steam_pid && return 0
    sleep 0.05
  done
  return 1
}

# Starts the game as Steam does, through the Steam bottle's launcher, so that the bottle's
# settings ("CLI Custom Commands": the upscaler library, the bench folder) reach it. The stand-in
# wine runs the stand-in game beside this script in its place. Detached, like Steam's games; its
# output goes to game.log.
start_game() {
  local exe fd game=$script_dir/stand-ins/davlo_testgame
  game_exe "$1"
  exe=$REPLY
  [[ -f $exe && -x $game && -x $steam_bottle/Contents/MacOS/Sikarugir ]] || return 0
  (
    for fd in /proc/self/fd/*; do
      fd=${fd##*/}
      ((fd > 2)) && exec {fd}>&-
    done
    export DAVLO_STANDIN_GAME=$game
    exec setsid -f "$steam_bottle/Contents/MacOS/Sikarugir" WSS-installer "$exe" </dev/null \
      >>"$state/game.log" 2>&1
  ) 2>/dev/null
}

# True while the process exists and has not exited; an exited process may wait a while as
# a zombie until init collects it.
alive() {
  local stat
  read -r stat 2>/dev/null </proc/"$1"/stat || return 1
  stat=${stat##*) }
  [[ ${stat:0:1} != Z ]]
}

stop_fake_steam() {
  local pid i
  steam_pid || return 0
  pid=$REPLY
  kill -TERM "$pid" 2>/dev/null
  for ((i = 0; i < 30; i++)); do
    alive "$pid" || break
    sleep 0.1
  done
  alive "$pid" && kill -KILL "$pid" 2>/dev/null
  rm -f -- "$state/steam.pid" "$steam_bottle/Contents/SharedSupport/prefix/.standin-steam.pid"
}

# --- games ----------------------------------------------------------------------------

g_id=() g_name=() g_dir=() g_api=() g_dlss=() g_icon=() g_lib=()

add_game() {
  g_id+=("$1") g_name+=("$2") g_dir+=("$3") g_api+=("$4") g_dlss+=("$5") g_icon+=("$6") g_lib+=("$7")
}

load_games() {
  local line f
  if ((${#game_lines[@]} == 0)); then
    [[ ${ctl[GAMES]-} == none ]] && return 0
    add_game 400010 "Harbor Lights" "Harbor Lights" dx11 dlss icon c
    add_game 400020 "Iron Meridian" IronMeridian dx12 framegen "" c
    add_game 400030 "Quiet Garden" QuietGarden none none "" c
    add_game 400040 "달빛 항구" MoonHarbor unity-dx11 "" "" d
    return 0
  fi
  for line in "${game_lines[@]}"; do
    IFS='|' read -r -a f <<<"$line"
    # The folder name becomes a path inside the bottle: one plain component only.
    if [[ ! ${f[0]-} =~ ^[A-Za-z0-9_-]{1,32}$ || -z ${f[2]-} || ${f[2]} == */* ||
      ${f[2]} == . || ${f[2]} == .. ]]; then
      printf 'setup.sh: ignoring GAME line %s\n' "$line" >&2
      continue
    fi
    case ${f[3]-} in dx11 | dx12 | unity-dx11 | unity-dx12) ;; *) f[3]=none ;; esac
    [[ ${f[4]-} =~ ^[A-Za-z0-9_-]*$ ]] || f[4]=""
    [[ ${f[5]-} == icon ]] || f[5]=""
    [[ ${f[6]-} == d ]] || f[6]=c
    add_game "${f[0]}" "${f[1]-}" "${f[2]}" "${f[3]}" "${f[4]-}" "${f[5]}" "${f[6]}"
  done
}

# Sets REPLY to the index of the game with this id.
find_game() {
  local i
  for i in "${!g_id[@]}"; do
    if [[ ${g_id[$i]} == "$1" ]]; then
      REPLY=$i
      return 0
    fi
  done
  return 1
}

icon_png() {
  base64 -d <<'EOF'
iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAIAAAD8GO2jAAAAZklEQVR42u3WOQ7AIBBDUR+FkoKSg+eG0CLWKDKWCCNR
/9cxhg9x68MFQHrc/H0Hluk3DCj1iQFWfWSAWO8a4NZbA/R6ZQgBYr00DDDAgH8B5392inuguGiKm6xYFYpdpFh2Z4zfDPFU
KjN+LcTpAAAAAElFTkSuQmCC
EOF
}

lib_c=$steam_dir/steamapps
lib_d=$state/drive_d/SteamLibrary/steamapps

# Sets REPLY to the path of the executable of the game at this index.
game_exe() {
  local i=$1 dir exe
  if [[ ${g_lib[$i]} == d ]]; then dir=$lib_d/common/${g_dir[$i]}; else dir=$lib_c/common/${g_dir[$i]}; fi
  exe=${g_dir[$i]//[^A-Za-z0-9]/}
  REPLY=$dir/${exe:-Game}.exe
}

# Lays out each game's folder with the DirectX markers of its kind, and Steam's list of
# library folders, in the Steam bottle.
lay_out_games() {
  local c=$steam_bottle/Contents i exe dirs=() icons=()
  mkdir -p -- "$lib_c/common" "$lib_d/common" || return 1
  ln -sfn -- "$state/drive_d" "$c/SharedSupport/prefix/dosdevices/d:" || return 1
  {
    printf '"libraryfolders"\n{\n'
    printf '\t"0"\n\t{\n\t\t"path"\t\t"C:\\\\Program Files (x86)\\\\Steam"\n\t\t"label"\t\t""\n\t\t"apps"\n\t\t{\n'
    for i in "${!g_id[@]}"; do
      [[ ${g_lib[$i]} == c ]] && printf '\t\t\t"%s"\t\t"1048576"\n' "${g_id[$i]}"
    done
    printf '\t\t}\n\t}\n'
    printf '\t"1"\n\t{\n\t\t"path"\t\t"D:\\\\SteamLibrary"\n\t\t"label"\t\t""\n\t\t"apps"\n\t\t{\n'
    for i in "${!g_id[@]}"; do
      [[ ${g_lib[$i]} == d ]] && printf '\t\t\t"%s"\t\t"1048576"\n' "${g_id[$i]}"
    done
    printf '\t\t}\n\t}\n}\n'
  } >"$lib_c/libraryfolders.vdf" || return 1
  # One process for all the folders (a Unity game's data folder too) and one for all the icons:
  # a process per game costs a busy machine seconds per hundred games.
  for i in "${!g_id[@]}"; do
    game_exe "$i"
    dirs+=("${REPLY%/*}")
    [[ ${g_api[$i]} == unity-* ]] && dirs+=("${REPLY%.exe}_Data")
    [[ ${g_icon[$i]} == icon ]] && icons+=("$state/icons/${g_id[$i]}.png")
  done
  ((${#dirs[@]} == 0)) || mkdir -p -- "${dirs[@]}" || return 1
  if ((${#icons[@]})); then
    mkdir -p -- "$state/icons" && icon_png | tee -- "${icons[@]}" >/dev/null || return 1
  fi
  for i in "${!g_id[@]}"; do
    game_exe "$i"
    exe=$REPLY
    local dir=${exe%/*}
    case ${g_api[$i]} in
    dx11) write_exe "$exe" d3d11.dll dxgi.dll ;;
    dx12)
      write_exe "$exe" D3D12.dll dxgi.dll
      printf '[/Script/Engine.RendererSettings]\r\nTargetPlatform = DirectX12\r\n' >"$dir/GameConfig.ini"
      ;;
    unity-dx11 | unity-dx12)
      write_exe "$exe" UnityPlayer.dll
      if [[ ${g_api[$i]} == unity-dx12 ]]; then
        printf 'gfx-enable-gfx-jobs=1\ngfx-device-type=D3D12\n' >"${exe%.exe}_Data/boot.config"
      else
        printf 'gfx-enable-gfx-jobs=1\nwait-for-native-debugger=0\n' >"${exe%.exe}_Data/boot.config"
      fi
      ;;
    *)
      write_exe "$exe" OPENGL32.dll
      printf 'Thanks for playing.\n' >"$dir/readme.txt"
      ;;
    esac
  done
}

# Base64 in the shell itself: a process per field made a list of a thousand games take minutes.
b64_alphabet=ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/
declare -A b64_byte=()
b64_table() {
  local LC_ALL=C i hex c
  for ((i = 1; i < 256; i++)); do
    printf -v hex '%x' "$i"
    printf -v c "\\x$hex"
    b64_byte[$c]=$i
  done
}

b64() {
  local LC_ALL=C s=$1 out="" i n a b c v
  ((${#b64_byte[@]})) || b64_table
  n=${#s}
  for ((i = 0; i < n; i += 3)); do
    a=${b64_byte[${s:i:1}]} b=0 c=0
    ((i + 1 < n)) && b=${b64_byte[${s:i+1:1}]}
    ((i + 2 < n)) && c=${b64_byte[${s:i+2:1}]}
    v=$((a << 16 | b << 8 | c))
    out+=${b64_alphabet:v >> 18 & 63:1}${b64_alphabet:v >> 12 & 63:1}
    if ((i + 1 < n)); then out+=${b64_alphabet:v >> 6 & 63:1}; else out+="="; fi
    if ((i + 2 < n)); then out+=${b64_alphabet:v & 63:1}; else out+="="; fi
  done
  REPLY=$out
}

# Splits $1 after its last whole group of three bytes: REPLY is that head, base64-encoded once
# for every text that begins with it, and b64_rest is the rest.
b64_head() {
  local LC_ALL=C cut
  cut=$((${#1} / 3 * 3))
  b64_rest=${1:cut}
  b64 "${1:0:cut}"
}

# --- commands -------------------------------------------------------------------------

cmd_check() {
  step
  if [[ -e $steam_bottle || -L $steam_bottle ]]; then
    if steam_installed; then
      if steam_pid; then echo "@@STATE|running"; else echo "@@STATE|ready"; fi
    else
      echo "@@STATE|partial"
    fi
  elif [[ -e $state/setup-incomplete ]]; then
    echo "@@STATE|partial"
  else
    echo "@@STATE|not_installed"
  fi
}

phase() {
  [[ ${ctl[FAIL_PHASE]-} == "$1" ]] && fail_now "setup ($1)"
  echo "@@PHASE|$1"
  [[ ${ctl[HANG_PHASE]-} == "$1" ]] && hang_now
  step
}

progress() {
  echo "@@PROGRESS|$1"
  step
}

download() { # label total steps from to
  local label=$1 total=$2 n=$3 from=$4 to=$5 k
  for ((k = 0; k <= n; k++)); do
    echo "@@DOWNLOAD|$label|$((total * k / n))|$total"
    echo "@@PROGRESS|$((from + (to - from) * k / n))"
    step
  done
}

wait_for_user() {
  local secs end flag=$control_dir/user-action-done
  number USER_ACTION_WAIT -1
  secs=$REPLY
  ((secs >= 0)) || return 0
  echo "@@ACTION|steam_installer"
  end=$((SECONDS + secs))
  while [[ ! -e $flag ]] && ((SECONDS < end)); do sleep 0.1; done
  rm -f -- "$flag"
}

cmd_setup() {
  : >"$state/setup-incomplete" || {
    error_line "$(msg "Cannot write the setup state." "설치 상태를 기록할 수 없습니다.")"
    exit 1
  }
  phase checking
  msg "Checking this computer…" "이 컴퓨터를 확인하는 중…"
  echo
  progress 2
  phase rosetta
  progress 5
  phase downloading
  download "Wine 10" 183500800 6 5 35
  phase wrapper
  mkdir -p -- "$bottles" || {
    error_line "$(msg "Cannot create the bottles folder." "보틀 폴더를 만들 수 없습니다.")"
    exit 1
  }
  if [[ -L $steam_bottle && ! -e $steam_bottle ]]; then
    error_line "$(msg "The Steam bottle points to a folder that is gone." "Steam 보틀이 없는 폴더를 가리킵니다.")"
    exit 1
  fi
  if [[ ! -e $steam_bottle ]]; then
    make_bottle_at "$steam_bottle" Steam "/Program Files (x86)/Steam/steam.exe" || {
      error_line "$(msg "Could not build the Steam bottle." "Steam 보틀을 만들 수 없습니다.")"
      exit 1
    }
  fi
  progress 40
  phase windows
  msg "Preparing Windows…" "Windows를 준비하는 중…"
  echo
  progress 55
  phase steam
  download "Steam" 2359296 3 55 70
  wait_for_user
  if ! mkdir -p -- "$steam_dir/steamapps/common" || ! write_exe "$steam_dir/steam.exe" d3d9.dll; then
    error_line "$(msg "Could not install Steam." "Steam을 설치할 수 없습니다.")"
    exit 1
  fi
  progress 80
  phase configuring
  load_games
  lay_out_games
  progress 95
  rm -f -- "$state/setup-incomplete"
  phase ready
  echo "@@PROGRESS|100"
  echo "@@STATE|ready"
}

need_steam() {
  steam_installed && return 0
  error_line "$(msg "Steam is not set up yet." "Steam이 아직 설치되지 않았습니다.")"
  exit 1
}

cmd_launch() {
  need_steam
  if steam_pid; then
    echo "@@STATE|running"
    return 0
  fi
  phase launching
  if ! start_fake_steam; then
    error_line "$(msg "Steam did not start." "Steam이 시작되지 않았습니다.")"
    exit 1
  fi
  rm -f -- "$state/steam-renderer"
  echo "@@STATE|running"
  echo "@@MESSAGE|$(msg "Steam is running." "Steam이 실행 중입니다.")"
}

cmd_stop() {
  echo "@@PHASE|stopping"
  step
  stop_fake_steam
  steam_installed && echo "@@STATE|ready"
  return 0
}

cmd_list_games() {
  local i
  need_steam
  load_games
  step
  lay_out_games || {
    error_line "$(msg "Could not read the Steam library." "Steam 라이브러리를 읽을 수 없습니다.")"
    exit 1
  }
  local icons_head
  b64_head "$state/icons/"
  icons_head=$REPLY
  for i in "${!g_id[@]}"; do
    local name folder icon=""
    b64 "${g_name[$i]}"
    name=$REPLY
    b64 "${g_dir[$i]}"
    folder=$REPLY
    if [[ ${g_icon[$i]} == icon ]]; then
      b64 "$b64_rest${g_id[$i]}.png"
      icon=$icons_head$REPLY
    fi
    echo "@@GAME64|${g_id[$i]}|$name|$folder|$icon"
    [[ -n ${g_dlss[$i]} ]] && echo "@@DLSS|${g_id[$i]}|${g_dlss[$i]}"
    step
  done
  return 0
}

# Sets REPLY to the index of the installed game with this id, or ends the command.
require_game() {
  local id=$1
  need_steam
  load_games
  find_game "$id" || {
    error_line "$(msg "No installed game has the id $id." "ID가 $id인 설치된 게임이 없습니다.")"
    exit 1
  }
}

cmd_play() {
  local id=$1 renderer=${2-} current="" game
  case $renderer in "" | dxmt | d3dmetal) ;; *) usage_error "Unknown renderer: $renderer" ;; esac
  require_game "$id"
  game=$REPLY
  step
  if steam_pid; then
    read -r current 2>/dev/null <"$state/steam-renderer"
    # The renderer belongs to the running Steam; another one takes effect at its next start.
    [[ -n $renderer && $renderer != "$current" ]] && echo "@@NOTICE|renderer_kept|$id"
  else
    if ! start_fake_steam; then
      error_line "$(msg "Steam did not start." "Steam이 시작되지 않았습니다.")"
      exit 1
    fi
    printf '%s\n' "$renderer" >"$state/steam-renderer"
  fi
  append_locked "$state/play.log" "$id"$'\t'"${renderer:--}"$'\n'
  start_game "$game"
  echo "Starting ${g_name[$game]} ($id) with ${renderer:-the default renderer}"
}

cmd_create_shortcut() {
  local id=$1 i name file bundle quoted_script quoted_id
  require_game "$id"
  i=$REPLY
  step
  name=${g_name[$i]}
  file=${name//[\/:]/-}
  file=${file//[$'\001'-$'\037']/-}
  [[ -n $file && $file != .* ]] || file="Game $id"
  bundle="$HOME/Applications/Fennow Apps/$file.app"
  quoted_script="'${script_path//\'/\'\\\'\'}'"
  quoted_id="'${id//\'/\'\\\'\'}'"
  rm -rf -- "$bundle"
  if ! mkdir -p -- "$bundle/Contents/MacOS" ||
    ! printf '#!/bin/bash\nexec /bin/bash %s play %s >/dev/null 2>&1\n' "$quoted_script" "$quoted_id" \
      >"$bundle/Contents/MacOS/launch" ||
    ! chmod 755 "$bundle/Contents/MacOS/launch" ||
    ! write_plist "$bundle/Contents/Info.plist" CFBundleExecutable s:launch \
      CFBundleIdentifier "s:local.fennow.steam.$id" CFBundleName "s:$name" \
      CFBundlePackageType s:APPL LSUIElement b:true \
      LSApplicationCategoryType s:public.app-category.games; then
    error_line "$(msg "Could not create the shortcut." "바로가기를 만들 수 없습니다.")"
    exit 1
  fi
  echo "@@SHORTCUT|$bundle"
}

cmd_runtime_status() {
  step
  if steam_pid; then echo "@@RUNTIME|running"; else echo "@@RUNTIME|stopped"; fi
}

valid_bottle_name() {
  local name=$1
  ((${#name} >= 1 && ${#name} <= 40)) || return 1
  [[ $name != .* ]] || return 1
  # Listed out, not as ranges, so that no locale widens them.
  [[ $name != *[!ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789\ _.-]* ]]
}

cmd_create_bottle() {
  local name=$1 dir link bundle
  if ! valid_bottle_name "$name"; then
    error_line "$(msg "\"$name\" is not a valid bottle name." "\"$name\"은(는) 올바른 보틀 이름이 아닙니다.")"
    exit 1
  fi
  step
  link=$bottles/$name.app
  dir=$bottles
  if [[ -n ${FENNOW_BOTTLE_DIR-} ]]; then
    if [[ $FENNOW_BOTTLE_DIR != /* ]]; then
      error_line "$(msg "The bottle folder must be an absolute path." "보틀 폴더는 절대 경로여야 합니다.")"
      exit 1
    fi
    dir=${FENNOW_BOTTLE_DIR%/}
    [[ -n $dir ]] || dir=/
  fi
  bundle=$dir/$name.app
  if [[ -e $link || -L $link || -e $bundle || -L $bundle ]]; then
    error_line "$(msg "A bottle named $name already exists." "이름이 $name인 보틀이 이미 있습니다.")"
    exit 1
  fi
  if ! mkdir -p -- "$bottles" "$dir"; then
    error_line "$(msg "Cannot create the folder $dir." "$dir 폴더를 만들 수 없습니다.")"
    exit 1
  fi
  msg "Creating $name…" "$name 만드는 중…"
  echo
  if ! make_bottle_at "$bundle" "$name" ""; then
    error_line "$(msg "Could not build the bottle $name." "$name 보틀을 만들 수 없습니다.")"
    exit 1
  fi
  step
  # A bottle kept elsewhere is listed through a link in the bottles folder.
  if [[ $(realpath -m -- "$dir") != "$(realpath -m -- "$bottles")" ]]; then
    if ! ln -s -- "$bundle" "$link"; then
      rm -rf -- "$bundle"
      error_line "$(msg "Could not link the bottle $name." "$name 보틀을 연결할 수 없습니다.")"
      exit 1
    fi
  fi
  echo "@@MESSAGE|$(msg "Created $name." "$name 보틀을 만들었습니다.")"
}

cmd_autorun_off() {
  now_us
  append_locked "$state/autorun-off.log" "start $REPLY $$"$'\n'
  step
  now_us
  append_locked "$state/autorun-off.log" "end $REPLY $$"$'\n'
}

# --- dispatch -------------------------------------------------------------------------

case $command in
check | setup | launch | stop | list-games | runtime-status | autorun-off) ;;
play | create-shortcut)
  [[ -n ${command_args[0]-} ]] || usage_error "$command needs a Steam app id."
  ;;
create-bottle)
  [[ -n ${command_args[0]-} ]] || usage_error "create-bottle needs a bottle name."
  ;;
"") usage_error "No command given." ;;
*) usage_error "Unknown command: $command" ;;
esac

[[ ${ctl[FAIL_COMMAND]-} == "$command" ]] && fail_now "$command"
if [[ ${ctl[HANG_COMMAND]-} == "$command" ]]; then
  # Before the line: whoever has seen it knows that TERM is ignored already.
  [[ ${ctl[HANG_IGNORE_TERM]-} == 1 ]] && trap '' TERM
  echo "$command: working…"
  hang_now
fi

case $command in
check) cmd_check ;;
setup) cmd_setup ;;
launch) cmd_launch ;;
stop) cmd_stop ;;
list-games) cmd_list_games ;;
play) cmd_play "${command_args[@]}" ;;
create-shortcut) cmd_create_shortcut "${command_args[0]}" ;;
runtime-status) cmd_runtime_status ;;
create-bottle) cmd_create_bottle "${command_args[0]}" ;;
autorun-off) cmd_autorun_off ;;
esac
exit 0
