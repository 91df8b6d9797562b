#pragma once
// The one frame step of playback, shared by the player, `kivo bench` and `kivo decode`: collect the
// frame the workers decoded, advance, start decoding the next frame, copy the collected frame out
// and report what changed. Where the copy goes is the caller's FrameTarget.
#include <cstdint>

#include "convert/dirty_rect.h"

namespace kivo {

struct Movie;
struct DisplayBuffer;

// Where a finished frame goes. Called on the thread that steps the movie.
class FrameTarget {
  public:
    virtual ~FrameTarget() = default;

    // The locked destination of one copy.
    struct Destination {
        uint8_t* pixels;  // first row (the whole buffer for SURFACE_YV12)
        int32_t pitch;    // bytes from one row to the next, negative for a bottom-up buffer
        int32_t rows;
        uint32_t flags;  // surface type and copy flags of this copy
    };
    // Locks the destination for a copy; false when there is none now (then nothing is copied, and
    // unlock is not called).
    virtual bool lock(Destination* destination) = 0;
    // Ends the copy begun by a successful lock.
    virtual void unlock() = 0;
    // The surface type and flags the changed rectangles are worked out for.
    virtual uint32_t rect_flags() const = 0;
    // The rectangles that changed since the last frame (count may be 0); rects stays valid until
    // the movie's next step.
    virtual void present(const DirtyRect* rects, int count) = 0;
};

enum class StepResult {
    not_ready,    // the workers had not finished the frame: nothing changed, try again
    shown,        // a frame was shown and the next one is decoding
    shown_last,   // the movie's last frame was shown (see wrap_at_end)
    ended_early,  // the frame now due could not be read, nor can any after it: nothing was shown
                  // and the movie ends here (first_unread_frame names the frame)
};

// One step of a playing movie whose next frame was started with decode_start. At the last frame,
// wrap_at_end goes on with the first frame (a movie played again); without it the movie stays on its
// last frame and nothing more is decoded. Called by the thread that steps the movie.
StepResult playback_step(Movie* movie, FrameTarget* target, bool wrap_at_end);

// Copies the movie's finished frame into the target and presents the changed rectangles.
void show_in_target(Movie* movie, FrameTarget* target);

// A display buffer as a frame target. extra_flags join the next successful copy (COPY_ALL: the
// whole picture) and are then cleared of COPY_ALL. A null buffer takes no copy; its rectangles are
// still worked out, with flags 0, and handed to buffer_blit, which ignores a null buffer.
class DisplayBufferTarget : public FrameTarget {
  public:
    DisplayBufferTarget(DisplayBuffer* buffer, uint32_t extra_flags)
        : buffer_(buffer), extra_flags_(extra_flags) {}

    bool lock(Destination* destination) override;
    void unlock() override;
    uint32_t rect_flags() const override;
    void present(const DirtyRect* rects, int count) override;

    void set_buffer(DisplayBuffer* buffer) { buffer_ = buffer; }
    uint32_t extra_flags() const { return extra_flags_; }
    void add_flags(uint32_t flags) { extra_flags_ |= flags; }

  private:
    DisplayBuffer* buffer_;
    uint32_t extra_flags_;
};

}  // namespace kivo
