#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need, only those missing.
# `scripts/setup.sh fuzz` also installs clang and its libFuzzer runtime (for make fuzz).
set -euo pipefail
packages=(
  g++ gcc binutils cmake ninja-build pkg-config make clang-format
  libsdl2-dev libsdl2-ttf-dev fonts-dejavu-core
  libpng-dev libcli11-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev libswscale-dev
  libavcodec-dev libavformat-dev libavfilter-dev
  xvfb x11-apps x11-utils xdotool imagemagick
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
  gstreamer1.0-plugins-base gstreamer1.0-plugins-base-apps gstreamer1.0-plugins-good
  desktop-file-utils shared-mime-info appstream libglib2.0-bin xdg-utils lintian man-db dpkg-dev fakeroot
)
if [ "${1:-}" = fuzz ]; then
  packages+=(clang libclang-rt-dev)
fi
# `scripts/setup.sh windows`: the cross compilers, GoogleTest's source, and what the tests under Wine
# need (Wine itself, a sound server with a null sink, a display server).
if [ "${1:-}" = windows ]; then
  packages+=(mingw-w64 googletest wine64 wine pulseaudio pulseaudio-utils xvfb python3)
fi
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "setup: installing ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
