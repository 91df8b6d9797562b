#pragma once
// An output that plays nothing but takes sound at the rate it would be played: a virtual 600 ms
// buffer that starts draining by the clock once it has been prefilled. For running movies without
// an audio device at the real pace (benchmarks, tests); it reports running dry like the others.
#include <cstdint>

#include "sound/sound_track.h"

namespace kivo {

// The silent output's state: a virtual buffer drained by the clock.
struct SilentState {
    uint32_t bytes_per_second;
    uint32_t block_align;
    uint32_t buffer_size;
    uint32_t chunk;
    uint32_t prefill;
    uint32_t playing;
    uint32_t paused;
    uint32_t start_time;  // ms timer when the played count was last zero
    uint32_t paused_ms;   // played milliseconds frozen at the pause
    uint64_t committed;   // bytes committed since the last (re)start
    uint64_t total_committed;
    uint8_t* scratch;
};

// The state of a slot this back end opened.
SilentState* silent_state(SoundTrack* slot);
const SilentState* silent_state(const SoundTrack* slot);

// Ignores its parameter; gives silent_sound_open.
SoundOpen sound_system_silent(void* parameter);

int silent_sound_open(SoundTrack* slot, uint32_t sample_rate, uint32_t bits, uint32_t channels,
                      uint32_t flags, const SoundMovieLength* movie);

// Bytes committed to the silent output since it opened (across restarts).
uint64_t silent_bytes_committed(const SoundTrack* slot);

}  // namespace kivo
