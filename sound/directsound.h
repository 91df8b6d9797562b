#pragma once
// The looping-buffer output: each track plays through its own looping sound buffer of 600 ms,
// refilled behind the play cursor. The sound device is either handed to the selector or created
// here and shared by all tracks.
#include <cstdint>

#include "platform/sound_buffer.h"
#include "sound/sound_track.h"

namespace kivo {

// `parameter` is a platform::SoundDevice* of the caller's, or null to create the system's device.
// Gives directsound_sound_open, or null when no device can be had or when a different device is
// asked for while outputs are open.
SoundOpen sound_system_directsound(void* parameter);

int directsound_sound_open(SoundTrack* slot, uint32_t sample_rate, uint32_t bits, uint32_t channels, uint32_t flags,
                           const SoundMovieLength* movie);

// The figures, for bytes_per_second = sample_rate * channels * bits / 8.
uint32_t directsound_buffer_size(uint32_t bytes_per_second);
uint32_t directsound_chunk(uint32_t bytes_per_second);

// Device values in hundredths of a decibel.
int32_t directsound_volume_attenuation(uint32_t volume);
int32_t directsound_pan_value(uint32_t pan);
int32_t directsound_channel_attenuation(uint32_t volume);

// The process-wide state, for inspection: the device chosen (null once a created one was let go
// because no track holds it), its holders and the open outputs.
platform::SoundDevice* directsound_object();
uint32_t directsound_holders();
uint32_t directsound_open_outputs();

}  // namespace kivo
