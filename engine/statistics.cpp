// Where playback time goes: the per-frame statistics rings, the slowest frames, the running
// statistics over the last second and the summary at the end.
#include <cstdio>
#include <cstring>

#include "engine/movie.h"
#include "engine/movie_internal.h"
#include "base/timer.h"

namespace kivo {

// Adds the time since blit_stamp to the blit total and clears the stamp, so a second call adds
// nothing. A stamp of 0 or 0xFFFFFFFF is left as it is. The unsigned difference stays right when
// the timer wraps: from 0xFFFFFFF0 to 0x10 it gives 32.
void fold_blit_time(Movie* movie, uint32_t now) {
    if (movie == nullptr) return;
    if (movie->timing.blit_stamp != 0 && movie->timing.blit_stamp != 0xFFFFFFFFu) {
        movie->statistics.blit_time_total += now - movie->timing.blit_stamp;
        movie->timing.blit_stamp = 0;
    }
}

// Each slot stores running totals, not the cost of one frame, so the time spent between two frames
// is the difference of their slots. movie_get_realtime depends on this.
void record_frame_statistics(Movie* movie, uint32_t now) {
    uint32_t r = movie->statistics.ring_length;
    // The rings fill downwards: the newest entry is at ring_position, the one before it a slot
    // higher, and from slot 0 the position wraps to r - 1.
    movie->statistics.ring_position =
        movie->statistics.ring_position == 0 ? r - 1 : movie->statistics.ring_position - 1;
    uint32_t c = movie->statistics.ring_position;
    const Reader* reader = &movie->reading.reader;
    movie->statistics.statistics_rings[RING_FINISH_TIME][c] = now;
    movie->statistics.statistics_rings[RING_VIDEO_TIME][c] =
        std::atomic_ref<uint32_t>(movie->statistics.video_time_total).load();
    movie->statistics.statistics_rings[RING_SOUND_TIME][c] =
        std::atomic_ref<uint32_t>(movie->statistics.audio_time_total).load();
    movie->statistics.statistics_rings[RING_BLIT_TIME][c] = movie->statistics.blit_time_total;
    movie->statistics.statistics_rings[RING_READ_CALL_TIME][c] = reader->read_call_time_total;
    movie->statistics.statistics_rings[RING_SERVICE_IDLE][c] = reader->service_time_idle;
    movie->statistics.statistics_rings[RING_SERVICE_BUSY][c] = reader->service_time_busy;

    // A last end time of 0 means there is no earlier frame to measure from, so no interval is
    // taken.
    if (movie->timing.last_frame_end_time != 0) {
        uint32_t d = now - movie->timing.last_frame_end_time;
        // Keeps the two longest intervals in one pass. With 40, 90 and 60 ms, 90 pushes 40 down to
        // second place and 60 then replaces it. An interval equal to the slowest falls to the
        // second branch and becomes the second slowest.
        if (d > movie->statistics.slowest_frame_time) {
            movie->statistics.second_slowest_time = movie->statistics.slowest_frame_time;
            movie->statistics.second_slowest_frame = movie->statistics.slowest_frame;
            movie->statistics.slowest_frame_time = d;
            movie->statistics.slowest_frame = movie->last_decoded_frame;
        } else if (d > movie->statistics.second_slowest_time) {
            movie->statistics.second_slowest_time = d;
            movie->statistics.second_slowest_frame = movie->last_decoded_frame;
        }
    }
    movie->timing.last_frame_end_time = now;
}

// Gives the first frame an interval by writing a finish time one file frame period earlier into
// the next older slot: at 30/1 that is 1000 / 30 = 33 ms before now. ring_position must already be
// at the first frame's slot, and the file rate numerator must not be 0.
void record_first_frame(Movie* movie, uint32_t now) {
    uint32_t r = movie->statistics.ring_length;
    uint32_t older = movie->statistics.ring_position + 1 == r ? 0 : movie->statistics.ring_position + 1;
    uint32_t frame_time = 1000u * movie->file_rate_denominator / movie->file_rate_numerator;
    movie->statistics.statistics_rings[RING_FINISH_TIME][older] = now - frame_time;
    // Restarting both totals keeps background reading done before this point out of the summary's
    // percentages.
    movie->reading.reader.service_time_idle = 0;
    movie->reading.reader.service_time_busy = 0;
}

// A null movie gives an all-zero summary, which format_summary turns down because no frame was
// played. The call also changes the movie: it folds a pending blit, so that the blit total is
// complete up to now.
PlaybackSummary movie_get_summary(Movie* movie) {
    PlaybackSummary s{};
    if (movie == nullptr) return s;
    uint32_t now = ms_timer();
    fold_blit_time(movie, now);
    const Reader* reader = &movie->reading.reader;
    s.width = movie->width;
    s.height = movie->height;
    s.playback_time = now - movie->timing.first_frame_time;
    s.file_rate_numerator = movie->file_rate_numerator;
    s.file_rate_denominator = movie->file_rate_denominator;
    s.rate_numerator = movie->rate_numerator;
    s.rate_denominator = movie->rate_denominator;
    s.open_time = movie->statistics.open_time;
    s.frame_count = movie->frame_count;
    s.frames_played = movie->frames_played;
    s.frames_not_decoded = 0;
    s.skipped_frames = movie->statistics.skipped_frames;
    s.sound_resyncs = movie->statistics.sound_resyncs;
    s.blit_time = movie->statistics.blit_time_total;
    s.read_time = reader->read_call_time_total;
    s.video_time = std::atomic_ref<uint32_t>(movie->statistics.video_time_total).load();
    s.audio_time = std::atomic_ref<uint32_t>(movie->statistics.audio_time_total).load();
    s.service_time_idle = reader->service_time_idle;
    s.service_time_busy = reader->service_time_busy;
    // Bytes per second from a time in milliseconds. The added 1 avoids a division by zero when no
    // read time was measured, and the 64-bit product cannot overflow.
    s.device_speed = uint64_t{reader->bytes_read_total} * 1000 / (uint64_t{reader->read_time_total} + 1);
    s.slowest_frame_time = movie->statistics.slowest_frame_time;
    s.second_slowest_time = movie->statistics.second_slowest_time;
    s.slowest_frame = movie->statistics.slowest_frame;
    s.second_slowest_frame = movie->statistics.second_slowest_frame;
    // Everything from the first frame's offset to the end of the data, so what lies before it does
    // not count. The key frame flag shares the index entry with the offset and must be masked off
    // first.
    uint32_t payload = movie->data_size - (movie->frame_index[0] & ~INDEX_KEY_FRAME);
    // Bytes times frames per second over frames: 3,000,000 bytes in 300 frames at 30/1 give
    // 300,000 bytes per second. frame_count must not be 0 here or in the next division.
    s.average_data_rate =
        static_cast<uint32_t>(uint64_t{payload} * movie->file_rate_numerator /
                              (uint64_t{movie->frame_count} * movie->file_rate_denominator));
    s.average_frame_size = payload / movie->frame_count;
    s.memory_total = movie->statistics.memory_total;
    s.ring_size = reader->buffer_size;
    s.buffered_max = reader->buffered_max;
    s.peak_data_rate = movie->read_ahead_need;
    // The peak frame is stored counting from 0 and reported counting from 1.
    s.peak_frame = movie->read_ahead_peak_frame + 1;
    s.ended_early = movie->read_failed && movie->first_unread_frame != NO_UNREAD_FRAME ? 1 : 0;
    s.first_unread_frame = s.ended_early ? movie->first_unread_frame : NO_UNREAD_FRAME;
    return s;
}

std::string early_end_text(uint32_t first_unread_frame, uint32_t frame_count) {
    if (first_unread_frame == NO_UNREAD_FRAME) return std::string();
    char text[128];
    std::snprintf(text, sizeof text, "The movie ends early: frame %u of %u (counting from 0) cannot be read.",
                  first_unread_frame, frame_count);
    return text;
}

// Takes the newest ring slot and the one n frames older and reports the differences. A null movie
// or record leaves everything untouched.
void movie_get_realtime(Movie* movie, RealtimeStats* record) {
    if (movie == nullptr || record == nullptr) return;
    fold_blit_time(movie, ms_timer());
    uint32_t r = movie->statistics.ring_length;
    // r slots span at most r - 1 intervals.
    uint32_t n = r - 1;
    if (n > movie->current_frame) n = movie->current_frame - 1;
    // n also divides the data rate below, so it must not be 0.
    if (n == 0) n = 1;
    uint32_t c = movie->statistics.ring_position;
    // Older entries lie at higher positions, wrapping at the end: with r = 8, c = 6 and n = 7, 13
    // becomes slot 5.
    uint32_t o = c + n;
    if (o >= r) o -= r;
    auto span = [&](int ring) {
        return movie->statistics.statistics_rings[ring][c] - movie->statistics.statistics_rings[ring][o];
    };
    RealtimeStats& s = *record;
    s.frame = movie->previous_frame;
    s.rate_numerator = movie->rate_numerator;
    s.rate_denominator = movie->rate_denominator;
    s.frames = n;
    s.span = span(RING_FINISH_TIME);
    // Lets the reader of the record divide by the span even when both frames finished in the same
    // millisecond.
    if (s.span == 0) s.span = 1;
    s.video_time = span(RING_VIDEO_TIME);
    s.sound_time = span(RING_SOUND_TIME);
    s.read_time = span(RING_READ_CALL_TIME);
    s.service_time_idle = span(RING_SERVICE_IDLE);
    s.service_time_busy = span(RING_SERVICE_BUSY);
    s.blit_time = span(RING_BLIT_TIME);
    s.buffer_goal = movie->reading.reader.buffer_goal.load();
    s.buffered = reader_buffered(&movie->reading.reader);
    uint32_t current = movie->current_frame <= movie->frame_count ? movie->current_frame : movie->frame_count;
    uint32_t back = current >= n ? current - n : 0;
    uint32_t bytes = movie->frame_index[current] - movie->frame_index[back];
    s.data_rate = static_cast<uint32_t>(uint64_t{bytes} * movie->file_rate_numerator /
                                        (uint64_t{n} * movie->file_rate_denominator));
}

}  // namespace kivo
