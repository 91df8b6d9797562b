#pragma once
// An output that plays nothing but takes sound at the rate it would be played: a virtual 600 ms
// buffer that starts draining by the clock once it has been prefilled. For running movies without
// an audio device at the real pace (benchmarks, tests); it reports running dry like the others.
#include <cstdint>

#include "sound/sound_track.h"

namespace kivo {

// Ignores its parameter; gives silent_sound_open.
SoundOpen sound_system_silent(void* parameter);

int silent_sound_open(SoundTrack* slot, uint32_t sample_rate, uint32_t bits, uint32_t channels, uint32_t flags,
                      const SoundMovieLength* movie);

// Bytes committed to the silent output since it opened (across restarts).
uint64_t silent_bytes_committed(const SoundTrack* slot);

}  // namespace kivo
