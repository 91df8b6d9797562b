#!/usr/bin/env bash
# Plays the demo movie (or shows the help text while there is none).
set -euo pipefail
cd "$(dirname "$0")/.."
player="$PWD/build/release/ZivaRaro"
demo_dir=build/release/data
if [ -f "$demo_dir/demo.kvo" ]; then
  # The player reads every '/' of its command line as a switch, so the movie is named from its
  # own directory.
  cd "$demo_dir"
  exec "$player" demo.kvo
fi
exec "$player"
