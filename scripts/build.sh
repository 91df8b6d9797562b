#!/usr/bin/env bash
# scripts/build.sh KIND: configures and builds build/KIND (release, asan or tsan).
set -euo pipefail
kind=${1:-release}
cd "$(dirname "$0")/.."
# Warnings stop the optimised build; the sanitizer builds compile at other optimisation levels, where
# the compiler's view of a few conversions differs, and report warnings without stopping the suite.
case "$kind" in
  release) flags=(-DCMAKE_BUILD_TYPE=Release -DKIVO_WERROR=ON) ;;
  asan)    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DKIVO_SANITIZE=address,undefined") ;;
  tsan)    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVO_SANITIZE=thread) ;;
  *) echo "build.sh: unknown build kind '$kind'" >&2; exit 2 ;;
esac
if [ ! -f "build/$kind/build.ninja" ]; then
  cmake -S . -B "build/$kind" -G Ninja "${flags[@]}" >/dev/null
fi
cmake --build "build/$kind" -- -j"${KIVO_JOBS:-$(nproc)}" ${KIVO_BUILD_TARGETS:-}
