#!/usr/bin/env bash
# scripts/test_windows.sh: builds the Windows player and its tests (scripts/build_windows.sh), then runs
# them under Wine with a display (Xvfb) and a sound server (PulseAudio with a null sink) of their own,
# both started here and stopped on the way out, and a Wine prefix inside build/windows. Then the
# player's end-to-end checks (tests/windows/end_to_end.sh) against the Linux build's own output.
# Ends with "N passed, N failed".
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/build_windows.sh

scratch=$(mktemp -d /tmp/kivo_windows_test.XXXXXX)
xvfb_pid=""
pulse_pid=""
cleanup() {
  set +e
  [ -n "${WINEPREFIX:-}" ] && timeout 20 wineserver -k >/dev/null 2>&1
  [ -n "$pulse_pid" ] && kill "$pulse_pid" 2>/dev/null && wait "$pulse_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

# A display number nobody uses.
display=""
for n in $(seq 420 7 520); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=$n; break; fi
done
[ -n "$display" ] || { echo "test_windows: no free display number" >&2; exit 1; }
Xvfb ":$display" -screen 0 800x600x24 -nolisten tcp -noreset >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
for _ in $(seq 1 300); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$scratch/xvfb.log" >&2; exit 1; }
  sleep 0.1
done

# The sound server of this run alone: its own runtime folder, socket and null sinks. The end-to-end
# checks record the monitor of the second, whose format is the generated movie's track (22050 Hz,
# 16-bit stereo), so that nothing between the player and the recording converts a sample.
mkdir -p "$scratch/pulse"
export XDG_RUNTIME_DIR="$scratch/pulse" PULSE_SERVER="unix:$scratch/pulse/native"
HOME="$scratch/pulse" pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
  -L "module-native-protocol-unix socket=$scratch/pulse/native auth-anonymous=1" \
  -L "module-null-sink sink_name=kivo_sink rate=44100 channels=2" \
  -L "module-null-sink sink_name=kivo_movie_sink rate=22050 channels=2 format=s16le" \
  -L "module-always-sink" >"$scratch/pulse.log" 2>&1 &
pulse_pid=$!
for _ in $(seq 1 300); do
  pactl info >/dev/null 2>&1 && break
  kill -0 "$pulse_pid" 2>/dev/null || { cat "$scratch/pulse.log" >&2; exit 1; }
  sleep 0.1
done
pactl set-default-sink kivo_sink >/dev/null

export WINEPREFIX="$root/build/windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The prefix counts as made once its first start has finished: a start cut short (a slow machine, an
# interrupted run) leaves no mark and is made again from nothing. Wine's first start can take minutes.
if [ ! -f "$WINEPREFIX/.kivo_ready" ]; then
  echo "test_windows: making the Wine prefix (once)" >&2
  rm -rf "$WINEPREFIX"
  if ! timeout 900 wineboot -i >"$scratch/wineboot.log" 2>&1 || ! timeout 900 wineserver -w; then
    echo "test_windows: Wine's first start did not finish" >&2
    tail -20 "$scratch/wineboot.log" >&2
    exit 1
  fi
  [ -f "$WINEPREFIX/system.reg" ] || { echo "test_windows: wineboot made no prefix" >&2; exit 1; }
  touch "$WINEPREFIX/.kivo_ready"
fi
timeout 120 wineserver -w || true

passed=0
failed=0
export KIVO_WINDOWS_DEVICES=1 KIVO_MESSAGES=stderr
# Unix paths mean the same files to the programs under Wine: its drive Z: is the root.
cd "$root"
for test in build/windows/test_*.exe; do
  name=$(basename "$test" .exe)
  if timeout 600 wine "$test" --gtest_brief=1 >"$scratch/$name.log" 2>&1; then
    passed=$((passed + 1))
    echo "test_windows: $name passed ($(grep -o '[0-9]* tests\? from' "$scratch/$name.log" | head -1 | cut -d' ' -f1) tests)"
  else
    failed=$((failed + 1))
    echo "test_windows: $name FAILED" >&2
    cat "$scratch/$name.log" >&2
  fi
done

if [ -x tests/windows/end_to_end.sh ]; then
  if KIVO_SCRATCH="$scratch" tests/windows/end_to_end.sh; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
fi

echo "windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
