#!/usr/bin/env bash
# Installs what Vorn needs to build and test on Debian (12 or later).
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-translations-l10n libgl-dev
  libasound2-dev libuemf-dev libfftw3-dev alsa-utils
  libgtest-dev libbenchmark-dev
  fonts-liberation2 fonts-urw-base35 libwmf-bin
  clang-14 libclang-rt-14-dev
  desktop-file-utils shared-mime-info xdg-utils
  xvfb openbox x11-utils xdotool
  libreoffice-draw-nogui
  cups cups-client cups-bsd printer-driver-cups-pdf poppler-utils
  python3-numpy python3-matplotlib
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi
