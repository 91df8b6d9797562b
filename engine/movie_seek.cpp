#include "engine/movie_seek.h"

#include "format/container.h"
#include "engine/movie_internal.h"
#include "base/timer.h"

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
    FramePlanes* planes = movie->planes;
    if (planes != nullptr && planes->sets[1 - planes->current_set].luma.pointer != nullptr) {
        planes->current_set = 1 - planes->current_set;
    }
    if (movie->change_map_a != nullptr && movie->change_map_b != nullptr) {
        uint8_t* t = movie->change_map_a;
        movie->change_map_a = movie->change_map_b;
        movie->change_map_b = t;
    }
    finish_frame(ms_timer(), movie);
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

}  // namespace kivo
