#include "engine/movie_seek.h"

#include "format/container.h"
#include "engine/movie_internal.h"
#include "base/timer.h"
#include "engine/decode_workers.h"
#include "sound/sound_track.h"

namespace kivo {

uint32_t movie_key_frame_before(const Movie* movie, uint32_t n) {
    if (movie == nullptr || movie->frame_index == nullptr || n == 0 || n > movie->frame_count) return 0;
    for (uint32_t i = n; i > 0; --i) {
        if (movie->frame_index[i - 1] & INDEX_KEY_FRAME) return i;
    }
    // Without a key frame the first frame decodes onto the cleared planes, as playback starts.
    return 1;
}

int movie_decode_loaded_frame(Movie* movie) {
    if (begin_frame(movie, ms_timer()) == nullptr) return 0;
    decode_frame_part(movie, 3);
    finish_decoded_frame(movie);
    return 1;
}

int movie_seek(Movie* movie, uint32_t n) {
    if (movie == nullptr || movie->planes == nullptr || n == 0 || n > movie->frame_count) return -1;
    const bool picture_current =
        movie->last_decoded_frame != 0 && movie->last_decoded_frame == movie->current_frame;
    if (picture_current && movie->last_decoded_frame == n) return 1;

    const uint32_t key = movie_key_frame_before(movie, n);
    uint32_t next;
    if (picture_current && movie->last_decoded_frame >= key && movie->last_decoded_frame < n) {
        next = movie->last_decoded_frame + 1;
    } else {
        next = key;
        // The frame loaded next may carry the number of the last decoded one; it still needs its
        // decode, from the key frame's pictures.
        movie->last_decoded_frame = 0;
    }
    for (; next <= n; ++next) {
        load_frame(movie, next);
        if (movie_decode_loaded_frame(movie) == 0 || movie->last_decoded_frame != next) return 0;
    }
    // The picture differs from the one shown before the seek everywhere the change maps cannot
    // tell: the next copy is a whole one.
    movie->changed_percent = 100;
    return 1;
}

uint32_t movie_key_frame_after(const Movie* movie, uint32_t n) {
    if (movie == nullptr || movie->frame_index == nullptr || n == 0 || n > movie->frame_count) return 0;
    for (uint32_t i = n + 1; i <= movie->frame_count; ++i) {
        if (movie->frame_index[i - 1] & INDEX_KEY_FRAME) return i;
    }
    return 0;
}

namespace {

// Feeds the loaded frame's sound packets into the open tracks' rings, leaving the picture alone.
void feed_loaded_frame_sound(Movie* movie) {
    SoundPacket packets[MAX_TRACK_COUNT];
    FrameWalk walk{};
    frame_walk(movie->frame_data, movie->frame_size, movie->track_count, packets, &walk);
    const uint8_t* end = movie->frame_data + movie->frame_size;
    for (uint32_t t = 0; t < walk.tracks_walked; ++t) {
        if (packets[t].length == 0) continue;
        for (uint32_t k = 0; k < movie->sound.open_track_count; ++k) {
            if (movie->sound.track_index[k] == t) {
                feed_sound_packet(movie, &movie->sound.tracks[k], packets[t].data, packets[t].length, end);
                break;
            }
        }
    }
}

void empty_rings(Movie* movie) {
    for (uint32_t k = 0; k < movie->sound.open_track_count; ++k) {
        SoundTrack* slot = &movie->sound.tracks[k];
        set_ring_read_position(slot, slot->ring_start);
        set_ring_write_position(slot, slot->ring_start);
    }
}

// Silence before what the ring holds, up to the start-up amount: the lead the movie's first
// frames have, and what a seek near the start cannot take from earlier frames.
void pad_with_silence(SoundTrack* slot) {
    const uint32_t used = sound_ring_used(slot);
    if (used >= slot->startup_bytes) return;
    uint8_t* read = ring_read_position(slot);
    for (uint32_t i = used; i < slot->startup_bytes; ++i) {
        read = read == slot->ring_start ? slot->ring_end - 1 : read - 1;
        *read = 0;
    }
    set_ring_read_position(slot, read);
}

}  // namespace

int movie_seek_playing(Movie* movie, uint32_t n) {
    if (movie == nullptr || movie->planes == nullptr || n == 0 || n > movie->frame_count) return -1;
    decode_finish(movie);
    const bool sound = movie->sound.open_track_count > 0;
    ServiceNode* node = movie->sound.sound_node_added ? &movie->sound.sound_node : nullptr;
    if (sound) {
        service_node_lock(node);
        set_audio_running(movie, 0);
    }
    const int result = movie_seek(movie, n);
    if (sound) {
        // The sound decoded on the way belongs to the key frame's time, not to n's.
        empty_rings(movie);
        if (result == 1 && movie->file_rate_denominator != 0) {
            const uint32_t lead = static_cast<uint32_t>(uint64_t{3} * movie->file_rate_numerator /
                                                        (uint64_t{4} * movie->file_rate_denominator));
            const uint32_t first = n > lead ? n - lead + 1 : 1;
            for (uint32_t k = first; k <= n; ++k) {
                load_frame(movie, k);
                if (movie->frame_cut) break;
                feed_loaded_frame_sound(movie);
            }
            // Frame n is decoded: loading it again only brings its bytes back.
            load_frame(movie, n);
        }
        for (uint32_t k = 0; k < movie->sound.open_track_count; ++k)
            pad_with_silence(&movie->sound.tracks[k]);
        for (uint32_t k = 0; k < movie->sound.open_track_count; ++k)
            sound_track_take_underrun(&movie->sound.tracks[k]);
        set_audio_running(movie, 1);
        if (movie->paused) {
            for (uint32_t k = 0; k < movie->sound.open_track_count; ++k) {
                SoundTrack* slot = &movie->sound.tracks[k];
                if (slot->operations.pause != nullptr) slot->operations.pause(slot, 1);
            }
        }
        service_node_unlock(node);
    }
    movie->timing.timing_start = 0;
    movie->timing.pause_offset = 0;
    movie->timing.consecutive_skips = 0;
    movie->timing.way_behind = 0;
    if (result == 1 && n < movie->frame_count) {
        load_frame(movie, n + 1);
        decode_start(movie);
    }
    return result;
}

}  // namespace kivo
