# Shared by fuzz/run.sh and scripts/fuzz_campaign.sh: the seed folder and the libFuzzer options of
# each entry point.

fuzz_seed_folder() {
  case "$1" in
    movie_memory|movie_file) echo movie ;;
    video_frame) echo video ;;
    audio_packet) echo audio ;;
    *) echo "fuzz: unknown entry point '$1'" >&2; return 2 ;;
  esac
}

# One input does milliseconds of work; the time-out is generous so that a loaded machine cannot
# turn a slow run into a report. No input may need more than 200 MB.
fuzz_options() {
  local max_len=4096
  case "$1" in movie_memory|movie_file) max_len=32768 ;; esac
  echo "-max_len=$max_len -timeout=25 -rss_limit_mb=2048 -malloc_limit_mb=200"
}

# The environment every run needs: headless, messages to stderr, sanitizers that stop at once.
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy KIVO_MESSAGES=stderr
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
