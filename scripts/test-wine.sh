#!/usr/bin/env bash
# Runs our bottle code against Debian's real Wine (not part of CI: it installs Wine and a
# Windows cross-compiler, and takes a few minutes): the prefix made by wineboot, our registry
# reader and writer, a DLL override, a small Windows program started through the launcher
# stand-in, and its icon and a shortcut to it read by our readers. Prints each step; exits
# non-zero at the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

packages=(wine wine64 gcc-mingw-w64-x86-64 binutils-mingw-w64-x86-64 xvfb xauth)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake --preset ci >/dev/null
cmake --build --preset ci --target davlo_wine_check davlo_resources

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp tests/wine/hello.c tests/wine/hello.rc tests/bottles/fixtures/winbinary/foo.ico "$work/"
(cd "$work" && x86_64-w64-mingw32-windres hello.rc -O coff -o hello.res &&
  x86_64-w64-mingw32-gcc -Os -o hello.exe hello.c hello.res)

# A display of its own, so the program's window has somewhere to go.
export DAVLO_RESOURCE_DIR="$PWD/build/ci/resources"
if [ -n "${DISPLAY:-}" ]; then
  build/ci/tests/wine/davlo_wine_check "$work/hello.exe"
else
  xvfb-run -a build/ci/tests/wine/davlo_wine_check "$work/hello.exe"
fi
