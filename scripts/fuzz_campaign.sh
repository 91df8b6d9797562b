#!/usr/bin/env bash
# scripts/fuzz_campaign.sh DURATION [ENTRY...]: a long fuzzing campaign. Builds the entry points
# (make fuzz), then runs every entry point (default: all four) at the same time for DURATION
# seconds, sharing the cores among them (KIVO_FUZZ_JOBS workers in all, default every core). The
# corpus grows in fuzz/corpus/ENTRY and is kept between campaigns (the folder is not tracked);
# reproducers land in fuzz/findings/. Fails when any entry point reported a fault.
set -euo pipefail
cd "$(dirname "$0")/.."
duration=${1:?usage: scripts/fuzz_campaign.sh DURATION_SECONDS [ENTRY...]}
shift
entries=("$@")
[ ${#entries[@]} -gt 0 ] || entries=(movie_memory movie_file video_frame audio_packet)
[ -x build/fuzz/fuzz/fuzz_movie_memory ] || make fuzz
source fuzz/options.sh

jobs_total=${KIVO_FUZZ_JOBS:-$(nproc)}
per_entry=$(( jobs_total / ${#entries[@]} ))
[ "$per_entry" -ge 1 ] || per_entry=1
mkdir -p fuzz/findings fuzz/logs
pids=()
# Stopping the campaign stops the entry points (their last jobs end on their own within seconds).
trap 'kill -TERM "${pids[@]}" 2>/dev/null' INT TERM
for entry in "${entries[@]}"; do
  corpus=fuzz/corpus/$entry
  mkdir -p "$corpus"
  # -fork runs the workers as child processes that survive one another's reports.
  build/fuzz/fuzz/fuzz_"$entry" $(fuzz_options "$entry") -fork="$per_entry" -ignore_crashes=1 -ignore_ooms=1 \
    -ignore_timeouts=1 -max_total_time="$duration" -print_final_stats=1 \
    -artifact_prefix=fuzz/findings/"$entry"- "$corpus" build/fuzz/seeds/"$(fuzz_seed_folder "$entry")" \
    >"fuzz/logs/$entry.log" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
for entry in "${entries[@]}"; do
  echo "$entry: $(grep -c . <(ls fuzz/corpus/$entry)) inputs in the corpus; $(grep -E '^#[0-9]+' fuzz/logs/$entry.log | tail -1)"
done
if ls fuzz/findings/* >/dev/null 2>&1; then
  echo "fuzz_campaign: reproducers in fuzz/findings/:" >&2
  ls fuzz/findings >&2
  status=1
fi
exit $status
