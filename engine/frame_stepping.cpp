// The movie's clock and frame pump: when the next frame is due, loading a frame's bytes, decoding
// it in up to two parts, finishing it, advancing, lateness and skipping, pause and resume.
#include <atomic>
#include <cstring>
#include <utility>

#include "engine/movie.h"
#include "engine/movie_internal.h"
#include "base/open_flags.h"
#include "base/timer.h"
#include "video/decode_frame.h"

namespace kivo {
namespace {

// Makes now the moment of the last frame played, so the next is due one interval later: after 10
// frames the start frame is 9, and at 25 frames a second the due time is 40 ms. With no frame
// played the subtraction wraps, and the difference in due_time is still 1.
void start_clock(Movie* movie, uint32_t now) {
    movie->timing.timing_start = now;
    movie->timing.timing_start_frame = movie->frames_played - 1;
    movie->timing.pause_offset = 0;
}

// Milliseconds past the clock's origin at which the frame after frames_played is due.
uint32_t due_time(const Movie* movie) {
    // Frames x 1000 wraps in 32 bits like the counters; the rate's denominator makes it far too
    // large for them within minutes at a rate like 30000/1001.
    uint32_t frames_ms = (movie->frames_played - movie->timing.timing_start_frame) * 1000u;
    // The product needs 64 bits. At 30000/1001, 30 frames give 30000 x 1001 / 30000 = 1001 ms.
    // Callers must have ruled out a zero numerator.
    uint32_t due =
        static_cast<uint32_t>(uint64_t{frames_ms} * movie->rate_denominator / movie->rate_numerator);
    uint32_t speed = movie->sound.tracks != nullptr ? movie->sound.tracks[0].playback_speed : 0x10000u;
    // The speed is a factor in 65536ths applied to the due time: 0x8000 turns 40 ms into 20.
    return static_cast<uint32_t>(uint64_t{due} * speed / 65536u);
}

// An atomic maximum. A failed exchange reloads seen, so the loop also ends when another thread has
// stored a larger value.
void raise_to(uint32_t* word, uint32_t value) {
    std::atomic_ref<uint32_t> ref(*word);
    uint32_t seen = ref.load();
    while (value > seen && !ref.compare_exchange_weak(seen, value)) {
    }
}

void add_to(uint32_t* word, uint32_t value) { std::atomic_ref<uint32_t>(*word).fetch_add(value); }

}  // namespace

uint32_t frame_due_time(const Movie* movie) {
    if (movie == nullptr || movie->rate_numerator == 0) return 0;
    return due_time(movie);
}

// Returns 0 when the caller should go on with the next frame and 1 while it should wait, using the
// spare time for at most one read.
int movie_wait(Movie* movie) {
    if (movie == nullptr) return 0;
    // The first frame is due at once, as there is no clock to hold it back.
    if (movie->frames_played == 0 && !movie->paused) return 0;
    if (movie->read_failed) return 0;
    // A timing_start of 0 means that the clock is not running.
    if (movie->timing.timing_start == 0) start_clock(movie, ms_timer());
    if (movie->sound.open_track_count > 0) service_audio(movie);
    uint32_t now = ms_timer();
    fold_blit_time(movie, now);
    // While paused, or while open sound is not running, no frame falls due.
    if (!movie->paused && (movie->sound.open_track_count == 0 || movie->sound.audio_running)) {
        if (movie->rate_numerator == 0) return 0;
        uint32_t due = due_time(movie);
        // The signed difference survives the timer's wrap: with start 0xFFFFFFF0, due 40 and now 5
        // it is -19, so 19 ms remain.
        if (static_cast<int32_t>(now - due - movie->timing.timing_start) >= 0) return 0;
    }
    // Not due: use the time to read.
    if (movie->reading.whole_movie != nullptr) return 1;
    Reader* reader = &movie->reading.reader;
    if (!(movie->flags & OPEN_NO_IO_THREAD)) {
        uint32_t buffer_goal = reader->buffer_goal.load();
        uint32_t goal = buffer_goal < movie->read_ahead_need ? buffer_goal : movie->read_ahead_need;
        // With the I/O thread at work, this thread helps out only when less than half the goal is
        // buffered.
        if (reader_buffered(reader) >= goal / 2) return 1;
    }
    // If another thread holds the reader, it is reading already; waiting for it could make the
    // next frame late.
    if (!reader->try_lock || reader->try_lock(reader) == 0) return 1;
    reader_service_read(reader);
    reader->unlock(reader);
    return 1;
}

// Returns 1 when the frame is too late to show. The answer is kept in skip_state, so that copying
// and stepping do not both count the same frame.
int check_lateness(Movie* movie, int forced) {
    if (movie == nullptr) return 0;
    uint32_t now = ms_timer();
    if (movie->timing.timing_start == 0) start_clock(movie, now);
    if (movie->rate_numerator == 0) {
        movie->timing.skip_state = SKIP_SHOWN;
        return 0;
    }
    int32_t late = static_cast<int32_t>(now - due_time(movie) - movie->timing.timing_start);
    // The test for a negative value must come first, since as unsigned it would be a huge
    // lateness.
    if (late < 0 || static_cast<uint32_t>(late) <= movie->timing.skip_threshold) {
        movie->timing.skip_state = SKIP_SHOWN;
        return 0;
    }
    if (movie->sound.open_track_count == 0) {
        // Video alone never skips; it slows down.
        start_clock(movie, now);
        movie->timing.skip_state = SKIP_SHOWN;
        return 0;
    }
    // More than 725 ms late: movie_next_frame will resynchronise sound and picture.
    if (late > 725) movie->timing.way_behind = 1;
    // After three late frames the next late one is shown all the same, so the picture does not
    // freeze while sound runs on.
    if (movie->timing.consecutive_skips >= 3) {
        movie->timing.skip_state = SKIP_SHOWN;
        movie->timing.consecutive_skips = 0;
        return 0;
    }
    movie->timing.consecutive_skips += 1;
    // A forced copy is made in any case: lateness is reported, but the frame is neither marked nor
    // counted as skipped.
    if (forced) return 1;
    movie->statistics.skipped_frames += 1;
    movie->timing.skip_state = SKIP_SKIPPED;
    movie->last_copy_skipped = 1;
    return 1;
}

// Makes frame n (counted from 1) the current one, with its bytes in reach but not decoded. 0 is
// taken as 1, and a number past the end as the last frame.
void load_frame(Movie* movie, uint32_t n) {
    if (movie == nullptr) return;
    uint32_t i = n == 0 ? 0 : n - 1;
    if (i >= movie->frame_count) i = movie->frame_count - 1;
    movie->timing.skip_state = SKIP_NOT_ASKED;
    if (movie->sound.open_track_count > 0) service_audio(movie);
    movie->previous_frame = movie->current_frame;
    if (i == 0) {
        uint32_t now = ms_timer();
        if (movie->timing.restart_stamp == 0) movie->timing.restart_stamp = now;
        // A looping movie asks for a resync on the first return to frame 1 after more than five
        // minutes; begin_frame carries it out.
        if (now - movie->timing.restart_stamp > 300000u) {
            movie->timing.restart_stamp = now;
            movie->timing.resync_request = 1;
        }
    }
    // The key flag shares the word with the offset and must be masked off before subtracting.
    // Offsets 1000 and 1800 give a size of 800, so the index needs one entry more than there are
    // frames.
    uint32_t offset = movie->frame_index[i] & ~INDEX_KEY_FRAME;
    uint32_t next = movie->frame_index[i + 1] & ~INDEX_KEY_FRAME;
    movie->frame_offset = offset;
    movie->frame_is_key = movie->frame_index[i] & INDEX_KEY_FRAME;
    movie->frame_size = next - offset;
    movie->frame_cut = 0;
    // A frame larger than the format promises (or than the file) would not fit the frame buffer:
    // it is refused rather than read past the buffer, and counts as a frame that cannot be read.
    if (movie->frame_size > movie->frame_buffer_limit) {
        movie->frame_size = 0;
        movie->frame_cut = 1;
    }
    if (movie->reading.whole_movie != nullptr) {
        uint32_t first = movie->frame_index[0] & ~INDEX_KEY_FRAME;
        // The memory image begins at the first frame, not at the start of the file. An offset
        // below the first wraps to a huge start and is refused by the next test.
        uint32_t start = offset - first;
        // Compares with what remains rather than adding start and size, which could wrap.
        if (start > movie->reading.whole_movie_size ||
            movie->frame_size > movie->reading.whole_movie_size - start) {
            movie->frame_size = 0;
            movie->frame_cut = 1;
            start = 0;
        }
        movie->frame_data = const_cast<uint8_t*>(movie->reading.whole_movie) + start;
        uint32_t readable = movie->reading.whole_movie_size - start;
        // The decoder may look up to 4 bytes past the frame where the image has them. A frame of
        // 100 bytes with 102 left ends its readable range at 102.
        movie->frame_readable_end =
            movie->frame_data + (readable - movie->frame_size >= 4 ? movie->frame_size + 4 : readable);
    } else {
        uint32_t delivered = 0;
        if (movie->frame_size > 0) {
            delivered = movie->reading.reader.operations.read_buffered(&movie->reading.reader, i, offset,
                                                                       movie->frame_data, movie->frame_size);
        }
        // A short read leaves the reader at its end; what was not delivered reads as zeros, and so
        // does the word after the frame.
        if (delivered > movie->frame_size) delivered = movie->frame_size;
        if (delivered < movie->frame_size) movie->frame_cut = 1;
        // The buffer must hold 4 bytes more than the largest frame accepted above.
        std::memset(movie->frame_data + delivered, 0, movie->frame_size - delivered + 4);
        movie->frame_readable_end = movie->frame_data + movie->frame_size + 4;
    }
    if (movie->sound.open_track_count > 0) service_audio(movie);
    // Set last, when data, size and flags of the frame are in place.
    publish_word(&movie->current_frame, i + 1);
}

// Readies the movie for decoding the loaded frame, and returns null when there is nothing to
// decode. finish_frame has to follow: it lowers the reader's busy mark and counts the frame.
Movie* begin_frame(Movie* movie, uint32_t now) {
    if (movie == nullptr) return nullptr;
    // Loading the same frame number again, as a movie of one frame does when it loops, needs no
    // second decode.
    if (movie->last_decoded_frame == movie->current_frame) return nullptr;
    // The reader reaching the file's end is no failure while the frame itself came whole: a short
    // file is read to its end while it opens.
    if (movie->frame_cut && !movie->read_failed) {
        // Once set, this stops decoding here and makes movie_wait return at once. The first unread
        // frame is noted counting from 0.
        movie->read_failed = 1;
        movie->first_unread_frame = movie->current_frame - 1;
    }
    if (movie->read_failed) return nullptr;
    fold_blit_time(movie, now);
    if (movie->timing.resync_request) {
        movie->timing.resync_request = 0;
        if (movie->sound.audio_running) {
            set_audio_running(movie, 0);
            set_audio_running(movie, 1);
        }
        // Zero stops the clock; finish_frame starts it again at the time this frame is done.
        movie->timing.timing_start = 0;
        movie->timing.pause_offset = 0;
    }
    // Stepping while paused drops the held position, so on resuming the clock runs from the
    // stepped frame instead of rushing to catch up.
    if (movie->paused) {
        movie->timing.timing_start = 0;
        movie->timing.pause_offset = 0;
    }
    movie->timing.skip_state = SKIP_NOT_ASKED;
    reader_set_busy(&movie->reading.reader, 1);
    if (movie->video_enabled && movie->planes != nullptr && !movie->last_copy_skipped &&
        movie->change_map_b != nullptr) {
        std::memset(movie->change_map_b, 0, movie->map_size);
    }
    // Must be zero before any part runs, because the parts only ever raise it.
    movie->jobs.frame_changed_percent = 0;
    movie->decode_map = movie->change_map_b;
    return movie;
}

// Part bit 0 is luma, bit 1 is chroma, alpha and sound; 3 does it all. Two workers can be in here
// for the same movie at once, one with each bit, so shared figures are changed atomically.
int decode_frame_part(Movie* movie, uint32_t part) {
    if (movie == nullptr) return 0;
    uint32_t t0 = ms_timer();
    SoundPacket packets[MAX_TRACK_COUNT];
    FrameWalk walk{};
    int has_video = frame_walk(movie->frame_data, movie->frame_size, movie->track_count, packets, &walk);
    const uint8_t* end = movie->frame_data + movie->frame_size;
    if (part & 2) {
        for (uint32_t t = 0; t < walk.tracks_walked; ++t) {
            if (packets[t].length == 0) continue;
            for (uint32_t k = 0; k < movie->sound.open_track_count; ++k) {
                // A packet's place in the frame is the file's track number, so the open track
                // playing it is looked up; packets of tracks that are not open are passed over.
                if (movie->sound.track_index[k] == t) {
                    feed_sound_packet(movie, &movie->sound.tracks[k], packets[t].data, packets[t].length,
                                      end);
                    break;
                }
            }
        }
    }
    uint32_t t1 = ms_timer();
    add_to(&movie->statistics.audio_time_total, t1 - t0);

    if (movie->video_enabled && movie->planes != nullptr) {
        uint32_t flags = movie->flags;
        bool decode = true;
        if (flags & OPEN_OLD_LAYOUT) {
            // The old layout is not split: the part with luma decodes the whole picture, and the
            // other only feeds sound.
            decode = (part & 1) != 0;
        } else {
            if (!(part & 1)) flags |= DECODE_NO_LUMA;
            // The luma part drops alpha and asks for gray, leaving chroma and alpha to the other
            // worker.
            if (!(part & 2)) flags = (flags & ~OPEN_ALPHA) | OPEN_GRAYSCALE;
        }
        flags |= DECODE_KEEP_CURRENT;
        if (decode && has_video) {
            uint32_t percent =
                decode_video_frame(movie->planes, &movie->scratch_sizes, movie->decode_map, movie->map_stride,
                                   walk.video, end, flags, movie->file_flags);
            // The figure is the larger of the two parts, not their sum: 12 and 30 give 30.
            raise_to(&movie->jobs.frame_changed_percent, percent);
        }
    }
    add_to(&movie->statistics.video_time_total, ms_timer() - t1);
    return 1;
}

void finish_decoded_frame(Movie* movie) {
    if (movie == nullptr) return;
    FramePlanes* planes = movie->planes;
    if (planes != nullptr && planes->sets[1 - planes->current_set].luma.pointer != nullptr) {
        planes->current_set = 1 - planes->current_set;
    }
    if (movie->change_map_a != nullptr && movie->change_map_b != nullptr)
        std::swap(movie->change_map_a, movie->change_map_b);
    // The copy of the frame before was skipped, which was known only after this frame had begun
    // decoding into a cleared map: the copy of this one must also redraw what that frame changed,
    // or everything when it had no map.
    uint8_t* shown_map = movie->decode_map;
    const uint8_t* skipped_map = movie->finished_map;
    if (movie->last_copy_skipped && shown_map != nullptr && shown_map != skipped_map) {
        if (skipped_map != nullptr) {
            for (uint32_t k = 0; k < movie->map_size; ++k) shown_map[k] |= skipped_map[k];
        } else {
            std::memset(shown_map, 1, movie->map_size);
        }
    }
    finish_frame(ms_timer(), movie);
}

// Runs on the stepping thread after all parts are done, so plain reads of the job figures are
// enough.
void finish_frame(uint32_t now, Movie* movie) {
    if (movie == nullptr) return;
    record_frame_statistics(movie, now);
    if (movie->frames_played == 0) {
        movie->timing.first_frame_time = now;
        record_first_frame(movie, now);
    } else if (movie->sound.open_track_count > 0) {
        service_audio(movie);
    }
    // From here the copy sees this frame's map, and the rectangle found for the previous one no
    // longer counts.
    movie->finished_map = movie->decode_map;
    if (movie->finished_map != nullptr) movie->rect_count = -1;
    // Must come before start_clock, which counts back one from frames_played to place this frame
    // at now.
    publish_word(&movie->frames_played, movie->frames_played + 1);
    if (movie->timing.timing_start == 0) start_clock(movie, now);
    // Arms stamp_blit_start for the first copy of this frame.
    movie->timing.blit_stamp = 0xFFFFFFFFu;
    movie->last_decoded_frame = movie->previous_frame = movie->current_frame;
    movie->changed_percent = movie->jobs.frame_changed_percent;
    reader_set_busy(&movie->reading.reader, 0);
}

void movie_next_frame(Movie* movie) {
    if (movie == nullptr) return;
    // A frame that was not checked during a copy is checked here, so that lateness and skips are
    // still counted.
    if (movie->timing.skip_state == SKIP_NOT_ASKED) check_lateness(movie, 0);
    movie->timing.skip_state = SKIP_NOT_ASKED;
    reader_set_busy(&movie->reading.reader, 0);

    bool resync = false;
    if (movie->timing.way_behind) {
        movie->timing.way_behind = 0;
        resync = true;
    }
    for (uint32_t k = 0; k < movie->sound.open_track_count; ++k) {
        SoundTrack* slot = &movie->sound.tracks[k];
        // Taking the mark also clears it, so the loop visits all tracks even when a resync is
        // already certain.
        if (sound_track_take_underrun(slot) != 0) {
            // Sound running dry at the first frame or after the track's last sound is no reason to
            // resync.
            if (movie->current_frame > 1 && movie->current_frame <= slot->sound_end_frame) resync = true;
        }
    }
    if (resync) {
        movie->statistics.sound_resyncs += 1;
        Reader* reader = &movie->reading.reader;
        // Both nodes stay locked until the end of the block, so the service thread neither reads
        // nor feeds sound while playback is stopped and refilled. A node that was never added is
        // passed as null.
        service_nodes_lock(movie->reading.reader_node_added ? &reader->service_node : nullptr,
                           movie->sound.sound_node_added ? &movie->sound.sound_node : nullptr);
        set_audio_running(movie, 0);
        if (movie->reading.whole_movie == nullptr) {
            // Refills to 29/32 of the goal before sound restarts: 2900 bytes of 3200. It also ends
            // when a read brings nothing, as at the end of the file.
            while (reader_buffered(reader) <
                       static_cast<uint32_t>(uint64_t{reader->buffer_goal.load()} * 29 / 32) &&
                   reader_service_read(reader) != 0) {
            }
        }
        // The clock starts again in finish_frame, so the time spent refilling does not make the
        // next frame late.
        movie->timing.timing_start = 0;
        movie->timing.pause_offset = 0;
        set_audio_running(movie, 1);
        if (movie->sound.sound_node_added) service_node_unlock(&movie->sound.sound_node);
        if (movie->reading.reader_node_added) service_node_unlock(&reader->service_node);
    }

    reader_set_busy(&movie->reading.reader, 1);
    if (movie->sound.open_track_count > 0) service_audio(movie);
    fold_blit_time(movie, ms_timer());
    // After the last frame the movie goes round to frame 1.
    load_frame(movie, movie->current_frame < movie->frame_count ? movie->current_frame + 1 : 1);
    reader_set_busy(&movie->reading.reader, 0);
}

int movie_pause(Movie* movie, int pause) {
    if (movie == nullptr) return 0;
    uint32_t now = ms_timer();
    fold_blit_time(movie, now);
    uint32_t was_paused = movie->paused;
    movie->timing.last_frame_end_time = 0;
    movie->paused = pause ? 1 : 0;
    // Keeps the service thread from feeding sound while some tracks are paused and others are not.
    if (movie->sound.sound_node_added) service_node_lock(&movie->sound.sound_node);
    for (uint32_t k = 0; k < movie->sound.open_track_count; ++k) {
        SoundTrack* slot = &movie->sound.tracks[k];
        if (slot->operations.pause != nullptr) slot->operations.pause(slot, pause ? 1 : 0);
    }
    // Taken again because waiting for the lock and pausing the tracks can take time.
    now = ms_timer();
    if (was_paused && !pause) {
        // Moves the clock's origin past the pause. Started at 1000 and paused at 5000, the offset
        // is 4000; resuming at 9000 puts the origin at 5000, so 4000 ms have still elapsed.
        movie->timing.timing_start = now - movie->timing.pause_offset;
    } else if (!was_paused && pause) {
        // Only a real change of state gets here, so pausing twice keeps the first offset. A clock
        // not yet started gives 0.
        movie->timing.pause_offset = movie->timing.timing_start != 0 ? now - movie->timing.timing_start : 0;
    }
    if (movie->sound.sound_node_added) service_node_unlock(&movie->sound.sound_node);
    if (movie->sound.open_track_count > 0) service_audio(movie);
    return static_cast<int>(movie->paused);
}

}  // namespace kivo
