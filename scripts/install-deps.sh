#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running Quorbel need, if any are missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config python3 binutils clang libclang-rt-14-dev clang-format clang-tidy
  libgtest-dev libgmock-dev libbenchmark-dev
  libcairo2-dev zlib1g-dev libjpeg62-turbo-dev liblzma-dev libpng-dev libgif-dev libpcre2-dev libfreetype-dev libfontconfig-dev
  fonts-dejavu-core libpugixml-dev haxe
  libglfw3-dev libx11-dev libgl-dev libegl-dev libegl1-mesa-dev libgl1-mesa-dri
  xvfb xauth xdotool x11-xserver-utils imagemagick x11-utils chromium
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
