#pragma once
// The queued-buffer wave output: the application hands the device buffers one after another, the
// device plays them in order and marks each one done once it has been played. Completion is
// reported only through the header's done flag (no callback, no event).
#include <atomic>
#include <cstdint>

namespace kivo::platform {

constexpr uint16_t WAVE_FORMAT_PCM = 1;

// A PCM sample format; the looping sound buffers use it too.
struct WaveFormat {
    uint16_t format_tag;
    uint16_t channels;
    uint32_t samples_per_second;
    uint32_t average_bytes_per_second;
    uint16_t block_align;
    uint16_t bits_per_sample;
    uint16_t extra_size;
};

WaveFormat pcm_wave_format(uint32_t sample_rate, uint32_t bits, uint32_t channels);

// Header flags.
constexpr uint32_t WAVE_HEADER_DONE = 1;
constexpr uint32_t WAVE_HEADER_PREPARED = 2;
constexpr uint32_t WAVE_HEADER_QUEUED = 0x10;

// Results of the wave device's operations.
constexpr int WAVE_OK = 0;
constexpr int WAVE_ERROR_NO_DEVICE = 2;
constexpr int WAVE_ERROR_INVALID = 11;
constexpr int WAVE_ERROR_BAD_FORMAT = 32;
constexpr int WAVE_ERROR_STILL_PLAYING = 33;
constexpr int WAVE_ERROR_NOT_PREPARED = 34;

// One buffer handed to the device. The flags word is shared with the device's thread: touch it
// only through the wave_header_* functions below.
struct WaveHeader {
    uint8_t* data;
    uint32_t buffer_length;
    uint32_t bytes_recorded;
    uintptr_t user;
    uint32_t flags;
    uint32_t loops;
};

inline uint32_t wave_header_flags(const WaveHeader* header) {
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(header->flags)).load(std::memory_order_acquire);
}
inline bool wave_header_done(const WaveHeader* header) {
    return (wave_header_flags(header) & WAVE_HEADER_DONE) != 0;
}
inline void wave_header_set_flags(WaveHeader* header, uint32_t bits) {
    std::atomic_ref<uint32_t>(header->flags).fetch_or(bits, std::memory_order_release);
}
inline void wave_header_clear_flags(WaveHeader* header, uint32_t bits) {
    std::atomic_ref<uint32_t>(header->flags).fetch_and(~bits, std::memory_order_acq_rel);
}

struct WaveDevice;

// The wave output's operations. The system's device plays through SDL audio; tests install their
// own to drive the done flags by hand.
struct WaveOutFunctions {
    // WAVE_ERROR_NO_DEVICE when no audio device can be started.
    int (*open)(WaveDevice** device, const WaveFormat* format);
    int (*prepare_header)(WaveDevice* device, WaveHeader* header);
    // WAVE_ERROR_STILL_PLAYING while the header is queued.
    int (*unprepare_header)(WaveDevice* device, WaveHeader* header);
    // Clears the done flag and queues the header's buffer_length bytes behind the others.
    int (*write)(WaveDevice* device, WaveHeader* header);
    int (*pause)(WaveDevice* device);
    int (*restart)(WaveDevice* device);
    // Stops playing and hands every queued header back marked done.
    int (*reset)(WaveDevice* device);
    // Left level in the low 16 bits, right level in the high 16 bits; 0xFFFF is full scale.
    int (*set_volume)(WaveDevice* device, uint32_t levels);
    // WAVE_ERROR_STILL_PLAYING while headers are queued.
    int (*close)(WaveDevice* device);
};

// The SDL audio wave device.
const WaveOutFunctions& system_wave_out();
// The installed operations (the system's unless a test installed its own).
const WaveOutFunctions& wave_out();
// Null restores the system's.
void install_wave_out(const WaveOutFunctions* functions);

// Bytes the system device has taken from headers since it was opened (for tests and statistics).
uint64_t wave_device_bytes_played(WaveDevice* device);

}  // namespace kivo::platform
