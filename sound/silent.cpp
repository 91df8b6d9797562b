/*
 * Models a sound device with arithmetic on the millisecond timer: bytes committed minus the bytes
 * the clock says were played give the fill level. After opening, the feed asks for readiness, gets
 * space in one scratch block and commits it. The commit that completes the prefill starts the
 * clock. Running dry or switching the sound on or off returns to the unstarted state, so the
 * prefill is needed again.
 */
#include "sound/silent.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/memory.h"
#include "base/timer.h"
#include "sound/directsound.h"

namespace kivo {

// The state is built inside the slot's own storage, so a field added to it must not outgrow that
// room.
static_assert(sizeof(SilentState) <= SOUND_OUTPUT_STATE_BYTES && alignof(SilentState) <= 8,
              "the state fits a slot");

SilentState* silent_state(SoundTrack* slot) { return static_cast<SilentState*>(slot->output); }
const SilentState* silent_state(const SoundTrack* slot) {
    return static_cast<const SilentState*>(slot->output);
}
namespace {

uint32_t played_ms(const SilentState& s) {
    if (!s.playing) return 0;
    if (s.paused) return s.paused_ms;
    return ms_timer() - s.start_time;
}

// Rounded down to whole blocks, so that levels stay block-aligned: at 88200 bytes per second and
// 4-byte blocks, 7 ms give 617 bytes, counted as 616.
uint64_t played_bytes(const SilentState& s) {
    uint64_t bytes = static_cast<uint64_t>(played_ms(s)) * s.bytes_per_second / 1000;
    return bytes - bytes % s.block_align;
}

// The start time can stay stale, because the commit that starts playing sets it. The pause flag
// and the running total are kept.
void restart_empty(SilentState& s) {
    s.playing = 0;
    s.committed = 0;
    s.paused_ms = 0;
}

int silent_ready(SoundTrack* slot) {
    SilentState& s = *silent_state(slot);
    if (s.paused || !slot->sound_on) return 0;
    uint64_t played = played_bytes(s);
    if (s.playing && played >= s.committed) {
        // Everything committed has been played: it ran dry.
        sound_track_mark_underrun(slot);
        restart_empty(s);
        played = 0;
    }
    uint64_t level = s.committed - played;
    return level + s.block_align <= s.buffer_size ? 1 : 0;
}

int silent_get_space(SoundTrack* slot, uint8_t** address, uint32_t* bytes) {
    SilentState& s = *silent_state(slot);
    // The clock moves on after the readiness check, so played bytes may have passed the committed
    // ones; the minimum keeps the unsigned level from wrapping.
    uint64_t level = s.committed - std::min(played_bytes(s), s.committed);
    uint64_t room = s.buffer_size > level ? s.buffer_size - level : 0;
    // Before the start only the rest of the prefill is offered.
    if (!s.playing) room = std::min<uint64_t>(room, s.prefill > s.committed ? s.prefill - s.committed : 0);
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(room, s.chunk));
    n -= n % s.block_align;
    if (n == 0) return 0;
    *address = s.scratch;
    *bytes = n;
    return 1;
}

int silent_commit(SoundTrack* slot, uint32_t bytes) {
    SilentState& s = *silent_state(slot);
    bytes = std::min(bytes, s.chunk);
    s.committed += bytes;
    s.total_committed += bytes;
    if (!s.playing && s.committed >= s.prefill && !s.paused) {
        s.playing = 1;
        s.start_time = ms_timer();
    }
    return 1;
}

void silent_set_volume(SoundTrack*, uint32_t) {}
void silent_set_pan(SoundTrack*, uint32_t) {}

int silent_pause(SoundTrack* slot, int pause) {
    SilentState& s = *silent_state(slot);
    if (pause && !s.paused) {
        s.paused_ms = played_ms(s);
        s.paused = 1;
    } else if (!pause && s.paused) {
        s.paused = 0;
        // Moves the start forward by the length of the pause: paused at 250 ms played and resumed
        // at timer 10000, it becomes 9750.
        s.start_time = ms_timer() - s.paused_ms;
    }
    return static_cast<int>(s.paused);
}

int silent_on_off(SoundTrack* slot, int on) {
    SilentState& s = *silent_state(slot);
    if (on && !slot->sound_on) {
        restart_empty(s);
        slot->sound_on = 1;
    } else if (!on && slot->sound_on) {
        restart_empty(s);
        slot->sound_on = 0;
    }
    return static_cast<int>(slot->sound_on);
}

void silent_close(SoundTrack* slot) {
    SilentState& s = *silent_state(slot);
    mem_free(s.scratch);
    s.scratch = nullptr;
}

const SoundOperations silent_operations = {
    silent_ready, silent_get_space, silent_commit, silent_set_volume, silent_set_pan,
    silent_pause, silent_on_off,    silent_close,  nullptr,           nullptr,
};

}  // namespace

SoundOpen sound_system_silent(void*) { return silent_sound_open; }

int silent_sound_open(SoundTrack* slot, uint32_t sample_rate, uint32_t bits, uint32_t channels, uint32_t,
                      const SoundMovieLength* movie) {
    if (!slot) return 0;
    // Clears the whole slot, ring pointers included, so those must be set after opening. The
    // operations are filled in last, so a failed open leaves them null and the feed skips the
    // slot.
    std::memset(slot, 0, sizeof *slot);
    slot->output = new (slot->output_storage) SilentState{};
    if ((bits != 8 && bits != 16) || channels < 1 || channels > 2 || sample_rate == 0) return 0;
    SilentState& s = *silent_state(slot);
    slot->sample_rate = sample_rate;
    slot->bits = bits;
    slot->channels = channels;
    s.bytes_per_second = sample_rate * channels * bits / 8;
    s.block_align = channels * bits / 8;
    // The same figures as the looping-buffer output, so that the feed behaves alike.
    s.buffer_size = directsound_buffer_size(s.bytes_per_second);
    s.chunk = directsound_chunk(s.bytes_per_second);
    uint64_t total = sound_total_bytes(sample_rate, bits, channels, movie);
    // A sound shorter than the buffer lowers the prefill to its own length, as it could otherwise
    // never start. A total of 0 means an unknown length and takes the full buffer.
    s.prefill = total ? static_cast<uint32_t>(std::min<uint64_t>(s.buffer_size, total)) : s.buffer_size;
    s.prefill -= s.prefill % s.block_align;
    if (s.prefill == 0) s.prefill = s.block_align;
    s.scratch = static_cast<uint8_t*>(mem_alloc(s.chunk));
    if (!s.scratch) return 0;
    // The threshold counts ring bytes, and a feed converting to 8 bits takes two of them for each
    // output byte.
    slot->feed_threshold = bits == 8 ? s.chunk * 2 : s.chunk;
    slot->sound_on = 1;
    slot->operations = silent_operations;
    return 1;
}

uint64_t silent_bytes_committed(const SoundTrack* slot) { return silent_state(slot)->total_committed; }

}  // namespace kivo
