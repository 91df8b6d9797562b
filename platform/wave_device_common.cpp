// What both wave back ends share: the PCM format record, and the choice between the back end's own
// device (system_wave_out) and the operations a test installed.
#include <atomic>

#include "platform/wave_device.h"

namespace kivo::platform {
namespace {

std::atomic<const WaveOutFunctions*> installed{nullptr};

}  // namespace

WaveFormat pcm_wave_format(uint32_t sample_rate, uint32_t bits, uint32_t channels) {
    WaveFormat format{};
    format.format_tag = WAVE_FORMAT_PCM;
    format.channels = static_cast<uint16_t>(channels);
    format.samples_per_second = sample_rate;
    format.average_bytes_per_second = sample_rate * channels * bits / 8;
    format.block_align = static_cast<uint16_t>(channels * bits / 8);
    format.bits_per_sample = static_cast<uint16_t>(bits);
    format.extra_size = 0;
    return format;
}

const WaveOutFunctions& wave_out() {
    const WaveOutFunctions* functions = installed.load(std::memory_order_acquire);
    return functions != nullptr ? *functions : system_wave_out();
}

void install_wave_out(const WaveOutFunctions* functions) {
    installed.store(functions, std::memory_order_release);
}

}  // namespace kivo::platform
