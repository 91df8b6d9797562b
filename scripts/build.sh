#!/usr/bin/env bash
# scripts/build.sh KIND: configures and builds build/KIND (release, asan or tsan).
set -euo pipefail
kind=${1:-release}
cd "$(dirname "$0")/.."
case "$kind" in
  release) flags=(-DCMAKE_BUILD_TYPE=Release) ;;
  asan)    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DKIVO_SANITIZE=address,undefined") ;;
  tsan)    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVO_SANITIZE=thread) ;;
  *) echo "build.sh: unknown build kind '$kind'" >&2; exit 2 ;;
esac
if [ ! -f "build/$kind/build.ninja" ]; then
  cmake -S . -B "build/$kind" -G Ninja -DKIVO_WERROR=ON "${flags[@]}" >/dev/null
fi
cmake --build "build/$kind" -- -j"${KIVO_JOBS:-$(nproc)}" ${KIVO_BUILD_TARGETS:-}
