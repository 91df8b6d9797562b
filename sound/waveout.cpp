/*
 * Plays a track through sixteen wave buffers that are filled one at a time. Opening clears the
 * slot, works out the sizes, allocates one block and marks the buffers done, which here means
 * free. The feed then repeats three calls in order: ready picks a free buffer into `chosen`,
 * get_space gives its address, and commit records its length. Committed buffers wait in memory
 * until the start threshold is reached, then go to the device together; later ones go at once.
 * Volume and pan stay in the slot's state, so they outlast an off.
 */
#include "sound/waveout.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/memory.h"

namespace kivo {

static_assert(sizeof(WaveOutState) <= SOUND_OUTPUT_STATE_BYTES && alignof(WaveOutState) <= 8,
              "the state fits a slot");

WaveOutState* waveout_state(SoundTrack* slot) { return static_cast<WaveOutState*>(slot->output); }
const WaveOutState* waveout_state(const SoundTrack* slot) {
    return static_cast<const WaveOutState*>(slot->output);
}
namespace {

using platform::wave_out;
using platform::WaveHeader;

uint32_t bytes_per_second(const SoundTrack* slot) {
    return slot->sample_rate * slot->bits * slot->channels / 8;
}

// Without a device the values just stay in the state, and open_device applies them when the sound
// comes back on.
void apply_volume(SoundTrack* slot) {
    WaveOutState& s = *waveout_state(slot);
    if (s.device) wave_out().set_volume(s.device, waveout_device_levels(s.volume, s.pan));
}

bool open_device(SoundTrack* slot) {
    WaveOutState& s = *waveout_state(slot);
    const uint32_t bps = bytes_per_second(slot);
    s.buffer_size = waveout_buffer_size(bps);
    s.start_threshold = waveout_start_threshold(bps, s.total_bytes);
    // An off and on again comes through here, so the play state starts from nothing and the
    // threshold has to be reached anew.
    s.chosen = s.last_written = -1;
    s.started = 0;
    s.queued = 0;

    const size_t buffers_bytes = static_cast<size_t>(WAVE_BUFFER_COUNT) * s.buffer_size;
    const size_t table_bytes = WAVE_BUFFER_COUNT * sizeof(WaveHeader*);
    const size_t memory_size = buffers_bytes + table_bytes + WAVE_BUFFER_COUNT * sizeof(WaveHeader);
    auto* memory = static_cast<uint8_t*>(mem_alloc(memory_size));
    if (!memory) return false;
    s.memory = memory;
    s.memory_size = static_cast<uint32_t>(memory_size);
    s.headers = reinterpret_cast<WaveHeader**>(memory + buffers_bytes);
    auto* records = reinterpret_cast<WaveHeader*>(memory + buffers_bytes + table_bytes);
    std::memset(memory + buffers_bytes, 0, memory_size - buffers_bytes);
    for (int i = 0; i < WAVE_BUFFER_COUNT; i++) {
        s.headers[i] = &records[i];
        records[i].data = memory + static_cast<size_t>(i) * s.buffer_size;
    }
    std::memset(memory, slot->bits == 8 ? 0x80 : 0, buffers_bytes);

    platform::WaveFormat format = platform::pcm_wave_format(slot->sample_rate, slot->bits, slot->channels);
    if (wave_out().open(&s.device, &format) != platform::WAVE_OK) {
        s.device = nullptr;
        mem_free(s.memory);
        s.memory = nullptr;
        s.headers = nullptr;
        s.memory_size = 0;
        return false;
    }
    for (int i = 0; i < WAVE_BUFFER_COUNT; i++) {
        WaveHeader* header = s.headers[i];
        header->buffer_length = s.buffer_size;
        wave_out().prepare_header(s.device, header);
        // waveout_ready takes only done buffers, so without this mark the unused ones could not be
        // filled.
        platform::wave_header_set_flags(header, platform::WAVE_HEADER_DONE);
    }
    // A freshly opened device plays at full level here; the track's setting must survive an off/on.
    apply_volume(slot);
    return true;
}

void close_device(SoundTrack* slot) {
    WaveOutState& s = *waveout_state(slot);
    if (s.device) {
        // The reset makes the device give back queued buffers, which must happen before their
        // headers are unprepared and the memory is freed.
        wave_out().reset(s.device);
        for (int i = 0; i < WAVE_BUFFER_COUNT; i++) {
            WaveHeader* header = s.headers[i];
            header->buffer_length = s.buffer_size;
            wave_out().unprepare_header(s.device, header);
            platform::wave_header_set_flags(header, platform::WAVE_HEADER_DONE);
        }
        wave_out().close(s.device);
        s.device = nullptr;
    }
    mem_free(s.memory);
    s.memory = nullptr;
    s.headers = nullptr;
    s.memory_size = 0;
}

int waveout_ready(SoundTrack* slot) {
    WaveOutState& s = *waveout_state(slot);
    if (s.paused || !slot->sound_on || !s.headers) return 0;
    if (s.started) {
        bool all_done = true;
        for (int i = 0; i < WAVE_BUFFER_COUNT && all_done; i++)
            all_done = platform::wave_header_done(s.headers[i]);
        // Once started, sixteen done buffers mean the device has run dry. The queue goes back to
        // its unstarted state, so sound collects up to the threshold again from buffer 0.
        if (all_done) {
            sound_track_mark_underrun(slot);
            s.started = 0;
            s.queued = 0;
            s.last_written = s.chosen = -1;
        }
    }
    // Going round in order keeps the sound in sequence: 15 is followed by 16 % 16 = 0, and -1
    // leads to buffer 0, where the start in waveout_commit begins writing.
    int next = (s.last_written + 1) % WAVE_BUFFER_COUNT;
    if (platform::wave_header_done(s.headers[next])) {
        s.chosen = next;
        return 1;
    }
    for (int i = 0; i < WAVE_BUFFER_COUNT; i++) {
        if (platform::wave_header_done(s.headers[i])) {
            s.chosen = i;
            return 1;
        }
    }
    return 0;
}

int waveout_get_space(SoundTrack* slot, uint8_t** address, uint32_t* bytes) {
    WaveOutState& s = *waveout_state(slot);
    if (s.chosen < 0 || !s.headers) return 0;
    *address = s.headers[s.chosen]->data;
    *bytes = s.buffer_size;
    return 1;
}

// The done mark has to go before the write: cleared afterwards, it could wipe out the mark of a
// buffer the device had already finished.
void write_header(WaveOutState& s, WaveHeader* header) {
    platform::wave_header_clear_flags(header, platform::WAVE_HEADER_DONE);
    if (s.device) wave_out().write(s.device, header);
}

// Needs a buffer chosen by waveout_ready and uses the choice up, so a second commit without a new
// ready returns 0.
int waveout_commit(SoundTrack* slot, uint32_t bytes) {
    WaveOutState& s = *waveout_state(slot);
    if (s.chosen < 0) return 0;
    bytes = std::min(bytes, s.buffer_size);
    WaveHeader* header = s.headers[s.chosen];
    s.last_written = s.chosen;
    s.queued += bytes;
    s.chosen = -1;
    // The committed length stays with the buffer, so a short last buffer never plays what an
    // earlier use left behind it.
    header->buffer_length = bytes;
    if (s.started) {
        write_header(s, header);
    } else if (s.queued >= s.start_threshold) {
        s.started = 1;
        // Before the start, buffers are filled from 0 upwards, so these are the waiting ones in
        // order. At 22050 Hz, 16-bit mono, a buffer is 2784 bytes and the threshold 22080, so the
        // eighth full commit (22272 bytes) writes buffers 0 to 7.
        for (int i = 0; i <= s.last_written; i++) write_header(s, s.headers[i]);
    }
    return 1;
}

void waveout_set_volume(SoundTrack* slot, uint32_t volume) {
    WaveOutState& s = *waveout_state(slot);
    // The added 1 lets 65535 reach the full 0x7FFF while 0 still gives 0; 32768 becomes 16383.
    s.volume = (volume >= 65536)
                   ? 0x7FFF
                   : static_cast<uint32_t>((static_cast<uint64_t>(volume) + 1) * 0x7FFF / 0x10000);
    apply_volume(slot);
}

void waveout_set_pan(SoundTrack* slot, uint32_t pan) {
    WaveOutState& s = *waveout_state(slot);
    s.pan = pan > 65536 ? 0x10000 : pan;
    apply_volume(slot);
}

int waveout_pause(SoundTrack* slot, int pause) {
    WaveOutState& s = *waveout_state(slot);
    if (pause) {
        if (s.device) wave_out().pause(s.device);
        s.paused = 1;
    } else {
        if (s.device) wave_out().restart(s.device);
        s.paused = 0;
    }
    return static_cast<int>(s.paused);
}

int waveout_on_off(SoundTrack* slot, int on) {
    if (on) {
        if (!slot->sound_on && open_device(slot)) slot->sound_on = 1;
    } else if (slot->sound_on) {
        close_device(slot);
        slot->sound_on = 0;
    }
    return static_cast<int>(slot->sound_on);
}

void waveout_close(SoundTrack* slot) { close_device(slot); }

const SoundOperations waveout_operations = {
    waveout_ready,   waveout_get_space, waveout_commit, waveout_set_volume,
    waveout_set_pan, waveout_pause,     waveout_on_off, waveout_close,
    nullptr,         nullptr,
};

}  // namespace

// A sixteenth of a second, rounded up to a multiple of 32 bytes: 44100 bytes per second give 2756,
// plus 31 is 2787, cut to 2784.
uint32_t waveout_buffer_size(uint32_t bps) {
    return static_cast<uint32_t>((static_cast<uint64_t>(bps) * 1000 / 16000 + 31) & ~uint64_t{31});
}

uint32_t waveout_start_threshold(uint32_t bps, uint64_t total_bytes) {
    uint64_t half_second = (static_cast<uint64_t>(bps) * 1000 / 2000 + 31) & ~uint64_t{31};
    return static_cast<uint32_t>(std::min(half_second, total_bytes));
}

// The pan lowers only the far side. Volume 0x7FFF at pan 0x4000 keeps left at 0x7FFF and takes
// right to 0x4000, which stretch to 0xFFFF and 0x8000, giving 0x8000FFFF. A volume above 0x7FFF
// would spill left into right's half.
uint32_t waveout_device_levels(uint32_t volume, uint32_t pan) {
    uint64_t left = volume;
    uint64_t right = volume;
    if (pan > 0x7FFF) {
        left = static_cast<uint64_t>(volume) * (0x10000 - pan) / 32769;
    } else {
        right = static_cast<uint64_t>(volume) * pan / 0x7FFF;
    }
    // The internal scale tops out at 0x7FFF; the device's at 0xFFFF. Stretching one onto the other
    // keeps the loudest setting at full level rather than half of it.
    left = left * 0xFFFF / 0x7FFF;
    right = right * 0xFFFF / 0x7FFF;
    return static_cast<uint32_t>(left | (right << 16));
}

SoundOpen sound_system_waveout(void*) { return waveout_sound_open; }

int waveout_sound_open(SoundTrack* slot, uint32_t sample_rate, uint32_t bits, uint32_t channels, uint32_t,
                       const SoundMovieLength* movie) {
    if (!slot) return 0;
    std::memset(slot, 0, sizeof *slot);
    slot->output = new (slot->output_storage) WaveOutState{};
    WaveOutState& s = *waveout_state(slot);
    slot->sample_rate = sample_rate;
    slot->bits = bits;
    slot->channels = channels;
    slot->underrun = 0;
    uint64_t total = sound_total_bytes(sample_rate, bits, channels, movie);
    // With the length unknown, one second of sound is assumed, which at normal rates leaves the
    // half-second start in force.
    s.total_bytes = total ? total : static_cast<uint64_t>(sample_rate) * bits * channels / 8;
    s.volume = s.pan = 0x7FFF;
    s.paused = 0;
    slot->sound_on = 1;
    slot->operations = waveout_operations;
    if (!open_device(slot)) return 0;
    // The ring holds 16-bit samples, so an 8-bit output uses two ring bytes for each byte it
    // plays: a 1408-byte buffer needs 2816.
    slot->feed_threshold = bits == 16 ? s.buffer_size : s.buffer_size * 2;
    return 1;
}

}  // namespace kivo
