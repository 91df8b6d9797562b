#pragma once
// Looping sound buffers mixed into one audio output. A sound device owns the output and its
// primary format; each secondary buffer is a ring of PCM bytes that plays round and round from its
// play cursor while the application writes behind it through lock and unlock. The write cursor
// runs a little ahead of the play cursor: the bytes between the two are already on their way out.
//
// Devices and buffers are records whose first word is an operation table, so that a caller can
// hand in a device of its own (tests do).
#include <cstdint>

#include "platform/wave_device.h"

namespace kivo::platform {

// Results: negative is failure.
constexpr int32_t SOUND_OK = 0;
constexpr int32_t SOUND_ERROR_INVALID = static_cast<int32_t>(0x80070057u);
constexpr int32_t SOUND_ERROR_OUT_OF_MEMORY = static_cast<int32_t>(0x8007000Eu);
constexpr int32_t SOUND_ERROR_NO_DRIVER = static_cast<int32_t>(0x88780078u);
constexpr int32_t SOUND_ERROR_PRIORITY_NEEDED = static_cast<int32_t>(0x88780046u);
constexpr int32_t SOUND_ERROR_BUFFER_LOST = static_cast<int32_t>(0x88780096u);
constexpr int32_t SOUND_ERROR_UNSUPPORTED = static_cast<int32_t>(0x80004001u);

// Cooperative levels.
constexpr uint32_t SOUND_LEVEL_NORMAL = 1;
constexpr uint32_t SOUND_LEVEL_PRIORITY = 2;

// Buffer description flags.
constexpr uint32_t SOUND_BUFFER_PRIMARY = 0x1;
constexpr uint32_t SOUND_BUFFER_CTRL_FREQUENCY = 0x20;
constexpr uint32_t SOUND_BUFFER_CTRL_PAN = 0x40;
constexpr uint32_t SOUND_BUFFER_CTRL_VOLUME = 0x80;
constexpr uint32_t SOUND_BUFFER_GLOBAL_FOCUS = 0x8000;
constexpr uint32_t SOUND_BUFFER_GET_CURRENT_POSITION2 = 0x10000;

constexpr uint32_t SOUND_PLAY_LOOPING = 1;

// Status bits.
constexpr uint32_t SOUND_STATUS_PLAYING = 1;
constexpr uint32_t SOUND_STATUS_BUFFER_LOST = 2;
constexpr uint32_t SOUND_STATUS_LOOPING = 4;

// Volume and pan in hundredths of a decibel.
constexpr int32_t SOUND_VOLUME_MAX = 0;
constexpr int32_t SOUND_VOLUME_MIN = -10000;
constexpr int32_t SOUND_PAN_LEFT = -10000;
constexpr int32_t SOUND_PAN_RIGHT = 10000;
// Buffer frequencies; 0 means the buffer's own format rate.
constexpr uint32_t SOUND_FREQUENCY_MIN = 100;
constexpr uint32_t SOUND_FREQUENCY_MAX = 200000;

struct SoundBufferDesc {
    uint32_t size;  // of this record
    uint32_t flags;
    uint32_t buffer_bytes;  // 0 for the primary buffer
    uint32_t reserved;
    const WaveFormat* format;  // null for the primary buffer
};

// 96 bytes of device capabilities.
struct SoundDeviceCaps {
    uint32_t size;
    uint32_t flags;
    uint32_t min_secondary_rate;
    uint32_t max_secondary_rate;
    uint32_t primary_buffers;
    uint32_t unused[19];
};
static_assert(sizeof(SoundDeviceCaps) == 96);

struct SoundBuffer;
struct SoundDevice;

struct SoundBufferOperations {
    // Up to two regions: from offset towards the end, then from the start when the size wraps.
    int32_t (*lock)(SoundBuffer* buffer, uint32_t offset, uint32_t bytes, void** first, uint32_t* first_bytes,
                    void** second, uint32_t* second_bytes, uint32_t flags);
    // The written bytes of a lock reach the buffer here.
    int32_t (*unlock)(SoundBuffer* buffer, void* first, uint32_t first_bytes, void* second,
                      uint32_t second_bytes);
    int32_t (*play)(SoundBuffer* buffer, uint32_t reserved, uint32_t priority, uint32_t flags);
    int32_t (*stop)(SoundBuffer* buffer);
    int32_t (*get_status)(SoundBuffer* buffer, uint32_t* status);
    int32_t (*get_current_position)(SoundBuffer* buffer, uint32_t* play_cursor, uint32_t* write_cursor);
    int32_t (*set_current_position)(SoundBuffer* buffer, uint32_t position);
    int32_t (*get_format)(SoundBuffer* buffer, WaveFormat* format);
    // Primary buffer only; needs the priority level.
    int32_t (*set_format)(SoundBuffer* buffer, const WaveFormat* format);
    int32_t (*set_frequency)(SoundBuffer* buffer, uint32_t frequency);
    int32_t (*set_pan)(SoundBuffer* buffer, int32_t pan);
    int32_t (*set_volume)(SoundBuffer* buffer, int32_t volume);
    int32_t (*restore)(SoundBuffer* buffer);
    uint32_t (*release)(SoundBuffer* buffer);
};

struct SoundBuffer {
    const SoundBufferOperations* operations;
};

struct SoundDeviceOperations {
    uint32_t (*add_ref)(SoundDevice* device);
    uint32_t (*release)(SoundDevice* device);
    int32_t (*create_buffer)(SoundDevice* device, const SoundBufferDesc* desc, SoundBuffer** buffer);
    int32_t (*get_caps)(SoundDevice* device, SoundDeviceCaps* caps);
    int32_t (*set_cooperative_level)(SoundDevice* device, void* window, uint32_t level);
};

struct SoundDevice {
    const SoundDeviceOperations* operations;
};

// The system's device on SDL audio, holding one reference. SOUND_ERROR_NO_DRIVER when SDL audio
// cannot start. Its primary format is 44100 Hz, 16 bits, stereo until a priority user sets another.
int32_t sound_device_create(SoundDevice** device);

}  // namespace kivo::platform
