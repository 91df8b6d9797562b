#pragma once
// One running SDL audio output in a fixed PCM format, pulling its sound from a callback on the
// audio thread. Shared by the wave device and the looping sound buffers; not for use outside
// platform/.
#include <cstdint>

namespace kivo::platform {

struct WaveFormat;

// Fills `bytes` bytes of sound in the output's format; runs on the audio thread.
using AudioOutputFill = void (*)(void* user, uint8_t* stream, int bytes);

struct AudioOutput {
    uint32_t id;            // 0 = not running
    uint32_t period_bytes;  // bytes the callback is asked for at a time
};

// Starts the audio subsystem if needed and opens a device playing exactly `format` (SDL converts
// when the hardware differs). Returns false with nothing left open when SDL audio cannot start.
bool audio_output_open(AudioOutput* output, const WaveFormat& format, AudioOutputFill fill, void* user);

// Stops the callback (it is not running any more when this returns) and closes the device.
void audio_output_close(AudioOutput* output);

}  // namespace kivo::platform
