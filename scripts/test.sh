#!/usr/bin/env bash
# Builds and runs the whole suite: optimised, then AddressSanitizer + UndefinedBehaviorSanitizer,
# then the threaded tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${KIVO_JOBS:-$(nproc)}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Races wholly inside the system's graphics and sound libraries are listed, with the reason for each,
# in tests/sanitizers/tsan.supp (CTest passes the same list to every test).
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:allocator_may_return_null=1:suppressions=$PWD/tests/sanitizers/tsan.supp}
status=0
for kind in release asan tsan; do
  echo "== $kind build" >&2
  scripts/build.sh "$kind"
  label=()
  [ "$kind" = tsan ] && label=(-L threaded)
  echo "== $kind tests" >&2
  if ! ctest --test-dir "build/$kind" --output-on-failure -j"$jobs" "${label[@]}"; then
    status=1
  fi
done
exit $status
