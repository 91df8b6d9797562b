/*
 * Plays queued PCM buffers through an audio output and offers this as a table of wave functions. A
 * header is prepared, then written to the queue; the output's callback, fill_from_queue, copies
 * from the front header, marks it done when used up, and pads with silence. The device mutex
 * guards the queue, the offset into its front header, the pause flag, the gains and the byte
 * count. The queue holds pointers only, so a header and its data must stay alive until it is
 * marked done.
 */
#include "platform/wave_device.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>

#include "platform/audio_output.h"

namespace kivo::platform {

struct WaveDevice {
    AudioOutput output{};
    WaveFormat format{};
    std::mutex mutex;
    // Guarded by the mutex: the audio thread plays from the front.
    std::deque<WaveHeader*> queue;
    uint32_t front_offset = 0;
    bool paused = false;
    // 16.16 gains; 0x10000 passes the samples unchanged.
    uint32_t left_gain = 0x10000;
    uint32_t right_gain = 0x10000;
    uint64_t bytes_played = 0;
};

namespace {

uint32_t level_to_gain(uint32_t level) {
    // Adding the top bit makes full level an exact unity gain: 0x7FFF stays 0x7FFF, 0x8000 becomes
    // 0x8001.
    return level + (level >> 15);  // 0xFFFF -> 0x10000 exactly, 0 -> 0
}

// The stream must begin on a frame boundary, since the channel is told from the byte index. Mono
// uses the left gain. Gains from level_to_gain do not pass 0x10000, so the scaled samples need no
// clipping.
void apply_gains(const WaveFormat& format, uint8_t* stream, int bytes, uint32_t left, uint32_t right) {
    if (left == 0x10000 && right == 0x10000) return;
    const bool stereo = format.channels == 2;
    if (format.bits_per_sample == 8) {
        for (int i = 0; i < bytes; i++) {
            uint32_t gain = (stereo && (i & 1)) ? right : left;
            // Unsigned 8-bit samples rest at 128, so scaling works on the distance from it: 228 at
            // gain 0x8000 is 100, halved to 50, stored as 178.
            int32_t centred = static_cast<int32_t>(stream[i]) - 128;
            int32_t scaled = static_cast<int32_t>((static_cast<int64_t>(centred) * gain) >> 16);
            stream[i] = static_cast<uint8_t>(scaled + 128);
        }
        return;
    }
    for (int i = 0; i + 1 < bytes; i += 2) {
        uint32_t gain = (stereo && ((i >> 1) & 1)) ? right : left;
        // Samples are put together low byte first, whatever the machine's order. Bytes E8 03 are
        // 1000, which gain 0x8001 turns into 500.
        int16_t sample = static_cast<int16_t>(static_cast<uint16_t>(stream[i] | (stream[i + 1] << 8)));
        int32_t scaled = static_cast<int32_t>((static_cast<int64_t>(sample) * gain) >> 16);
        uint16_t out = static_cast<uint16_t>(scaled);
        stream[i] = static_cast<uint8_t>(out);
        stream[i + 1] = static_cast<uint8_t>(out >> 8);
    }
}

void fill_from_queue(void* user, uint8_t* stream, int bytes) {
    auto* device = static_cast<WaveDevice*>(user);
    const uint8_t silence = device->format.bits_per_sample == 8 ? 0x80 : 0;
    std::lock_guard<std::mutex> guard(device->mutex);
    int filled = 0;
    // One call may span several headers, and one header several calls. With 1000-byte headers and
    // 600-byte requests, the second call takes the last 400 bytes of the first header and 200 of
    // the next.
    while (!device->paused && filled < bytes && !device->queue.empty()) {
        WaveHeader* header = device->queue.front();
        uint32_t left_in_header = header->buffer_length - device->front_offset;
        uint32_t take = std::min<uint32_t>(left_in_header, static_cast<uint32_t>(bytes - filled));
        std::memcpy(stream + filled, header->data + device->front_offset, take);
        filled += static_cast<int>(take);
        device->front_offset += take;
        device->bytes_played += take;
        // A header of length 0 also ends here, having copied nothing, so it cannot stall the
        // queue.
        if (device->front_offset >= header->buffer_length) {
            device->queue.pop_front();
            device->front_offset = 0;
            // Queued is cleared before done is set, so whoever sees the done flag can write the
            // header again. The header is not touched after that.
            wave_header_clear_flags(header, WAVE_HEADER_QUEUED);
            wave_header_set_flags(header, WAVE_HEADER_DONE);
        }
    }
    // Covers an empty queue and a paused device alike; a buffer filled completely gets 0 bytes of
    // silence.
    std::memset(stream + filled, silence, static_cast<size_t>(bytes - filled));
    apply_gains(device->format, stream, filled, device->left_gain, device->right_gain);
}

int sdl_open(WaveDevice** result, const WaveFormat* format) {
    *result = nullptr;
    // The block size must match the other fields, for example 4 bytes for 16-bit stereo.
    if (!format || format->format_tag != WAVE_FORMAT_PCM ||
        (format->bits_per_sample != 8 && format->bits_per_sample != 16) || format->channels < 1 ||
        format->channels > 2 || format->samples_per_second == 0 ||
        format->block_align != format->channels * format->bits_per_sample / 8) {
        return WAVE_ERROR_BAD_FORMAT;
    }
    auto* device = new (std::nothrow) WaveDevice;
    if (!device) return WAVE_ERROR_NO_DEVICE;
    // The callback reads the format without the mutex, so it is set before the output opens.
    device->format = *format;
    if (!audio_output_open(&device->output, *format, fill_from_queue, device)) {
        delete device;
        return WAVE_ERROR_NO_DEVICE;
    }
    *result = device;
    return WAVE_OK;
}

int sdl_prepare(WaveDevice* device, WaveHeader* header) {
    if (!device || !header) return WAVE_ERROR_INVALID;
    wave_header_set_flags(header, WAVE_HEADER_PREPARED);
    return WAVE_OK;
}

int sdl_unprepare(WaveDevice* device, WaveHeader* header) {
    if (!device || !header) return WAVE_ERROR_INVALID;
    if (wave_header_flags(header) & WAVE_HEADER_QUEUED) return WAVE_ERROR_STILL_PLAYING;
    wave_header_clear_flags(header, WAVE_HEADER_PREPARED);
    return WAVE_OK;
}

int sdl_write(WaveDevice* device, WaveHeader* header) {
    if (!device || !header) return WAVE_ERROR_INVALID;
    uint32_t flags = wave_header_flags(header);
    if (!(flags & WAVE_HEADER_PREPARED)) return WAVE_ERROR_NOT_PREPARED;
    if (flags & WAVE_HEADER_QUEUED) return WAVE_ERROR_STILL_PLAYING;
    std::lock_guard<std::mutex> guard(device->mutex);
    // The flags change under the mutex and before the push, so the callback cannot finish the
    // header before it is marked queued.
    wave_header_clear_flags(header, WAVE_HEADER_DONE);
    wave_header_set_flags(header, WAVE_HEADER_QUEUED);
    device->queue.push_back(header);
    return WAVE_OK;
}

int sdl_pause(WaveDevice* device) {
    if (!device) return WAVE_ERROR_INVALID;
    std::lock_guard<std::mutex> guard(device->mutex);
    // The queue and front_offset stay as they are, so sdl_restart goes on from the very byte where
    // playing stopped.
    device->paused = true;
    return WAVE_OK;
}

int sdl_restart(WaveDevice* device) {
    if (!device) return WAVE_ERROR_INVALID;
    std::lock_guard<std::mutex> guard(device->mutex);
    device->paused = false;
    return WAVE_OK;
}

int sdl_reset(WaveDevice* device) {
    if (!device) return WAVE_ERROR_INVALID;
    std::lock_guard<std::mutex> guard(device->mutex);
    // Headers are given back as done although not fully played, so their owner can unprepare them.
    // The pause flag, gains and byte count are kept.
    for (WaveHeader* header : device->queue) {
        wave_header_clear_flags(header, WAVE_HEADER_QUEUED);
        wave_header_set_flags(header, WAVE_HEADER_DONE);
    }
    device->queue.clear();
    device->front_offset = 0;
    return WAVE_OK;
}

int sdl_set_volume(WaveDevice* device, uint32_t levels) {
    if (!device) return WAVE_ERROR_INVALID;
    std::lock_guard<std::mutex> guard(device->mutex);
    // The low half is the left level and the high half the right: 0x8000FFFF gives a left gain of
    // 0x10000 and a right gain of 0x8001.
    device->left_gain = level_to_gain(levels & 0xFFFF);
    device->right_gain = level_to_gain(levels >> 16);
    return WAVE_OK;
}

int sdl_close(WaveDevice* device) {
    if (!device) return WAVE_ERROR_INVALID;
    {
        std::lock_guard<std::mutex> guard(device->mutex);
        // A device with headers still queued stays open; sdl_reset empties the queue first.
        if (!device->queue.empty()) return WAVE_ERROR_STILL_PLAYING;
    }
    // The mutex is released by now, in case closing has to wait for a callback that needs it. The
    // output goes before the device, which the callback uses.
    audio_output_close(&device->output);
    delete device;
    return WAVE_OK;
}

const WaveOutFunctions sdl_functions = {
    sdl_open,    sdl_prepare, sdl_unprepare,  sdl_write, sdl_pause,
    sdl_restart, sdl_reset,   sdl_set_volume, sdl_close,
};

}  // namespace

const WaveOutFunctions& system_wave_out() { return sdl_functions; }

// Counts bytes copied from headers to the output, without the silence, over the device's whole
// life.
uint64_t wave_device_bytes_played(WaveDevice* device) {
    if (!device) return 0;
    std::lock_guard<std::mutex> guard(device->mutex);
    return device->bytes_played;
}

}  // namespace kivo::platform
