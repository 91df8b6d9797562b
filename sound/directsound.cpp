/*
 * Plays a track through a looping DirectSound buffer that the caller keeps filled ahead of the
 * play cursor. The selector chooses the device and returns the open function, which creates the
 * buffer, silences it and installs the operations in the slot. From then on the caller repeats
 * ready, get_space and commit: ready leaves the writable byte count in lock_size, get_space locks
 * that much, and commit unlocks it and advances write_offset. Sound starts at the commit that uses
 * up the prefill. Each track's state lives inside its slot, while the device, its hold count and
 * the primary buffer are shared.
 */
#include "sound/directsound.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/timer.h"
#include "platform/thread.h"

namespace kivo {

// Open builds the state in the slot's output_storage with placement new, so a field added to it
// must not outgrow that storage.
static_assert(sizeof(DirectSoundState) <= SOUND_OUTPUT_STATE_BYTES && alignof(DirectSoundState) <= 8,
              "the state fits a slot");

DirectSoundState* directsound_state(SoundTrack* slot) { return static_cast<DirectSoundState*>(slot->output); }
namespace {

using platform::SoundBuffer;
using platform::SoundDevice;

// Serves twice, in bytes: the spread allowed between cursor readings, and the gap kept free
// between new data and the play cursor.
constexpr uint32_t CURSOR_GAP = 1024;
constexpr uint32_t READING_FRESH_MS = 12;
constexpr uint32_t PLAY_RETRY_MS = 50;
constexpr uint32_t LOST_RETRY_MS = 10;
// Nine tenths of the 600 ms the buffer holds. After a longer silence between readings the cursor
// may have gone right round, which positions modulo the buffer size cannot show.
constexpr uint32_t STALL_LIMIT_MS = 540;
constexpr uint32_t SECONDARY_FLAGS = platform::SOUND_BUFFER_CTRL_FREQUENCY | platform::SOUND_BUFFER_CTRL_PAN |
                                     platform::SOUND_BUFFER_CTRL_VOLUME |
                                     platform::SOUND_BUFFER_GLOBAL_FOCUS |
                                     platform::SOUND_BUFFER_GET_CURRENT_POSITION2;
static_assert(SECONDARY_FLAGS == 0x180E0);

// Process-wide; changed only by the selector, open and close, all on the thread that opens movies.
struct Shared {
    // Separate from object because a null object is a valid choice: it means that acquire_object
    // creates the device when it is first held.
    bool have_object = false;  // false: no object chosen yet
    SoundDevice* object = nullptr;
    // True when the device is ours to create and release; a device passed in by the caller is not
    // released here.
    bool created_here = false;
    int32_t (*create)(SoundDevice**) = nullptr;
    // Counts open tracks plus the selector's brief trial hold, whereas open_outputs counts just
    // the tracks that got a buffer.
    uint32_t holders = 0;
    uint32_t open_outputs = 0;
    // Raised once the cooperative level is granted and cleared by the next open, so the primary
    // format is set once per created device.
    bool set_primary_format = false;
    SoundBuffer* primary = nullptr;
};
Shared shared;

// Takes a hold on the device, creating it on the first one if it is ours. On failure the count is
// back at 0, so the caller must not call release_hold.
bool acquire_object() {
    shared.holders++;
    if (shared.holders > 1) return true;
    if (shared.created_here) {
        if (!shared.create) {
            shared.holders = 0;
            return false;
        }
        SoundDevice* object = nullptr;
        if (shared.create(&object) < 0 || !object) {
            shared.holders--;
            return false;
        }
        shared.object = object;
        shared.have_object = true;
        // There is no window to find here: the level is what counts.
        if (object->operations->set_cooperative_level(object, nullptr, platform::SOUND_LEVEL_PRIORITY) >= 0) {
            shared.set_primary_format = true;
        }
    }
    // The size field has to be filled in before the structure is passed to DirectSound.
    platform::SoundDeviceCaps caps{};
    caps.size = sizeof caps;
    shared.object->operations->get_caps(shared.object, &caps);
    return true;
}

// Gives back one hold; the last one releases a device created here. created_here and create stay
// set, so the next acquire_object can make the device afresh.
void release_hold() {
    if (shared.holders == 0) return;
    if (--shared.holders > 0) return;
    if (shared.created_here && shared.have_object && shared.object) {
        // The primary buffer belongs to the object and goes with it.
        if (shared.primary) {
            shared.primary->operations->release(shared.primary);
            shared.primary = nullptr;
        }
        shared.object->operations->release(shared.object);
        shared.object = nullptr;
        shared.have_object = false;
        shared.set_primary_format = false;
    }
}

// Locks part of the ring, restoring the buffer and trying again for as long as it is reported
// lost. A range that crosses the end comes back in two pieces: with a 106496-byte buffer, 10000
// bytes from offset 100000 give 6496 at the end and 3504 at the start.
int32_t lock_region(SoundBuffer* buffer, uint32_t offset, uint32_t bytes, void** first, uint32_t* first_bytes,
                    void** second, uint32_t* second_bytes) {
    const auto* ops = buffer->operations;
    int32_t result = ops->lock(buffer, offset, bytes, first, first_bytes, second, second_bytes, 0);
    while (result == platform::SOUND_ERROR_BUFFER_LOST) {
        platform::sleep_ms(LOST_RETRY_MS);
        ops->restore(buffer);
        result = ops->lock(buffer, offset, bytes, first, first_bytes, second, second_bytes, 0);
    }
    return result;
}

// Starts or restarts looping playback and clears paused, so a caller that needs the old value must
// read it first.
void play_buffer(DirectSoundState& s) {
    const auto* ops = s.buffer->operations;
    while (ops->play(s.buffer, 0, 0, platform::SOUND_PLAY_LOOPING) == platform::SOUND_ERROR_BUFFER_LOST) {
        platform::sleep_ms(LOST_RETRY_MS);
        ops->restore(s.buffer);
    }
    s.paused = 0;
}

// Writes silence over `bytes` bytes from `offset`, wrapping.
void fill_silence(const SoundTrack* slot, const DirectSoundState& s, uint32_t offset, uint32_t bytes) {
    void* first = nullptr;
    void* second = nullptr;
    uint32_t first_bytes = 0;
    uint32_t second_bytes = 0;
    if (lock_region(s.buffer, offset, bytes, &first, &first_bytes, &second, &second_bytes) < 0) return;
    // 8-bit samples are unsigned with their middle at 0x80; wider ones are signed and rest at 0.
    const int silence = slot->bits == 8 ? 0x80 : 0;
    if (first) std::memset(first, silence, first_bytes);
    if (second) std::memset(second, silence, second_bytes);
    s.buffer->operations->unlock(s.buffer, first, first_bytes, second, second_bytes);
}

// Three readings, taken when the third is within a little of the first (a reading made across a
// cursor jump is taken again).
void read_cursors(const DirectSoundState& s, uint32_t* play, uint32_t* write) {
    const auto* ops = s.buffer->operations;
    // The differences are unsigned, so a cursor that wrapped from the end to the start between
    // readings looks like a huge jump and the set is read again.
    for (int attempt = 0;; attempt++) {
        uint32_t play1 = 0, write1 = 0, play2 = 0, write2 = 0, play3 = 0, write3 = 0;
        ops->get_current_position(s.buffer, &play1, &write1);
        ops->get_current_position(s.buffer, &play2, &write2);
        ops->get_current_position(s.buffer, &play3, &write3);
        *play = play3;
        *write = write3;
        // A device whose cursors never settle is believed at last rather than waited for.
        if ((play3 - play1 < CURSOR_GAP && write3 - write1 < CURSOR_GAP) || attempt >= 100) return;
    }
}

// Sends rate, pan and volume to the device together from the stored state. Without a buffer the
// values just stay stored.
void apply_controls(SoundTrack* slot) {
    DirectSoundState& s = *directsound_state(slot);
    if (!s.buffer) return;
    const auto* ops = s.buffer->operations;
    ops->set_frequency(s.buffer, slot->sample_rate);
    ops->set_pan(s.buffer, directsound_pan_value(s.pan));
    ops->set_volume(s.buffer, directsound_volume_attenuation(s.volume));
}

// Starts the buffer and waits until the play cursor reports a place within the first chunk, so
// that a stale position is not taken for progress. A cursor that has not moved for 50 ms gets
// another play call. The final reading and its time become the starting point for
// directsound_ready.
void start_playback(SoundTrack* slot) {
    DirectSoundState& s = *directsound_state(slot);
    const auto* ops = s.buffer->operations;
    s.playing = 1;
    play_buffer(s);
    uint32_t t0 = ms_timer();
    const uint32_t started = t0;
    uint32_t first_play = 0, unused = 0;
    ops->get_current_position(s.buffer, &first_play, &unused);
    bool moving = false;
    do {
        ops->get_current_position(s.buffer, &s.last_play_cursor, &s.last_write_cursor);
        if (s.last_play_cursor != first_play) moving = true;
        uint32_t now = ms_timer();
        if (!moving && now - t0 > PLAY_RETRY_MS) {
            play_buffer(s);
            t0 = now;
            ops->get_current_position(s.buffer, &first_play, &unused);
        }
        // Waiting longer than a whole buffer would only hang a stuck device.
        if (now - started > 1000) break;
    } while (s.last_play_cursor > s.chunk);
    s.last_cursor_time = ms_timer();
}

// Returns 1 when lock_size holds bytes to write. A recent cursor reading is used again for 12 ms;
// after that READ takes a new one. STARVED lays down silence and goes back to READ.
int directsound_ready(SoundTrack* slot) {
    DirectSoundState& s = *directsound_state(slot);
    if (s.paused || !slot->sound_on || !s.buffer) return 0;
    // Before playback starts there is no cursor to respect: lock_size still holds what remains of
    // the prefill.
    if (!s.playing) return 1;
    enum { ROOM, READ, STARVED } step = (ms_timer() - s.last_cursor_time > READING_FRESH_MS) ? READ : ROOM;
    for (int starvations = 0;;) {
        if (step == ROOM) {
            // For 44100 Hz 16-bit stereo, a play cursor at 20000 and write_offset 10000 give room
            // 10000 and usable 8976, just over the chunk of 8960. Equal positions give 0 and count
            // as a full buffer.
            uint32_t room = (s.last_play_cursor + s.buffer_size - s.write_offset) % s.buffer_size;
            uint32_t usable = room < CURSOR_GAP ? 0 : (room - CURSOR_GAP) & ~3u;
            // Less than a chunk is normally not worth a write, but a remainder left by a partial
            // commit may still be finished in a smaller piece.
            if (usable < s.chunk && (s.lock_size == 0 || usable == 0)) return 0;
            // Room near the whole buffer means that the queued data has almost run out, and a
            // little later the difference would wrap and look like a full buffer.
            if (usable < s.starve_limit) {
                s.lock_size = usable;
                return 1;
            }
            step = STARVED;  // the play cursor has caught up with the data
        } else if (step == READ) {
            uint32_t play = 0, write = 0;
            read_cursors(s, &play, &write);
            int64_t moved_write = (write + s.buffer_size - s.last_write_cursor) % s.buffer_size;
            int64_t moved_play = (play + s.buffer_size - s.last_play_cursor) % s.buffer_size;
            // Both cursors should have advanced about equally. When they disagree by over half the
            // buffer, the stored reading is left as it was and the next call tries again.
            if (std::llabs(moved_play - moved_write) > s.buffer_size / 2) return 0;  // not to be trusted
            uint32_t now = ms_timer();
            uint32_t since = now - s.last_cursor_time;
            s.last_play_cursor = play;
            s.last_write_cursor = write;
            s.last_cursor_time = now;
            step = since < s.stall_limit ? ROOM : STARVED;
        } else {
            // A device that keeps reporting starvation right after fresh silence gets its answer
            // at the next call rather than an endless loop now.
            if (++starvations > 2) return 0;
            sound_track_mark_underrun(slot);
            // Two chunks of silence, about 100 ms, go in from the write cursor, and new data
            // follows them, which gives the caller time to get ahead again.
            fill_silence(slot, s, s.last_write_cursor, 2 * s.chunk);
            s.write_offset = (s.last_write_cursor + 2 * s.chunk) % s.buffer_size;
            step = READ;
        }
    }
}

// Locks lock_size bytes but offers just the first piece. When the range wraps, the caller commits
// that piece, and the remainder in lock_size is offered in a later round from the buffer's start.
int directsound_get_space(SoundTrack* slot, uint8_t** address, uint32_t* bytes) {
    DirectSoundState& s = *directsound_state(slot);
    if (!s.buffer || s.lock_size == 0) return 0;
    void* first = nullptr;
    void* second = nullptr;
    uint32_t first_bytes = 0;
    uint32_t second_bytes = 0;
    if (lock_region(s.buffer, s.write_offset, s.lock_size, &first, &first_bytes, &second, &second_bytes) < 0)
        return 0;
    if (!first || first_bytes == 0) {
        s.buffer->operations->unlock(s.buffer, first, first_bytes, second, second_bytes);
        return 0;
    }
    // Kept for commit, since unlock needs the same addresses that lock returned.
    s.locked_address[0] = first;
    s.locked_size[0] = first_bytes;
    s.locked_address[1] = second;
    s.locked_size[1] = second_bytes;
    *address = static_cast<uint8_t*>(first);
    *bytes = first_bytes;
    return 1;
}

// Accepts at most lock_size bytes. The unlock covers both locked pieces even if fewer bytes, or
// none, were written.
int directsound_commit(SoundTrack* slot, uint32_t bytes) {
    DirectSoundState& s = *directsound_state(slot);
    if (!s.buffer) return 0;
    bytes = std::min(bytes, s.lock_size);
    s.write_offset = (s.write_offset + bytes) % s.buffer_size;
    s.lock_size -= bytes;
    if (s.locked_address[0] || s.locked_address[1]) {
        s.buffer->operations->unlock(s.buffer, s.locked_address[0], s.locked_size[0], s.locked_address[1],
                                     s.locked_size[1]);
    }
    s.locked_address[0] = s.locked_address[1] = nullptr;
    s.locked_size[0] = s.locked_size[1] = 0;
    // The first playback waits for the whole prefill. If the track is paused at that moment,
    // directsound_pause starts it on resuming.
    if (!s.playing && s.lock_size == 0 && !s.paused) start_playback(slot);
    return 1;
}

void directsound_set_volume(SoundTrack* slot, uint32_t volume) {
    directsound_state(slot)->volume = std::min<uint32_t>(volume, 0x7FFF);
    apply_controls(slot);
}

void directsound_set_pan(SoundTrack* slot, uint32_t pan) {
    directsound_state(slot)->pan = pan > 65536 ? 0x10000 : pan;
    apply_controls(slot);
}

// Returns the resulting state, 1 for paused and 0 for running. Pausing before playback has begun
// just sets the flag, which keeps commit from starting the sound.
int directsound_pause(SoundTrack* slot, int pause) {
    DirectSoundState& s = *directsound_state(slot);
    if (pause) {
        if (s.playing && s.buffer) s.buffer->operations->stop(s.buffer);
        s.paused = 1;
        return 1;
    }
    if (s.buffer) {
        if (s.playing) {
            // Must be read before play_buffer, which clears paused.
            const bool was_stopped = s.paused != 0;
            play_buffer(s);
            // The cursors stood still while the buffer was stopped, and the data ahead of them is
            // still to be played: the pause is no stall. Measured from the time before the pause,
            // a long pause would look like one, and the sound queued ahead would be thrown away
            // for silence. A buffer that kept playing keeps its last reading, stall or not.
            if (was_stopped) {
                read_cursors(s, &s.last_play_cursor, &s.last_write_cursor);
                s.last_cursor_time = ms_timer();
            }
        } else if (s.lock_size == 0) {
            s.paused = 0;
            start_playback(slot);
        }
    }
    s.paused = 0;
    return 0;
}

int directsound_on_off(SoundTrack* slot, int on) {
    DirectSoundState& s = *directsound_state(slot);
    if (on) {
        if (!slot->sound_on) {
            // Switching on returns to the state after opening: playback begins again once the
            // prefill has been committed. If the sound is already on, nothing is reset.
            s.playing = 0;
            slot->sound_on = 1;
            s.write_offset = 0;
            s.lock_size = s.prefill;
        }
    } else if (slot->sound_on) {
        if (s.buffer) {
            const auto* ops = s.buffer->operations;
            if (ops->stop(s.buffer) >= 0) {
                // A device that never reports the stop is not waited for beyond a second.
                uint32_t status = 1;
                for (int polls = 0; polls < 1000; polls++) {
                    if (ops->get_status(s.buffer, &status) < 0 || status == 0) break;
                    platform::sleep_ms(1);
                }
            }
            // The cursor goes to 0 to match the write_offset that switching on will set, and the
            // silence keeps old sound from being heard again.
            ops->set_current_position(s.buffer, 0);
            fill_silence(slot, s, 0, s.buffer_size);
        }
        slot->sound_on = 0;
    }
    return static_cast<int>(slot->sound_on);
}

// A null buffer marks a closed track, so a second close does nothing. The buffer is released
// before the hold, because the last hold may take the device with it.
void directsound_close(SoundTrack* slot) {
    DirectSoundState& s = *directsound_state(slot);
    if (!s.buffer) return;
    s.buffer->operations->stop(s.buffer);
    s.paused = 1;
    s.buffer->operations->release(s.buffer);
    shared.open_outputs--;
    release_hold();
    s.buffer = nullptr;
}

void directsound_set_speaker_volumes(SoundTrack* slot, const uint32_t* values, uint32_t count) {
    DirectSoundState& s = *directsound_state(slot);
    s.speaker_count = values ? std::min<uint32_t>(count, SOUND_TABLE_ENTRIES) : 0;
    for (uint32_t i = 0; i < s.speaker_count; i++) s.speaker_volumes[i] = values[i];
    apply_controls(slot);
}

void directsound_set_channel_volumes(SoundTrack* slot, const uint32_t* map, const uint32_t* volumes,
                                     uint32_t count) {
    DirectSoundState& s = *directsound_state(slot);
    // If either table is null, the count becomes 0 and the stored entries no longer apply.
    s.channel_count = (map && volumes) ? std::min<uint32_t>(count, SOUND_TABLE_ENTRIES) : 0;
    for (uint32_t i = 0; i < s.channel_count; i++) {
        s.channel_map[i] = map[i];
        s.channel_volumes[i] = directsound_channel_attenuation(volumes[i]);
    }
    apply_controls(slot);
}

// Filled by position, so the order must match the members of SoundOperations.
const SoundOperations directsound_operations = {
    directsound_ready,
    directsound_get_space,
    directsound_commit,
    directsound_set_volume,
    directsound_set_pan,
    directsound_pause,
    directsound_on_off,
    directsound_close,
    directsound_set_speaker_volumes,
    directsound_set_channel_volumes,
};

// Turns a linear level into hundredths of a decibel. The factor brings 0x7FFF almost exactly to 1,
// hence 0 attenuation; 16384 is about one half, giving -602 at scale 2000 and -1003 at 3333.3333.
// Zero is handled first because it has no logarithm.
int32_t attenuation(uint32_t volume, double scale) {
    volume = std::min<uint32_t>(volume, 0x7FFF);
    if (volume == 0) return platform::SOUND_VOLUME_MIN;
    double level = static_cast<double>(volume) * 32769.0 / 1073741824.0;
    long value = std::lround(scale * std::log10(level));
    return static_cast<int32_t>(std::max<long>(value, platform::SOUND_VOLUME_MIN));
}

}  // namespace

// 600 ms of sound rounded up to a multiple of 1024: 176400 bytes a second give 105840, then
// 106496. The 64-bit product keeps large rates from overflowing.
uint32_t directsound_buffer_size(uint32_t bps) {
    return static_cast<uint32_t>((static_cast<uint64_t>(bps) * 600 / 1000 + 1023) & ~uint64_t{1023});
}

// 50 ms rounded up to a multiple of 256: 176400 bytes a second give 8820, then 8960.
uint32_t directsound_chunk(uint32_t bps) {
    return static_cast<uint32_t>((static_cast<uint64_t>(bps) * 50 / 1000 + 255) & ~uint64_t{255});
}

// Reverses the scale apply_volume uses for this output: a volume of -1000 arrives as 16422 and
// becomes -1000 again.
int32_t directsound_volume_attenuation(uint32_t volume) { return attenuation(volume, 3333.3333); }

int32_t directsound_channel_attenuation(uint32_t volume) { return attenuation(volume, 2000.0); }

// Maps 0 to -10000 (left), 32768 to 0 (centre) and 65536 to 10000 (right). The default 0x7FFF also
// gives 0, as the division truncates.
int32_t directsound_pan_value(uint32_t pan) {
    if (pan > 0x10000) return platform::SOUND_PAN_RIGHT;
    return static_cast<int32_t>((static_cast<int64_t>(pan) - 32768) * 10000 / 32768);
}

platform::SoundDevice* directsound_object() { return shared.have_object ? shared.object : nullptr; }
uint32_t directsound_holders() { return shared.holders; }
uint32_t directsound_open_outputs() { return shared.open_outputs; }

// Chooses the device for later opens: a non-null parameter is the caller's own device, null means
// one created on demand. Returns null if the device cannot be had.
SoundOpen sound_system_directsound(void* parameter) {
    auto* device = static_cast<SoundDevice*>(parameter);
    if (!shared.have_object) {
        shared.object = device;
        shared.have_object = true;
    } else if (device != shared.object) {
        // The device cannot be swapped while tracks still hold buffers made from the old one.
        if (shared.open_outputs) return nullptr;
        shared.object = device;
    }
    if (device) {
        shared.created_here = false;
        shared.create = nullptr;
    } else {
        shared.created_here = true;
        if (!shared.create) shared.create = platform::sound_device_create;
        if (!shared.create) return nullptr;
    }
    // A trial hold that shows now, rather than at the first track, whether the device can be
    // created.
    if (!acquire_object()) return nullptr;
    // Held only while a track is open: a created device is let go again until then.
    release_hold();
    return directsound_sound_open;
}

int directsound_sound_open(SoundTrack* slot, uint32_t sample_rate, uint32_t bits, uint32_t channels, uint32_t,
                           const SoundMovieLength* movie) {
    if (!slot) return 0;
    if (sample_rate == 0) sample_rate = 44100;
    std::memset(slot, 0, sizeof *slot);
    slot->output = new (slot->output_storage) DirectSoundState{};
    // A missing object is acceptable when the device is ours, since acquire_object will create it.
    if (!shared.have_object && !shared.created_here) return 0;
    if (!acquire_object()) return 0;
    DirectSoundState& s = *directsound_state(slot);
    slot->bits = bits;
    slot->channels = channels;
    slot->sample_rate = sample_rate;
    const uint32_t bps = sample_rate * channels * bits / 8;
    s.chunk = directsound_chunk(bps);
    s.buffer_size = directsound_buffer_size(bps);
    s.starve_limit = static_cast<uint32_t>(static_cast<uint64_t>(s.buffer_size) * 90 / 100);
    s.stall_limit = STALL_LIMIT_MS;
    uint64_t total = sound_total_bytes(sample_rate, bits, channels, movie);
    // A movie with less sound than the buffer holds gets a smaller prefill; otherwise lock_size
    // would never reach 0 and playback would not start. A total of 0 means the full buffer is
    // used.
    s.prefill = total ? static_cast<uint32_t>(std::min<uint64_t>(s.buffer_size, total)) : s.buffer_size;

    platform::WaveFormat format = platform::pcm_wave_format(sample_rate, bits, channels);
    SoundDevice* object = shared.object;
    if (shared.set_primary_format) {
        platform::SoundBufferDesc primary_desc{sizeof(platform::SoundBufferDesc),
                                               platform::SOUND_BUFFER_PRIMARY, 0, 0, nullptr};
        SoundBuffer* primary = nullptr;
        // The primary buffer is optional: if it cannot be made, the track still opens. It is left
        // looping and kept in shared until the device is released.
        if (object->operations->create_buffer(object, &primary_desc, &primary) >= 0 && primary) {
            primary->operations->set_format(primary, &format);
            primary->operations->play(primary, 0, 0, platform::SOUND_PLAY_LOOPING);
            if (shared.primary) shared.primary->operations->release(shared.primary);
            shared.primary = primary;
        }
        shared.set_primary_format = false;
    }
    platform::SoundBufferDesc desc{sizeof(platform::SoundBufferDesc), SECONDARY_FLAGS, s.buffer_size, 0,
                                   &format};
    if (object->operations->create_buffer(object, &desc, &s.buffer) < 0 || !s.buffer) {
        s.buffer = nullptr;
        // Returns the hold taken above. The slot's operations are still zeroed, so no call can
        // reach a track without a buffer.
        release_hold();
        return 0;
    }
    slot->feed_threshold = bits == 8 ? s.chunk * 2 : s.chunk;
    s.volume = s.pan = 0x7FFF;
    apply_controls(slot);
    fill_silence(slot, s, 0, s.buffer_size);
    s.write_offset = 0;
    s.playing = 0;
    s.paused = 0;
    s.lock_size = s.prefill;
    // Counted and published last, once nothing further can fail.
    shared.open_outputs++;
    slot->sound_on = 1;
    slot->operations = directsound_operations;
    return 1;
}

}  // namespace kivo
