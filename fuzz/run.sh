#!/usr/bin/env bash
# fuzz/run.sh SECONDS [ENTRY...]: runs each entry point (default: all four) for SECONDS on its
# seeds, one after the other, and fails on the first report (crash, sanitizer report, leak,
# time-out, memory limit). The seeds stay untouched; what an entry finds goes to a scratch corpus.
# Reproducers land in build/fuzz/findings/. Needs fuzz/build.sh first (make fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: fuzz/run.sh SECONDS [ENTRY...]}
shift
entries=("$@")
[ ${#entries[@]} -gt 0 ] || entries=(movie_memory movie_file video_frame audio_packet)
source fuzz/options.sh

mkdir -p build/fuzz/findings
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kivo-fuzz.XXXXXXXX")
trap 'rm -rf "$scratch"' EXIT
for entry in "${entries[@]}"; do
  seeds=build/fuzz/seeds/$(fuzz_seed_folder "$entry")
  mkdir -p "$scratch/$entry"
  echo "fuzz: $entry for ${seconds}s" >&2
  if ! build/fuzz/fuzz/fuzz_"$entry" $(fuzz_options "$entry") -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix=build/fuzz/findings/"$entry"- "$scratch/$entry" "$seeds" 2>"$scratch/$entry.log"; then
    tail -n 60 "$scratch/$entry.log" >&2
    echo "fuzz: $entry reported a fault (reproducer in build/fuzz/findings/)" >&2
    exit 1
  fi
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' "$scratch/$entry.log" | sed "s/^/fuzz: $entry /" >&2
done
