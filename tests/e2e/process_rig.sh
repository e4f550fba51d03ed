# Shared by the tests that run the built application as a process; sourced, not run.
# Sets `netns` (a network namespace of its own, so no update check reaches an outside host; the
# test is skipped where none can be made), `home` (a temporary home) and `run` (a private runtime
# folder in it: one instance runs per runtime folder).

netns=(unshare -n)
[ "$(id -u)" -eq 0 ] || netns=(unshare -rn)
if ! "${netns[@]}" true 2>/dev/null; then
  echo "SKIP: no network namespace can be made here"
  exit 77
fi

home=$(mktemp -d)
run=$home/run
mkdir -m 700 "$run"

# Anything the application left running in this home (the stand-ins' children), then the home.
remove_home() {
  for p in $(pgrep -U "$(id -u)" -f -- "$home" 2>/dev/null); do kill -KILL "$p" 2>/dev/null; done
  rm -rf -- "$home"
}

wait_for() { # seconds, condition...
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}
