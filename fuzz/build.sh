#!/usr/bin/env bash
# fuzz/build.sh: builds the libFuzzer entry points and their seeds into build/fuzz with clang.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/fuzz/build.ninja ]; then
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DKIVO_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DKIVO_SANITIZE=fuzzer-no-link,address,undefined" >/dev/null
fi
cmake --build build/fuzz --target kivo_fuzz -- -j"${KIVO_JOBS:-$(nproc)}"
