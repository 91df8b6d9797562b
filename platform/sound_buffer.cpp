/*
 * Mixes sound buffers in software into one audio output, behind function tables that callers reach
 * through SoundDevice and SoundBuffer. sound_device_create opens the output with mix_into_stream
 * as its callback, which adds up the playing buffers at the output's rate and clips the sum. The
 * application fills a buffer with lock and unlock, then controls it with play, stop and the
 * setters; these share their fields with the mixer under the device's mutex. Each buffer holds a
 * reference to its device, so the device and its output live until the last buffer and the last
 * device reference are released.
 */
#include "platform/sound_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

#include "platform/audio_output.h"

namespace kivo::platform {
namespace {

struct MixDevice;

constexpr uint32_t ACCUMULATOR_FRAMES = 1024;

// One type serves both kinds of buffer. The primary one stands for the output itself: it has no
// memory, is not in the device's list and takes its format from the device. The others own data
// and staging, each as long as the bytes field says.
struct MixBuffer {
    SoundBuffer interface;  // first, so the interface pointer is the buffer's
    MixDevice* device;
    bool primary;
    uint32_t references;
    // The flags given at creation; the frequency, pan and volume setters refuse to work unless
    // their flag is among them.
    uint32_t flags;
    WaveFormat format;
    uint32_t bytes;
    // The application writes into the staging copy between lock and unlock; unlock moves the
    // written bytes into `data`, which only the mixer reads. No byte is ever touched by both
    // threads at once.
    uint8_t* staging;
    // The rest is guarded by the device's mutex.
    uint8_t* data;
    uint32_t play_position;  // bytes, a multiple of the block size
    uint32_t fraction;       // of a frame, in 1/2^32
    bool playing;
    bool looping;
    uint32_t frequency;  // 0 = the format's rate
    int32_t volume;
    int32_t pan;
    uint32_t left_gain;  // 16.16
    uint32_t right_gain;
    MixBuffer* next;
};

// A buffer's pointer to the device counts as a reference, while the device's own pointers to its
// buffers do not; buffer_release takes them out.
struct MixDevice {
    SoundDevice interface;  // first, so the interface pointer is the device's
    uint32_t references;
    uint32_t level;
    AudioOutput output;
    MixBuffer* primary;
    std::mutex mutex;
    // Guarded by the mutex.
    WaveFormat primary_format;
    MixBuffer* buffers;
    int32_t accumulator[ACCUMULATOR_FRAMES * 2];
};

// The casts in as_mix rely on this: a standard-layout object is guaranteed to share its address
// with its first member.
static_assert(std::is_standard_layout_v<MixBuffer>);
static_assert(std::is_standard_layout_v<MixDevice>);

constexpr int32_t SOUND_ERROR_CONTROL_UNAVAILABLE = static_cast<int32_t>(0x8878001Eu);

MixBuffer* as_mix(SoundBuffer* buffer) { return reinterpret_cast<MixBuffer*>(buffer); }
MixDevice* as_mix(SoundDevice* device) { return reinterpret_cast<MixDevice*>(device); }

// block_align must agree with the other fields, since the mixer steps by it: 16 bits and 2
// channels need 4. A null format is refused too.
bool format_is_playable(const WaveFormat* format) {
    return format && format->format_tag == WAVE_FORMAT_PCM &&
           (format->bits_per_sample == 8 || format->bits_per_sample == 16) && format->channels >= 1 &&
           format->channels <= 2 && format->samples_per_second >= SOUND_FREQUENCY_MIN &&
           format->samples_per_second <= SOUND_FREQUENCY_MAX &&
           format->block_align == format->channels * format->bits_per_sample / 8;
}

// Gives a 16.16 factor: 20 dB is a factor of ten, so -2000 gives 65536 * 0.1, rounded to 6554.
// Values above 0 give 0x10000, so a buffer is never amplified, and SOUND_VOLUME_MIN or less gives
// full silence.
uint32_t decibels_to_gain(int32_t hundredths) {
    if (hundredths <= SOUND_VOLUME_MIN) return 0;
    if (hundredths >= 0) return 0x10000;
    return static_cast<uint32_t>(std::lround(65536.0 * std::pow(10.0, hundredths / 2000.0)));
}

// A positive pan takes level from the left, a negative one from the right.
void update_gains(MixBuffer* buffer) {
    // Volume -500 with pan 1000 gives the left side -1500 and the right side -500. The difference
    // may fall below SOUND_VOLUME_MIN, which decibels_to_gain takes as silence.
    buffer->left_gain = decibels_to_gain(buffer->volume - std::max(buffer->pan, 0));
    buffer->right_gain = decibels_to_gain(buffer->volume - std::max(-buffer->pan, 0));
}

// Both depths come out in the signed 16-bit range. 8-bit samples are unsigned around 128, so 0,
// 128 and 255 give -32768, 0 and 32512; 16-bit ones are put together low byte first.
int32_t read_sample(const uint8_t* at, uint32_t bits) {
    if (bits == 8) return (static_cast<int32_t>(at[0]) - 128) * 256;
    return static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8)));
}

// Adds one buffer to the accumulator and moves its play position, taking source frames as they
// are, without interpolation. The caller must hold the mutex.
void mix_one(MixBuffer* buffer, const WaveFormat& out, int32_t* accumulator, uint32_t frames) {
    const uint32_t block = buffer->format.block_align;
    const uint32_t bits = buffer->format.bits_per_sample;
    const bool stereo_in = buffer->format.channels == 2;
    const bool stereo_out = out.channels == 2;
    const uint32_t buffer_frames = buffer->bytes / block;
    if (buffer_frames == 0) return;
    const uint64_t rate = buffer->frequency ? buffer->frequency : buffer->format.samples_per_second;
    // Source frames per output frame in 32.32 fixed point: 22050 into 44100 gives 0x80000000, half
    // a frame, so each source frame is used twice. The fraction is kept in the buffer, so the next
    // call goes on exactly where this one ended.
    const uint64_t step = (rate << 32) / out.samples_per_second;
    uint64_t position = (static_cast<uint64_t>(buffer->play_position / block) << 32) | buffer->fraction;
    const int64_t left_gain = buffer->left_gain;
    const int64_t right_gain = buffer->right_gain;
    for (uint32_t i = 0; i < frames; i++) {
        const uint8_t* frame = buffer->data + (position >> 32) * block;
        int32_t left = read_sample(frame, bits);
        int32_t right = stereo_in ? read_sample(frame + bits / 8, bits) : left;
        int32_t scaled_left = static_cast<int32_t>((left * left_gain) >> 16);
        int32_t scaled_right = static_cast<int32_t>((right * right_gain) >> 16);
        if (stereo_out) {
            accumulator[2 * i] += scaled_left;
            accumulator[2 * i + 1] += scaled_right;
        } else {
            accumulator[i] += (scaled_left + scaled_right) >> 1;
        }
        position += step;
        if ((position >> 32) >= buffer_frames) {
            // A finished buffer goes back to its start, so the next play begins there. The output
            // frames left in this pass get nothing from it.
            if (!buffer->looping) {
                buffer->playing = false;
                position = 0;
                break;
            }
            // Keeps the overshoot, so the loop has no jump. One subtraction is not enough when a
            // step is longer than the buffer: with 1 frame and a step of 2, position 2 goes to 1
            // and then to 0.
            position -= static_cast<uint64_t>(buffer_frames) << 32;
            while ((position >> 32) >= buffer_frames) position -= static_cast<uint64_t>(buffer_frames) << 32;
        }
    }
    buffer->play_position = static_cast<uint32_t>(position >> 32) * block;
    buffer->fraction = static_cast<uint32_t>(position);
}

// The output's callback. It holds the mutex for the whole request, so play, stop and the setters
// wait for it and take effect at the next one. A request of 2500 frames is done in passes of 1024,
// 1024 and 452.
void mix_into_stream(void* user, uint8_t* stream, int length) {
    auto* device = static_cast<MixDevice*>(user);
    std::lock_guard<std::mutex> guard(device->mutex);
    const WaveFormat& out = device->primary_format;
    const uint32_t block = out.block_align;
    uint32_t frames_left = static_cast<uint32_t>(length) / block;
    while (frames_left > 0) {
        uint32_t frames = std::min(frames_left, ACCUMULATOR_FRAMES);
        uint32_t samples = frames * out.channels;
        std::fill(device->accumulator, device->accumulator + samples, 0);
        for (MixBuffer* buffer = device->buffers; buffer; buffer = buffer->next) {
            if (buffer->playing) mix_one(buffer, out, device->accumulator, frames);
        }
        for (uint32_t i = 0; i < samples; i++) {
            // Clipped only after all buffers are added, so that loud ones of opposite sign can
            // still cancel out.
            int32_t value = std::clamp(device->accumulator[i], -32768, 32767);
            if (out.bits_per_sample == 8) {
                *stream++ = static_cast<uint8_t>((value >> 8) + 128);
            } else {
                uint16_t bits = static_cast<uint16_t>(value);
                *stream++ = static_cast<uint8_t>(bits);
                *stream++ = static_cast<uint8_t>(bits >> 8);
            }
        }
        frames_left -= frames;
    }
    // Bytes that do not make a whole frame are filled with silence: with 4-byte frames, 4099 bytes
    // leave 3. Unsigned 8-bit output has its silence at 0x80.
    uint32_t rest = static_cast<uint32_t>(length) % block;
    std::memset(stream, out.bits_per_sample == 8 ? 0x80 : 0, rest);
}

// Opens the output in the device's primary format. The mixer works through any period in pieces
// of the accumulator's size, so the accumulator never has to follow the output.
bool start_output(MixDevice* device) {
    // The format is copied and the mutex let go before opening, because mix_into_stream takes the
    // same mutex and may be called as soon as the output runs.
    WaveFormat format;
    {
        std::lock_guard<std::mutex> guard(device->mutex);
        format = device->primary_format;
    }
    AudioOutput output{};
    if (!audio_output_open(&output, format, mix_into_stream, device)) return false;
    std::lock_guard<std::mutex> guard(device->mutex);
    device->output = output;
    return true;
}

// ---- buffer operations ----

int32_t buffer_lock(SoundBuffer* self, uint32_t offset, uint32_t bytes, void** first, uint32_t* first_bytes,
                    void** second, uint32_t* second_bytes, uint32_t) {
    MixBuffer* buffer = as_mix(self);
    if (!first || !first_bytes) return SOUND_ERROR_INVALID;
    *first = nullptr;
    *first_bytes = 0;
    if (second) *second = nullptr;
    if (second_bytes) *second_bytes = 0;
    if (buffer->primary) return SOUND_ERROR_INVALID;
    if (offset >= buffer->bytes || bytes == 0 || bytes > buffer->bytes) return SOUND_ERROR_INVALID;
    // The buffer is a ring: in 1000 bytes, locking 300 at offset 900 gives 100 bytes there and 200
    // at the start. A caller that passes no second pair gets an error when the region wraps.
    uint32_t to_end = buffer->bytes - offset;
    uint32_t head = std::min(bytes, to_end);
    uint32_t tail = bytes - head;
    if (tail && (!second || !second_bytes)) return SOUND_ERROR_INVALID;
    *first = buffer->staging + offset;
    *first_bytes = head;
    if (tail) {
        *second = buffer->staging;
        *second_bytes = tail;
    }
    return SOUND_OK;
}

// Compared as integers, since the caller may pass any pointer. The order of the tests matters: the
// middle one keeps the last subtraction from wrapping. At offset 900 of 1000 bytes, 100 bytes pass
// and 101 do not.
bool region_inside(const MixBuffer* buffer, const void* region, uint32_t bytes) {
    auto at = reinterpret_cast<uintptr_t>(region);
    auto start = reinterpret_cast<uintptr_t>(buffer->staging);
    return at >= start && at - start <= buffer->bytes && bytes <= buffer->bytes - (at - start);
}

// Both regions are checked before either is copied, so an error leaves data as it was. The byte
// counts may be smaller than those locked when less was written; a null region or a zero count is
// skipped.
int32_t buffer_unlock(SoundBuffer* self, void* first, uint32_t first_bytes, void* second,
                      uint32_t second_bytes) {
    MixBuffer* buffer = as_mix(self);
    if (buffer->primary) return SOUND_ERROR_INVALID;
    if ((first && !region_inside(buffer, first, first_bytes)) ||
        (second && !region_inside(buffer, second, second_bytes))) {
        return SOUND_ERROR_INVALID;
    }
    std::lock_guard<std::mutex> guard(buffer->device->mutex);
    for (auto [region, bytes] : {std::pair{first, first_bytes}, std::pair{second, second_bytes}}) {
        if (!region || !bytes) continue;
        size_t offset = static_cast<uint8_t*>(region) - buffer->staging;
        std::memcpy(buffer->data + offset, buffer->staging + offset, bytes);
    }
    return SOUND_OK;
}

// Goes on from the current position, which stop leaves in place. A call while the buffer plays
// changes only the looping flag.
int32_t buffer_play(SoundBuffer* self, uint32_t, uint32_t, uint32_t flags) {
    MixBuffer* buffer = as_mix(self);
    if (buffer->primary) return SOUND_OK;  // the output always runs
    std::lock_guard<std::mutex> guard(buffer->device->mutex);
    buffer->playing = true;
    buffer->looping = (flags & SOUND_PLAY_LOOPING) != 0;
    return SOUND_OK;
}

int32_t buffer_stop(SoundBuffer* self) {
    MixBuffer* buffer = as_mix(self);
    if (buffer->primary) return SOUND_OK;
    std::lock_guard<std::mutex> guard(buffer->device->mutex);
    buffer->playing = false;
    return SOUND_OK;
}

int32_t buffer_get_status(SoundBuffer* self, uint32_t* status) {
    MixBuffer* buffer = as_mix(self);
    if (!status) return SOUND_ERROR_INVALID;
    if (buffer->primary) {
        *status = SOUND_STATUS_PLAYING | SOUND_STATUS_LOOPING;
        return SOUND_OK;
    }
    std::lock_guard<std::mutex> guard(buffer->device->mutex);
    *status = buffer->playing ? (SOUND_STATUS_PLAYING | (buffer->looping ? SOUND_STATUS_LOOPING : 0)) : 0;
    return SOUND_OK;
}

int32_t buffer_get_current_position(SoundBuffer* self, uint32_t* play_cursor, uint32_t* write_cursor) {
    MixBuffer* buffer = as_mix(self);
    if (buffer->primary) {
        if (play_cursor) *play_cursor = 0;
        if (write_cursor) *write_cursor = 0;
        return SOUND_OK;
    }
    MixDevice* device = buffer->device;
    std::lock_guard<std::mutex> guard(device->mutex);
    uint32_t play = buffer->play_position;
    uint32_t write = play;
    if (buffer->playing) {
        // The mixer's next period is committed to the output: the write cursor sits past it.
        uint64_t rate = buffer->frequency ? buffer->frequency : buffer->format.samples_per_second;
        uint64_t out_frames = device->output.period_bytes / device->primary_format.block_align;
        uint64_t frames = (out_frames * rate + device->primary_format.samples_per_second - 1) /
                          device->primary_format.samples_per_second;
        // With a period of 1024 frames at 44100 and a buffer at 22050, the mixer uses 512 frames
        // (rounded up where needed); one more is added, so 4-byte frames give a lead of 2052
        // bytes. Half the buffer is the limit, and the remainder is cut off so the cursor falls on
        // a whole frame.
        uint64_t lead = std::min<uint64_t>((frames + 1) * buffer->format.block_align, buffer->bytes / 2);
        lead -= lead % buffer->format.block_align;
        write = static_cast<uint32_t>((play + lead) % buffer->bytes);
    }
    if (play_cursor) *play_cursor = play;
    if (write_cursor) *write_cursor = write;
    return SOUND_OK;
}

int32_t buffer_set_current_position(SoundBuffer* self, uint32_t position) {
    MixBuffer* buffer = as_mix(self);
    if (buffer->primary) return SOUND_ERROR_INVALID;
    if (position >= buffer->bytes) return SOUND_ERROR_INVALID;
    std::lock_guard<std::mutex> guard(buffer->device->mutex);
    // Rounded down to a whole frame, which mix_one relies on: with 4-byte frames, 1001 becomes
    // 1000.
    buffer->play_position = position - position % buffer->format.block_align;
    buffer->fraction = 0;
    return SOUND_OK;
}

int32_t buffer_get_format(SoundBuffer* self, WaveFormat* format) {
    MixBuffer* buffer = as_mix(self);
    if (!format) return SOUND_ERROR_INVALID;
    std::lock_guard<std::mutex> guard(buffer->device->mutex);
    *format = buffer->primary ? buffer->device->primary_format : buffer->format;
    return SOUND_OK;
}

// Only the primary buffer takes a format, and only from priority level up. The output is closed
// and reopened in the new format; if that fails, the old format is put back and tried again, but
// the call still reports the failure.
int32_t buffer_set_format(SoundBuffer* self, const WaveFormat* format) {
    MixBuffer* buffer = as_mix(self);
    MixDevice* device = buffer->device;
    if (!buffer->primary || !format_is_playable(format)) return SOUND_ERROR_INVALID;
    if (device->level < SOUND_LEVEL_PRIORITY) return SOUND_ERROR_PRIORITY_NEEDED;
    WaveFormat previous;
    AudioOutput running;
    {
        std::lock_guard<std::mutex> guard(device->mutex);
        previous = device->primary_format;
        running = device->output;
        // The device keeps an empty output meanwhile: if neither reopening works, device_release
        // is then not handed the one already closed.
        device->output = AudioOutput{};
    }
    // Closed without the mutex, since a mixing call that is under way needs it to finish.
    audio_output_close(&running);
    {
        std::lock_guard<std::mutex> guard(device->mutex);
        device->primary_format = *format;
    }
    if (start_output(device)) return SOUND_OK;
    {
        std::lock_guard<std::mutex> guard(device->mutex);
        device->primary_format = previous;
    }
    start_output(device);
    return SOUND_ERROR_NO_DRIVER;
}

int32_t buffer_set_frequency(SoundBuffer* self, uint32_t frequency) {
    MixBuffer* buffer = as_mix(self);
    if (buffer->primary || !(buffer->flags & SOUND_BUFFER_CTRL_FREQUENCY))
        return SOUND_ERROR_CONTROL_UNAVAILABLE;
    // 0 goes back to the format's own rate and so passes the range check.
    if (frequency != 0 && (frequency < SOUND_FREQUENCY_MIN || frequency > SOUND_FREQUENCY_MAX))
        return SOUND_ERROR_INVALID;
    std::lock_guard<std::mutex> guard(buffer->device->mutex);
    buffer->frequency = frequency;
    return SOUND_OK;
}

int32_t buffer_set_pan(SoundBuffer* self, int32_t pan) {
    MixBuffer* buffer = as_mix(self);
    if (buffer->primary || !(buffer->flags & SOUND_BUFFER_CTRL_PAN)) return SOUND_ERROR_CONTROL_UNAVAILABLE;
    if (pan < SOUND_PAN_LEFT || pan > SOUND_PAN_RIGHT) return SOUND_ERROR_INVALID;
    std::lock_guard<std::mutex> guard(buffer->device->mutex);
    buffer->pan = pan;
    update_gains(buffer);
    return SOUND_OK;
}

int32_t buffer_set_volume(SoundBuffer* self, int32_t volume) {
    MixBuffer* buffer = as_mix(self);
    if (buffer->primary || !(buffer->flags & SOUND_BUFFER_CTRL_VOLUME))
        return SOUND_ERROR_CONTROL_UNAVAILABLE;
    if (volume < SOUND_VOLUME_MIN || volume > SOUND_VOLUME_MAX) return SOUND_ERROR_INVALID;
    std::lock_guard<std::mutex> guard(buffer->device->mutex);
    buffer->volume = volume;
    update_gains(buffer);
    return SOUND_OK;
}

// The mixer's memory cannot be taken away, so there is never anything to restore.
int32_t buffer_restore(SoundBuffer*) { return SOUND_OK; }

uint32_t device_release(SoundDevice* self);

uint32_t buffer_release(SoundBuffer* self) {
    MixBuffer* buffer = as_mix(self);
    if (--buffer->references > 0) return buffer->references;
    MixDevice* device = buffer->device;
    if (buffer->primary) {
        device->primary = nullptr;
    } else {
        // Unlinked under the mutex, so the mixer cannot be reading the buffer when its memory
        // goes. The guard ends before device_release, which may destroy the mutex. A buffer that
        // never reached the list, as after a failed allocation, is just not found.
        std::lock_guard<std::mutex> guard(device->mutex);
        for (MixBuffer** link = &device->buffers; *link; link = &(*link)->next) {
            if (*link == buffer) {
                *link = buffer->next;
                break;
            }
        }
    }
    delete[] buffer->data;
    delete[] buffer->staging;
    delete buffer;
    device_release(&device->interface);
    return 0;
}

// Shared by all buffers. The entries are matched by position, so they must stay in the order of
// the members of SoundBufferOperations.
const SoundBufferOperations buffer_operations = {
    buffer_lock,
    buffer_unlock,
    buffer_play,
    buffer_stop,
    buffer_get_status,
    buffer_get_current_position,
    buffer_set_current_position,
    buffer_get_format,
    buffer_set_format,
    buffer_set_frequency,
    buffer_set_pan,
    buffer_set_volume,
    buffer_restore,
    buffer_release,
};

// ---- device operations ----

uint32_t device_add_ref(SoundDevice* self) { return ++as_mix(self)->references; }

// When the count reaches 0 no buffer is left, since each one holds a reference. The output is
// closed before the device goes, because its callback works on the device.
uint32_t device_release(SoundDevice* self) {
    MixDevice* device = as_mix(self);
    if (--device->references > 0) return device->references;
    audio_output_close(&device->output);
    delete device;
    return 0;
}

// The result has one reference for the caller and takes one on the device, which buffer_release
// gives back. Memory, format and list entry are left to device_create_buffer.
MixBuffer* new_buffer(MixDevice* device, uint32_t flags) {
    auto* buffer = new (std::nothrow) MixBuffer{};
    if (!buffer) return nullptr;
    buffer->interface.operations = &buffer_operations;
    buffer->device = device;
    buffer->references = 1;
    buffer->flags = flags;
    update_gains(buffer);
    device_add_ref(&device->interface);
    return buffer;
}

int32_t device_create_buffer(SoundDevice* self, const SoundBufferDesc* desc, SoundBuffer** result) {
    MixDevice* device = as_mix(self);
    if (!result) return SOUND_ERROR_INVALID;
    *result = nullptr;
    if (!desc || desc->size < sizeof(SoundBufferDesc) - sizeof(void*)) return SOUND_ERROR_INVALID;
    if (desc->flags & SOUND_BUFFER_PRIMARY) {
        if (desc->buffer_bytes != 0 || desc->format) return SOUND_ERROR_INVALID;
        // There is one primary buffer per device: asking again gives the same object with one more
        // reference, and the new flags are not looked at.
        if (device->primary) {
            device->primary->references++;
        } else {
            device->primary = new_buffer(device, desc->flags);
            if (!device->primary) return SOUND_ERROR_OUT_OF_MEMORY;
            device->primary->primary = true;
        }
        *result = &device->primary->interface;
        return SOUND_OK;
    }
    const WaveFormat* format = desc->format;
    if (!format_is_playable(format) || desc->buffer_bytes < 4 || desc->buffer_bytes > 0x0FFFFFFF ||
        desc->buffer_bytes % format->block_align != 0) {
        return SOUND_ERROR_INVALID;
    }
    MixBuffer* buffer = new_buffer(device, desc->flags);
    if (!buffer) return SOUND_ERROR_OUT_OF_MEMORY;
    buffer->format = *format;
    buffer->bytes = desc->buffer_bytes;
    buffer->data = new (std::nothrow) uint8_t[buffer->bytes]();
    buffer->staging = new (std::nothrow) uint8_t[buffer->bytes]();
    if (!buffer->data || !buffer->staging) {
        // Also gives back the device reference; delete[] accepts the null pointer of the
        // allocation that failed.
        buffer_release(&buffer->interface);
        return SOUND_ERROR_OUT_OF_MEMORY;
    }
    {
        std::lock_guard<std::mutex> guard(device->mutex);
        // Entered into the list only when complete, as the mixer may reach it from then on.
        buffer->next = device->buffers;
        device->buffers = buffer;
    }
    *result = &buffer->interface;
    return SOUND_OK;
}

int32_t device_get_caps(SoundDevice*, SoundDeviceCaps* caps) {
    if (!caps) return SOUND_ERROR_INVALID;
    std::memset(caps, 0, sizeof *caps);
    caps->size = sizeof *caps;
    caps->min_secondary_rate = SOUND_FREQUENCY_MIN;
    caps->max_secondary_rate = SOUND_FREQUENCY_MAX;
    caps->primary_buffers = 1;
    return SOUND_OK;
}

// There is no window to bind to here; only the level matters (for the primary format).
int32_t device_set_cooperative_level(SoundDevice* self, void*, uint32_t level) {
    if (level < SOUND_LEVEL_NORMAL || level > 3) return SOUND_ERROR_INVALID;
    as_mix(self)->level = level;
    return SOUND_OK;
}

const SoundDeviceOperations device_operations = {
    device_add_ref, device_release, device_create_buffer, device_get_caps, device_set_cooperative_level,
};

}  // namespace

int32_t sound_device_create(SoundDevice** result) {
    if (!result) return SOUND_ERROR_INVALID;
    *result = nullptr;
    auto* device = new (std::nothrow) MixDevice{};
    if (!device) return SOUND_ERROR_OUT_OF_MEMORY;
    device->interface.operations = &device_operations;
    device->references = 1;
    device->level = SOUND_LEVEL_NORMAL;
    device->primary_format = pcm_wave_format(44100, 16, 2);
    if (!start_output(device)) {
        // Deleted directly: no output was opened, so there is none to close.
        delete device;
        return SOUND_ERROR_NO_DRIVER;
    }
    *result = &device->interface;
    return SOUND_OK;
}

}  // namespace kivo::platform
