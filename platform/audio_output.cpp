/*
 * Opens and closes SDL playback devices that pull PCM sound through a callback. Opening checks the
 * format, starts SDL's audio subsystem under a mutex shared with closing, and unpauses the device
 * last. A successful open holds one subsystem reference, which the matching close gives back.
 */
#include "platform/audio_output.h"

#include <SDL.h>

#include <mutex>

#include "platform/wave_device.h"

namespace kivo::platform {
namespace {

// SDL's subsystem start and stop are not thread-safe; outputs may be opened from several threads.
std::mutex subsystem_mutex;

// Roughly 6 to 12 ms of sound per callback: fine cursor steps without waking too often.
uint16_t period_frames(uint32_t rate) {
    // Doubles until 160 periods cover a second. For 44100, 256 frames reach 40960, which is too
    // few, so the result is 512, about 11.6 ms; for 8000 the starting 64 is enough.
    uint32_t frames = 64;
    while (frames * 160 < rate) frames *= 2;
    return static_cast<uint16_t>(frames);
}

}  // namespace

bool audio_output_open(AudioOutput* output, const WaveFormat& format, AudioOutputFill fill, void* user) {
    output->id = 0;
    output->period_bytes = 0;
    if (format.format_tag != WAVE_FORMAT_PCM ||
        (format.bits_per_sample != 8 && format.bits_per_sample != 16) || format.channels < 1 ||
        format.channels > 2 || format.samples_per_second == 0) {
        return false;
    }
    std::lock_guard<std::mutex> guard(subsystem_mutex);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec wanted{};
    SDL_AudioSpec obtained{};
    wanted.freq = static_cast<int>(format.samples_per_second);
    wanted.format = format.bits_per_sample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    wanted.channels = static_cast<uint8_t>(format.channels);
    wanted.samples = period_frames(format.samples_per_second);
    wanted.callback = fill;
    wanted.userdata = user;
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (id == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    output->id = id;
    output->period_bytes = obtained.size;
    // SDL opens devices paused, so the callback cannot run before this call, when id and
    // period_bytes are already set.
    SDL_PauseAudioDevice(id, 0);
    return true;
}

void audio_output_close(AudioOutput* output) {
    if (output->id == 0) return;
    std::lock_guard<std::mutex> guard(subsystem_mutex);
    SDL_CloseAudioDevice(output->id);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    output->id = 0;
    output->period_bytes = 0;
}

}  // namespace kivo::platform
