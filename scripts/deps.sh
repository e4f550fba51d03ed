#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the stand-ins need, and any packages
# named as arguments (scripts that need more, such as scripts/test-wine.sh). Idempotent.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ccache
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6
  libplist-dev libplist-utils
  libfreetype-dev libfontconfig-dev libxcb1-dev fonts-dejavu-core fonts-noto-cjk
  adwaita-icon-theme
  clang-14 libclang-rt-14-dev
  xvfb xauth x11-xserver-utils xdotool
  curl tar xz-utils procps psmisc python3 locales
  icoutils
  liblnk-utils
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The setup script and wine run with LANG/LC_ALL en_US.UTF-8: without that locale every bash
# they start warns on standard error, which lands in their output.
if ! locale -a 2>/dev/null | grep -qi '^en_US\.utf-\?8$'; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  dpkg-query -W -f='${Status}' locales 2>/dev/null | grep -q "install ok installed" ||
    { $sudo apt-get update -qq; DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq locales; }
  $sudo sed -i 's/^# *\(en_US\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^en_US.UTF-8 UTF-8' /etc/locale.gen || echo 'en_US.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  $sudo locale-gen >/dev/null
fi
