#!/usr/bin/env bash
# Plays the demo movie (or shows the help text while there is none).
set -euo pipefail
cd "$(dirname "$0")/.."
player="$PWD/build/release/ZivaRaro"
demo="$PWD/build/release/data/demo.kvo"
if [ -f "$demo" ]; then
  exec "$player" "$demo"
fi
exec "$player"
