#!/usr/bin/env bash
# scripts/build_windows.sh: the Windows player, build/windows/ZivaRaro.exe, cross-built with MinGW-w64,
# and the unit tests that run under Wine. The Linux release build comes first: it makes the content
# the Windows build embeds (the end picture) and the tools the Windows tests compare against.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh windows
scripts/build.sh release
if [ ! -f build/windows/build.ninja ]; then
  cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
    -DKIVO_WERROR=ON -DKIVO_HOST_BUILD="$PWD/build/release" >/dev/null
fi
cmake --build build/windows -- -j"${KIVO_JOBS:-$(nproc)}" ${KIVO_WINDOWS_TARGETS:-}
