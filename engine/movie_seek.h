#pragma once
// Random access into an open movie: which frame decoding must start from to show frame n, and the
// seek that decodes forward from there, on the calling thread, without handing out the frames on
// the way.
#include <cstdint>

#include "engine/movie.h"

namespace kivo {

// The 1-based frame from which decoding must start so that frame n shows exactly as in playback
// from the start: the last key frame at or before n, or 1 when no key frame comes before it.
// 0 for a null movie or n outside 1 .. frame_count.
uint32_t movie_key_frame_before(const Movie* movie, uint32_t n);

// Decodes the loaded frame (current_frame) as one whole part on the calling thread, exactly as a
// single decode worker does: begin, decode, flip the plane sets and change maps, finish.
// 1 when the frame is decoded and its picture is current; 0 when nothing was decoded because the
// frame was decoded already or the reader failed (read_failed).
int movie_decode_loaded_frame(Movie* movie);

// Makes frame n (1-based) the current, decoded picture, as playback from frame 1 shows it. From a
// decoded frame before n and not before n's key frame it decodes forward; otherwise it loads and
// decodes from the key frame. The frames on the way are decoded but never copied out; the next
// copy-out copies the whole picture. Returns 1 on success, -1 for a null movie, a movie without
// frame planes or n outside 1 .. frame_count, 0 when a frame's data could not be read (read_failed
// is then set and stays set). Sets no error text, so movies on different threads may seek at once.
//
// Player's thread only, and only while neither decode-worker job of the movie is outstanding. Sound
// tracks open on the movie get the sound of every frame decoded on the way; a player that seeks
// restarts its sound afterwards.
int movie_seek(Movie* movie, uint32_t n);

// The first key frame after frame n (1-based), 0 when none follows it or n is outside the movie.
uint32_t movie_key_frame_after(const Movie* movie, uint32_t n);

// A seek in a playing movie: collects the frame on the workers, makes frame n current as
// movie_seek does, and puts every sound track where playback from the start would have it while
// frame n shows: the rings hold the sound of the frames before n that the start-up lead keeps
// ahead of the picture (silence where the movie has none), and the outputs start again from
// there. The frame clock restarts at n; pause is kept. The next step collects frame n + 1, which
// this starts decoding (nothing after the last frame). Same results as movie_seek.
int movie_seek_playing(Movie* movie, uint32_t n);

}  // namespace kivo
