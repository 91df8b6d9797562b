#pragma once
// The queued-buffer output: sixteen buffers of a sixteenth of a second each, queued on the wave
// device once half a second (or the whole movie's sound, when shorter) has been committed.
#include <cstdint>

#include "platform/wave_device.h"
#include "sound/sound_track.h"

namespace kivo {

constexpr int WAVE_BUFFER_COUNT = 16;

// The queued-buffer output's state.
struct WaveOutState {
    uint32_t volume;   // 0..0x7FFF
    uint32_t pan;      // 0..0x10000, centre 0x7FFF/0x8000
    uint32_t started;  // the device has been given data to play
    uint32_t paused;
    int32_t chosen;        // buffer handed out by ready, or -1
    int32_t last_written;  // buffer committed last, or -1
    uint32_t queued;       // bytes committed since the last (re)start
    uint32_t start_threshold;
    uint64_t total_bytes;
    uint32_t buffer_size;
    uint32_t memory_size;
    platform::WaveDevice* device;
    platform::WaveHeader** headers;  // table of the sixteen headers, inside `memory`
    void* memory;                    // the buffers, then the header table, then the headers
};

// The state of a slot this back end opened.
WaveOutState* waveout_state(SoundTrack* slot);
const WaveOutState* waveout_state(const SoundTrack* slot);

// Ignores its parameter; always gives waveout_sound_open.
SoundOpen sound_system_waveout(void* parameter);

int waveout_sound_open(SoundTrack* slot, uint32_t sample_rate, uint32_t bits, uint32_t channels,
                       uint32_t flags, const SoundMovieLength* movie);

// The figures, for bytes_per_second = sample_rate * bits * channels / 8.
uint32_t waveout_buffer_size(uint32_t bytes_per_second);
uint32_t waveout_start_threshold(uint32_t bytes_per_second, uint64_t total_bytes);

// The device's left and right levels (left in the low half) for an internal volume and pan.
uint32_t waveout_device_levels(uint32_t volume, uint32_t pan);

}  // namespace kivo
