#!/usr/bin/env bash
# scripts/check_format.sh: fails when a C or C++ file of the repository is not as .clang-format
# lays it out (run by .ci/run; `clang-format -i FILE` mends one).
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c')
if ! clang-format --dry-run -Werror "${files[@]}" 2>/tmp/kivo-format.$$; then
  grep -E '^[^ ].*: (error|warning):' /tmp/kivo-format.$$ | sed -E 's/:[0-9]+: (error|warning):.*//' | sort -u | sed 's/^/not formatted: /' >&2
  rm -f /tmp/kivo-format.$$
  exit 1
fi
rm -f /tmp/kivo-format.$$
