#!/usr/bin/env bash
# tests/windows/end_to_end.sh: ZivaRaro.exe under Wine against the Linux build's own output for the
# same movie. Run by scripts/test_windows.sh, which gives it DISPLAY (Xvfb), PULSE_SERVER, WINEPREFIX
# and KIVO_SCRATCH; prints one line a check and fails when any check does.
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
root=$PWD
exe="$root/build/windows/ZivaRaro.exe"
linux_player="$root/build/release/ZivaRaro"
kivo="$root/build/release/kivo"
work="${KIVO_SCRATCH:?}/end_to_end"
mkdir -p "$work"
cp "$root/build/release/data/demo.kvo" "$work/demo.kvo"
failures=0

check() {  # NAME CONDITION-RESULT DETAIL
  if [ "$2" -eq 0 ]; then
    echo "end_to_end: $1 ok"
  else
    echo "end_to_end: $1 FAILED: $3" >&2
    failures=$((failures + 1))
  fi
}

# The labels of the summary's lines ("Blitting style", "Total playback time", ...): the same on both
# platforms, whatever the machine's figures.
labels() { sed -n 's/^\([A-Z][A-Za-z ]*\):.*$/\1/p' | sort -u; }

# ---- /S: the summary after playing, and its lines as on Linux ----
KIVO_MESSAGES=stderr timeout 120 wine "$exe" "$work/demo.kvo" /S >"$work/summary.out" 2>"$work/summary.err"
status=$?
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy KIVO_MESSAGES=stderr timeout 120 "$linux_player" "$work/demo.kvo" /S \
  >"$work/linux_summary.out" 2>"$work/linux_summary.err"
cat "$work/summary.out" "$work/summary.err" | labels >"$work/summary.labels"
cat "$work/linux_summary.out" "$work/linux_summary.err" | labels >"$work/linux_summary.labels"
[ "$status" -eq 0 ] && grep -q "^Blitting style: DIB Section" "$work/summary.out" "$work/summary.err" &&
  diff -q "$work/summary.labels" "$work/linux_summary.labels" >/dev/null
check "/S summary" $? "exit $status; $(diff "$work/summary.labels" "$work/linux_summary.labels" | head -5)"

# ---- "Kivo Error" for a movie that is not there, in the Linux player's words ----
KIVO_MESSAGES=stderr timeout 60 wine "$exe" "$work/missing.kvo" >/dev/null 2>"$work/missing.err"
status=$?
SDL_VIDEODRIVER=dummy KIVO_MESSAGES=stderr timeout 60 "$linux_player" "$work/missing.kvo" >/dev/null \
  2>"$work/linux_missing.err"
[ "$status" -ne 0 ] && grep -q "^Kivo Error: " "$work/missing.err" &&
  diff -q <(tr -d '\r' <"$work/missing.err") "$work/linux_missing.err" >/dev/null
check "Kivo Error" $? "exit $status: $(head -3 "$work/missing.err")"

# ---- A self-running film.exe made by kivo selfrun plays its own movie with its stored switches ----
"$kivo" selfrun "$exe" "$work/demo.kvo" -o "$work/film.exe" --switches "/S" 2>"$work/selfrun.err"
status=$?
if [ "$status" -eq 0 ]; then
  KIVO_MESSAGES=stderr timeout 120 wine "$work/film.exe" >"$work/film.out" 2>&1
  status=$?
fi
[ "$status" -eq 0 ] && grep -q "^Total playback time" "$work/film.out"
check "self-running film.exe" $? "exit $status: $(head -3 "$work/selfrun.err" "$work/film.out" 2>/dev/null)"

# ---- The help box for a switch the player does not know, in the Linux player's words ----
KIVO_MESSAGES=stderr timeout 60 wine "$exe" "$work/demo.kvo" /P5 >/dev/null 2>"$work/help.err"
status=$?
SDL_VIDEODRIVER=dummy KIVO_MESSAGES=stderr timeout 60 "$linux_player" "$work/demo.kvo" /P5 >/dev/null \
  2>"$work/linux_help.err"
linux_status=$?
[ "$status" -eq 1 ] && [ "$linux_status" -eq 1 ] && grep -q "^Kivo Video Player Help: " "$work/help.err" &&
  grep -q "SYNTAX: ZivaRaro" "$work/help.err" &&
  diff -q <(tr -d '\r' <"$work/help.err") "$work/linux_help.err" >/dev/null
check "help box" $? "exit $status (Linux $linux_status): $(diff <(tr -d '\r' <"$work/help.err") \
  "$work/linux_help.err" | head -5)"

# ---- The profile's KivoQuickPlay line joins the command line with /! ----
# The profile is the prefix's win.ini; the line asks for the summary, as /S does on the command line.
profile="$WINEPREFIX/drive_c/windows/win.ini"
cp -p "$profile" "$work/win.ini.saved" 2>/dev/null || : >"$work/win.ini.saved"
printf '[Zelto Video Tools]\r\nKivoQuickPlay=/S\r\n' >>"$profile"
KIVO_TEST_INPUT="end=escape" KIVO_MESSAGES=stderr timeout 120 wine "$exe" "$work/demo.kvo" /! \
  >"$work/quick.out" 2>&1
status=$?
cp -p "$work/win.ini.saved" "$profile"
tr -d '\r' <"$work/quick.out" | labels >"$work/quick.labels"
[ "$status" -eq 0 ] && diff -q "$work/quick.labels" "$work/linux_summary.labels" >/dev/null
check "profile line with /!" $? "exit $status: $(diff "$work/quick.labels" "$work/linux_summary.labels" | head -5)"

# ---- A self-running film.scr: the screen saver's settings box (/c) and its endless run (/s) ----
cp "$work/film.exe" "$work/film.scr"
"$kivo" selfrun "$linux_player" "$work/demo.kvo" -o "$work/linux_film.scr" 2>>"$work/selfrun.err"
KIVO_MESSAGES=stderr timeout 60 wine "$work/film.scr" /c >/dev/null 2>"$work/scr_c.err"
status=$?
SDL_VIDEODRIVER=dummy KIVO_MESSAGES=stderr timeout 60 "$work/linux_film.scr" /c >/dev/null 2>"$work/linux_scr_c.err"
linux_status=$?
[ "$status" -eq 0 ] && [ "$linux_status" -eq 0 ] &&
  grep -q "There are no settings for this screensaver." "$work/scr_c.err" &&
  diff -q <(tr -d '\r' <"$work/scr_c.err") "$work/linux_scr_c.err" >/dev/null
check "film.scr /c" $? "exit $status (Linux $linux_status): $(head -3 "$work/scr_c.err")"
# /s plays the movie over and over until a key is pressed: 70 frames shown is more than the movie's 60.
rm -f "$work/scr_trace"
KIVO_PLAYER_TRACE="$work/scr_trace" KIVO_TEST_INPUT="f70=key" KIVO_MESSAGES=stderr \
  timeout 120 wine "$work/film.scr" /s >"$work/scr_s.out" 2>&1
status=$?
shown=$(tr -d '\r' <"$work/scr_trace" 2>/dev/null | sed -n 's/^exit 0 after \([0-9]*\) frames shown$/\1/p')
[ "$status" -eq 0 ] && [ "${shown:-0}" -ge 70 ]
check "film.scr /s" $? "exit $status, ${shown:-no} frames shown: $(tail -3 "$work/scr_s.out")"

# ---- The picture on the screen is the frame the Linux tool decodes ----
# The player pauses at frame 30 and says which frame it shows; the screenshot must hold that frame
# somewhere on the screen: pixel for pixel for the styles that write RGB (the DIB section, the
# DirectDraw primary and RGB off-screen surfaces), within a few levels at the DIB section's place
# for the YUV overlays and off-screen surfaces, which the system converts to RGB itself. A style the
# system cannot open is skipped with the reason.
dib_at=""
screen_check() {  # NAME STYLE-NUMBER STYLE-NAME exact|LEVELS [overlay]
  local name=$1 style=$2 style_name=$3 mode=$4 overlay=${5:-no} player frame found=1 detail result
  rm -f "$work/trace" "$work/resume"
  KIVO_PLAYER_TRACE="$work/trace" KIVO_TEST_INPUT="f30=space;file:$work/resume=space;end=escape" KIVO_MESSAGES=stderr \
    timeout 120 wine "$exe" "$work/demo.kvo" /X0 /Y0 /S "/B$style" >"$work/shot_$style.out" 2>&1 &
  player=$!
  for _ in $(seq 1 600); do
    grep -q "paused at" "$work/trace" 2>/dev/null && break
    kill -0 "$player" 2>/dev/null || break
    sleep 0.1
  done
  frame=$(tr -d "\r" <"$work/trace" 2>/dev/null | sed -n 's/^paused at \([0-9]*\)$/\1/p' | head -1)
  detail="the player never paused: $(tail -3 "$work/shot_$style.out")"
  # The pause message covers a corner of the picture for a moment: the screen holds the frame alone
  # once it has gone.
  if [ -n "$frame" ]; then
    for _ in $(seq 1 300); do
      sed -n '/^paused at/,$p' "$work/trace" | grep -q "^osd hidden" && break
      sleep 0.05
    done
    sed -n '/^paused at/,$p' "$work/trace" | grep -q "^osd hidden" ||
      { frame=""; detail="the pause message stayed on the picture"; }
  fi
  if [ -n "$frame" ]; then
    # The trace counts shown frames from 1; the tool indexes them from 0.
    "$kivo" decode "$work/demo.kvo" --frame "$((frame - 1))" -o "$work/expected.png" --quiet
    convert "$work/expected.png" -depth 8 rgb:"$work/expected.rgb"
    local width
    width=$(identify -format %w "$work/expected.png")
    local place=()
    [ "$mode" != exact ] && place=("${dib_at%,*}" "${dib_at#*,}" "$mode")
    # The system draws when it gets to it: look again until the frame is there.
    for _ in $(seq 1 50); do
      xwd -root -silent | convert xwd:- -depth 8 rgb:"$work/screen.rgb" 2>/dev/null
      result=$(python3 tests/windows/screen_holds.py "$work/screen.rgb" "$work/expected.rgb" "$width" 800 \
        "${place[@]}")
      found=$?
      [ "$found" -eq 1 ] || break
      sleep 0.2
    done
    detail="frame $frame is not on the screen as kivo decode --png has it: $result"
  fi
  touch "$work/resume"
  wait "$player"
  # Wine opens overlays but composes none of them into the screen it shows.
  if [ "$found" -eq 2 ] && [ "$overlay" = overlay ]; then
    echo "end_to_end: screen ($name) skipped: the overlay opened, but the system shows none: $result"
    return
  fi
  if ! tr -d '\r' <"$work/shot_$style.out" | grep -q "^Blitting style: $style_name\$"; then
    echo "end_to_end: screen ($name) skipped: the system gave $(tr -d '\r' <"$work/shot_$style.out" |
      sed -n 's/^Blitting style: //p' | head -1) in its place"
    return
  fi
  [ "$found" -eq 0 ] && [ "$mode" = exact ] && [ "$style" = 2 ] && dib_at=${result#at }
  echo "end_to_end: screen ($name): $result"
  check "screen equals kivo decode --png ($name)" "$found" "$detail"
}
screen_check "DIB Section" 2 "DIB Section" exact
screen_check "DirectDraw primary" 1 "DirectDraw primary surface" exact
screen_check "DirectDraw RGB video memory" 9 "DirectDraw RGB off-screen video surface" exact
screen_check "DirectDraw RGB system memory" 10 "DirectDraw RGB off-screen system surface" exact
if [ -n "$dib_at" ]; then
  # The system's YUV conversion is its own: a few levels brighter than the player's on most pixels,
  # and further apart along sharp colour edges (its chroma filter). A wrong plane, pitch or frame is
  # tens of levels away.
  for yuv in "3 YV12 overlay" "4 YUY2 overlay" "5 UYVY overlay"; do
    screen_check "${yuv#* }" "${yuv%% *}" "DirectDraw ${yuv#* }" 24 overlay
  done
  for yuv in "6 YV12 off-screen surface" "7 YUY2 off-screen surface" "8 UYVY off-screen surface"; do
    screen_check "${yuv#* }" "${yuv%% *}" "DirectDraw ${yuv#* }" 24
  done
else
  echo "end_to_end: screen (YUV styles) skipped: the DIB section's place on the screen is not known"
fi

# ---- The sound that reaches the sound server is the track kivo decode --wav writes ----
# Played through waveOut (/Z) and through DirectSound into the null sink whose format is the track's,
# and recorded from its monitor. Wine loses the start, drops a few frames now and then and cuts what
# is still queued when the player closes: the check counts the track's blocks that arrive exactly
# and in order (about 89 % through waveOut and 80 % through DirectSound on a quiet machine), needs
# half of them, and no block out of order.
"$kivo" decode "$work/demo.kvo" --wav "$work/track.wav" --quiet
rate=$(python3 -c 'import sys; d=open(sys.argv[1],"rb").read(); print(int.from_bytes(d[24:28],"little"))' \
  "$work/track.wav")
record_sound() {  # NAME SWITCHES...: plays the movie and records the sink's monitor into NAME.raw
  local name=$1 recorder status bytes
  shift
  rm -f "$work/$name.raw"
  parec -d kivo_movie_sink.monitor --format=s16le --rate="$rate" --channels=2 --raw --latency-msec=20 \
    "$work/$name.raw" &
  recorder=$!
  # The monitor sends silence while nothing plays: once the file grows, the recording has begun.
  for _ in $(seq 1 200); do
    [ -s "$work/$name.raw" ] && break
    sleep 0.05
  done
  PULSE_SINK=kivo_movie_sink KIVO_TEST_INPUT="end=escape" timeout 120 wine "$exe" "$work/demo.kvo" "$@" >"$work/$name.out" 2>&1
  status=$?
  # What the server had played by the time the player closed reaches the file within a moment.
  bytes=$(stat -c %s "$work/$name.raw")
  for _ in $(seq 1 200); do
    [ "$(stat -c %s "$work/$name.raw")" -ge $((bytes + rate * 4 / 2)) ] && break
    sleep 0.05
  done
  kill "$recorder" 2>/dev/null
  wait "$recorder" 2>/dev/null
  return "$status"
}
pactl set-default-sink kivo_movie_sink >/dev/null
for output in "waveOut /Z" "DirectSound"; do
  name=${output%% *}
  switches=${output#"$name"}
  if [ "$rate" != 22050 ]; then
    check "sound through $name" 1 "the track plays at $rate Hz, the sink at 22050 Hz"
    continue
  fi
  # shellcheck disable=SC2086  # the switches are words of their own
  record_sound "$name" $switches /S
  status=$?
  result=$(python3 tests/windows/sound_blocks.py "$work/track.wav" "$work/$name.raw" 50)
  verdict=$?
  echo "end_to_end: sound through $name: $result"
  [ "$status" -eq 0 ] && [ "$verdict" -eq 0 ]
  check "sound through $name equals kivo decode --wav" $? "exit $status: $result"
done
pactl set-default-sink kivo_sink >/dev/null

[ "$failures" -eq 0 ]
