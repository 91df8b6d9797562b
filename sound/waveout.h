#pragma once
// The queued-buffer output: sixteen buffers of a sixteenth of a second each, queued on the wave
// device once half a second (or the whole movie's sound, when shorter) has been committed.
#include <cstdint>

#include "sound/sound_track.h"

namespace kivo {

// Ignores its parameter; always gives waveout_sound_open.
SoundOpen sound_system_waveout(void* parameter);

int waveout_sound_open(SoundTrack* slot, uint32_t sample_rate, uint32_t bits, uint32_t channels, uint32_t flags,
                       const SoundMovieLength* movie);

// The figures, for bytes_per_second = sample_rate * bits * channels / 8.
uint32_t waveout_buffer_size(uint32_t bytes_per_second);
uint32_t waveout_start_threshold(uint32_t bytes_per_second, uint64_t total_bytes);

// The device's left and right levels (left in the low half) for an internal volume and pan.
uint32_t waveout_device_levels(uint32_t volume, uint32_t pan);

}  // namespace kivo
