// Moving decoded sound: packets into each track's ring (decode workers), and the rings into the
// sound outputs (the player's thread and the sound service thread, under the sound lock).
#include <atomic>
#include <cstring>

#include "audio/audio_decoder.h"
#include "engine/movie.h"
#include "engine/movie_internal.h"
#include "sound/sound_feed.h"

namespace kivo {
namespace {

// The output first plays as much silence as the ring lacks of the start-up amount.
void fill_silence(SoundTrack* slot) {
    uint32_t used = sound_ring_used(slot);
    if (used >= slot->startup_bytes) return;
    uint32_t missing = slot->startup_bytes - used;
    uint8_t* read = slot->ring_read;
    for (uint32_t i = 0; i < missing; ++i) {
        read = read == slot->ring_start ? slot->ring_end - 1 : read - 1;
        *read = 0;
    }
    set_ring_read_position(slot, read);
}

}  // namespace

void feed_sound_packet(Movie* movie, SoundTrack* slot, const uint8_t* packet, uint32_t length,
                       const uint8_t* frame_end) {
    if (length < 4 || slot->decoder == nullptr) return;
    uint32_t expected = load_le32(packet);
    if (expected == 0) return;
    const uint8_t* position = packet + 4;
    // The decoder may look four bytes past the packet; never past what the frame's buffer holds.
    const uint8_t* end = packet + 4 + length;
    if (end > movie->frame_readable_end) end = movie->frame_readable_end;
    while (position < frame_end) {
        uint32_t free = slot->ring_size - sound_ring_used(slot);
        free &= ~15u;
        if (free > 16) free -= 16;
        const int16_t* samples = nullptr;
        uint32_t bytes = 0;
        const uint8_t* next = position;
        audio_decoder_decode_block(slot->decoder, position, end, &samples, &bytes, &next);
        uint32_t m = bytes < expected ? bytes : expected;
        expected -= m;
        if (m > free) m = free;
        uint8_t* write = slot->ring_write;
        const uint8_t* from = reinterpret_cast<const uint8_t*>(samples);
        uint32_t to_end = static_cast<uint32_t>(slot->ring_end - write);
        uint32_t first = m < to_end ? m : to_end;
        if (m > 0) {
            std::memcpy(write, from, first);
            std::memcpy(slot->ring_start, from + first, m - first);
        }
        write += m;
        if (write >= slot->ring_end) write -= slot->ring_size;
        set_ring_write_position(slot, write);
        // A block that used no input would repeat for ever.
        if (expected == 0 || next <= position) break;
        position = next;
    }
}

void service_audio(Movie* movie) {
    // Also runs on the sound service thread, while the player's thread steps the movie.
    if (movie == nullptr || observe_word(&movie->frames_played) == 0 || movie->sound.open_track_count == 0)
        return;
    if (movie->sound.tracks[movie->sound.open_track_count - 1].operations.ready == nullptr) return;
    if (movie->sound.sound_node_added && service_node_try_lock(&movie->sound.sound_node) == 0) return;
    const uint32_t current_frame = observe_word(&movie->current_frame);
    for (uint32_t k = 0; k < movie->sound.open_track_count; ++k) {
        SoundTrack* slot = &movie->sound.tracks[k];
        sound_track_feed(slot, current_frame <= slot->sound_end_frame);
    }
    if (movie->sound.sound_node_added) service_node_unlock(&movie->sound.sound_node);
}

int set_audio_running(Movie* movie, int on) {
    if (movie == nullptr || movie->sound.open_track_count == 0) return 0;
    int result = 0;
    bool locked = false;
    for (uint32_t k = 0; k < movie->sound.open_track_count; ++k) {
        SoundTrack* slot = &movie->sound.tracks[k];
        if (slot->operations.on_off == nullptr) continue;
        if (!locked && movie->sound.sound_node_added) {
            service_node_lock(&movie->sound.sound_node);
            locked = true;
        }
        if (slot->operations.on_off(slot, on ? 1 : 0) != 0) {
            result = 1;
            if (!movie->sound.audio_running) {
                movie->sound.audio_running = 1;
                movie->timing.timing_start = 0;
                movie->timing.pause_offset = 0;
            }
        } else if (movie->sound.audio_running) {
            set_ring_read_position(slot, slot->ring_start);
            set_ring_write_position(slot, slot->ring_start);
            if (!(movie->current_frame == 1 && movie->last_decoded_frame != 1)) fill_silence(slot);
            movie->sound.audio_running = 0;
        }
    }
    if (locked) service_node_unlock(&movie->sound.sound_node);
    return result;
}

}  // namespace kivo
