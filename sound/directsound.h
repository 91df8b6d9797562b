#pragma once
// The looping-buffer output: each track plays through its own looping sound buffer of 600 ms,
// refilled behind the play cursor. The sound device is either handed to the selector or created
// here and shared by all tracks.
#include <cstdint>

#include "platform/sound_buffer.h"
#include "sound/sound_track.h"

namespace kivo {

constexpr int SOUND_TABLE_ENTRIES = 8;

// The looping-buffer output's state.
struct DirectSoundState {
    platform::SoundBuffer* buffer;
    uint32_t buffer_size;
    uint32_t chunk;
    uint32_t volume;  // 0..0x7FFF
    uint32_t pan;     // 0..0x10000
    uint32_t playing;
    uint32_t paused;
    uint32_t write_offset;
    uint32_t lock_size;  // before playing: bytes still to prefill; then the room last granted
    uint32_t prefill;
    uint32_t last_write_cursor;
    uint32_t last_play_cursor;
    uint32_t last_cursor_time;
    uint32_t starve_limit;
    uint32_t stall_limit;
    void* locked_address[2];
    uint32_t locked_size[2];
    uint32_t speaker_count;
    uint32_t speaker_volumes[SOUND_TABLE_ENTRIES];
    uint32_t channel_count;
    uint32_t channel_map[SOUND_TABLE_ENTRIES];
    int32_t channel_volumes[SOUND_TABLE_ENTRIES];
};

// The state of a slot this back end opened.
DirectSoundState* directsound_state(SoundTrack* slot);

// `parameter` is a platform::SoundDevice* of the caller's, or null to create the system's device.
// Gives directsound_sound_open, or null when no device can be had or when a different device is
// asked for while outputs are open.
SoundOpen sound_system_directsound(void* parameter);

int directsound_sound_open(SoundTrack* slot, uint32_t sample_rate, uint32_t bits, uint32_t channels,
                           uint32_t flags, const SoundMovieLength* movie);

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
