#!/usr/bin/env bash
# Installs everything Quorvelle needs to build, play and test, from Debian's
# packages. Safe to run again: it installs only what is missing.
# With them the build can also be packaged for Debian (dpkg-dev brings
# dpkg-shlibdeps, which derives the package's dependencies):
#   cmake -S . -B build && cmake --build build -j && (cd build && cpack -G DEB)
#   sudo apt install ./build/quorvelle_*.deb
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libsdl1.2-dev libsdl-mixer1.2-dev
  libpng-dev libjpeg-dev libgif-dev
  libsdl-ttf2.0-dev libfontconfig-dev fonts-noto-cjk fonts-ipafont-gothic
  libsndfile1-dev libsamplerate0-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libswresample-dev
  libsqlite3-dev libssl-dev openssl sqlite3
  libsimdjson-dev libcurl4-openssl-dev zlib1g-dev
  libgtest-dev
  clang libclang-rt-14-dev
  xvfb xdotool zenity x11-apps libx11-dev libxtst-dev imagemagick python3 tesseract-ocr
  sox ffmpeg strace procps util-linux mount
  desktop-file-utils shared-mime-info xdg-utils groff man-db dpkg-dev file
  libglib2.0-bin librsvg2-bin
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
