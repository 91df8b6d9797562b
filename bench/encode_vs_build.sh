#!/usr/bin/env bash
# The encoder beside another build of itself, on the speed benchmark's clips:
#   bench/encode_vs_build.sh OLD_KIVO [NEW_KIVO [ARGS...]]
# Both encode each clip at their default settings (ARGS go to the new one, e.g. --preset fast); the new
# one on one thread. For each clip it prints the speed ratio (old time / new time, same machine, one
# after the other) and the new encoder's luma PSNR at the old one's file size, read off its curve over
# six qualities (linear in log size; the lower ones hold the old size where the new build codes bigger,
# as fast does, which would otherwise be extrapolated). An older build is made from any commit, e.g.
#   git worktree add /tmp/old 087f9fc && cmake -S /tmp/old -B /tmp/old/build -G Ninja \
#     -DCMAKE_BUILD_TYPE=Release && cmake --build /tmp/old/build --target kivo_tool
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
old=${1:?usage: encode_vs_build.sh OLD_KIVO [NEW_KIVO [ARGS...]]}
new=${2:-$here/../build/release/kivo}
shift $(($# < 2 ? $# : 2))
clips_from=$here/../build/release/bench_encode_speed
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seconds() {  # seconds COMMAND...: runs it quietly, prints its wall time
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
psnr() { "$new" decode "$1" --y4m "$work/decoded.y4m" >/dev/null 2>&1 && python3 "$here/support/y4m_psnr.py" "$2" "$work/decoded.y4m"; }

printf '%-20s | %-9s | %-20s | %-s\n' clip "speed" "old: bytes, dB" "new dB at the old size"
for clip in bars mandelbrot noise; do
  for size in "640 480" "1280 720"; do
    read -r width height <<<"$size"
    source=$work/$clip.y4m
    "$clips_from" --y4m "$clip" "$width" "$height" "$source"
    t_old=$(seconds "$old" encode -q "$source" -o "$work/old.kvo")
    t_new=$(seconds "$new" encode -q --threads 1 "$@" "$source" -o "$work/new.kvo")
    old_bytes=$(stat -c%s "$work/old.kvo")
    old_db=$(psnr "$work/old.kvo" "$source")
    curve=""
    for quality in 60 65 70 75 80 85; do
      "$new" encode -q --threads 1 --quality "$quality" "$@" "$source" -o "$work/q.kvo"
      curve="$curve $(stat -c%s "$work/q.kvo"):$(psnr "$work/q.kvo" "$source")"
    done
    python3 - "$clip ${width}x$height" "$t_old" "$t_new" "$old_bytes" "$old_db" $curve <<'PY'
import math, sys
name, t_old, t_new, size, db = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
curve = sorted((float(s), float(p)) for s, p in (x.split(":") for x in sys.argv[6:]))
at = math.log(size)
# the segment holding the old size, or the nearest end one (extrapolated)
pairs = list(zip(curve, curve[1:]))
(s1, p1), (s2, p2) = next((p for p in pairs if math.log(p[0][0]) <= at <= math.log(p[1][0])),
                          pairs[0] if at < math.log(curve[0][0]) else pairs[-1])
new_db = p1 + (at - math.log(s1)) / (math.log(s2) - math.log(s1)) * (p2 - p1)
print("%-20s | %8.2fx | %9.0f %7.2f dB | %.2f dB (%+.2f)" % (name, t_old / t_new, size, db, new_db, new_db - db))
PY
  done
done
