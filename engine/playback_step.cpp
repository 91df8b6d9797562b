/*
 * Moves a playing movie on by one frame and hands the finished picture to a FrameTarget. A step
 * collects the decoded frame, then advances and starts the next decode before it copies, so the
 * copy can overlap that decode. The copy goes lock, copy, unlock, present, and present runs even
 * when the lock failed. DisplayBufferTarget applies this order to a display buffer.
 */
#include "engine/playback_step.h"

#include "base/open_flags.h"
#include "convert/surface_types.h"
#include "display/display_buffer.h"
#include "engine/copy_frame.h"
#include "engine/decode_workers.h"
#include "engine/movie.h"

namespace kivo {

StepResult playback_step(Movie* movie, FrameTarget* target, bool wrap_at_end) {
    if (!decode_finish(movie)) return StepResult::not_ready;
    // Stepping on would walk through every claimed frame showing nothing.
    if (movie->read_failed) return StepResult::ended_early;
    // Read before movie_next_frame moves the movie on, because the result describes the frame
    // being shown. A step that wraps therefore still returns shown_last.
    const bool last = movie->current_frame == movie->frame_count;
    if (!last || wrap_at_end) movie_next_frame(movie);
    // At the end without a wrap this finds the frame already decoded and starts nothing.
    decode_start(movie);
    show_in_target(movie, target);
    return last ? StepResult::shown_last : StepResult::shown;
}

void show_in_target(Movie* movie, FrameTarget* target) {
    FrameTarget::Destination d{};
    if (target->lock(&d)) {
        copy_frame_to_buffer(movie, d.pixels, d.pitch, d.rows, movie->width, movie->height, d.flags);
        target->unlock();
    }
    const int n = get_dirty_rects(movie, target->rect_flags());
    target->present(movie->rects, n < MAX_DIRTY_RECTS ? n : MAX_DIRTY_RECTS);
}

bool DisplayBufferTarget::lock(Destination* destination) {
    if (buffer_ == nullptr || !buffer_lock(buffer_)) return false;
    *destination =
        Destination{buffer_->pixels, buffer_->pitch, buffer_->height, buffer_->flags | extra_flags_};
    return true;
}

void DisplayBufferTarget::unlock() {
    // unlock follows only a successful lock, so a whole-picture request outlives a failed one.
    // Other extra flags stay set for later copies.
    extra_flags_ &= ~COPY_ALL;
    buffer_unlock(buffer_);
}

uint32_t DisplayBufferTarget::rect_flags() const { return buffer_ != nullptr ? buffer_->flags : 0; }

void DisplayBufferTarget::present(const DirtyRect* rects, int count) {
    BufferRect converted[MAX_DIRTY_RECTS];
    if (count > MAX_DIRTY_RECTS) count = MAX_DIRTY_RECTS;
    for (int i = 0; i < count; ++i)
        converted[i] = BufferRect{rects[i].x, rects[i].y, rects[i].width, rects[i].height};
    buffer_blit(buffer_, converted, count);
}

}  // namespace kivo
