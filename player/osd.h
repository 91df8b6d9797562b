#pragma once
// The on-screen display: a short message in the picture's top-left corner (where the movie is, the
// sound level, "Paused", or the movie's facts) and a thin progress bar along its bottom. Both are
// drawn into the display buffer after a frame's copy-out, so every blit style shows them, and only
// while they are up; the picture under them is kept and written back when they go, so with nothing
// shown the buffer holds exactly the copied frame.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/playback_step.h"

namespace kivo {

struct Movie;
struct DisplayBuffer;

enum class OsdMessage {
    position,  // "0:12 / 1:30", with "Paused" above it while paused
    volume,    // the sound level, or "Muted"
    facts,     // size, rate, frames, version, tracks, blit style
};

constexpr uint32_t OSD_MESSAGE_MS = 1500;
constexpr uint32_t OSD_FACTS_MS = 3000;
constexpr uint32_t OSD_BAR_MS = 1500;

// Shows the message for its time (facts 3 s, the others 1.5 s) in place of the one up.
void osd_show(OsdMessage message);
// Shows the progress bar for 1.5 s from now (the pointer moved, or a seek).
void osd_show_bar();
// A left press at a client point; true when it was on the progress bar and the movie went there.
bool osd_press(int x, int y);
// Takes down what has had its time; the message loop calls it on every pass.
void osd_tick();
// Takes everything down without writing the picture back: the buffer is about to be filled anew or
// closed (the end picture, another movie).
void osd_forget();
// True while a message or the bar is up.
bool osd_showing();

// A frame target that keeps the display on top of the copied frames: before a copy the picture
// under the display is put back (a copy of only the changed blocks then finds the previous frame
// there), after it the display is drawn again over the new picture.
class OsdFrameTarget : public DisplayBufferTarget {
  public:
    OsdFrameTarget(DisplayBuffer* buffer, uint32_t extra_flags)
        : DisplayBufferTarget(buffer, extra_flags), buffer_(buffer) {}
    bool lock(Destination* destination) override;
    void unlock() override;

  private:
    DisplayBuffer* buffer_;
    bool was_drawn_ = false;
};

// ---- Pieces of the above, also used on their own ------------------------------------------------

// The lines of a message for the movie playing.
std::vector<std::string> osd_message_lines(OsdMessage message);
// The frame a point on the bar stands for: x pixels from the bar's left end of width pixels, over
// frame_count frames; every frame owns an equal stretch, the last ends at the right end.
uint32_t osd_bar_frame(int64_t x, int64_t width, uint32_t frame_count);
// Pixels of a bar of width pixels filled when frame of frame_count is shown: up to the end of the
// frame's stretch.
int32_t osd_bar_fill(uint32_t frame, uint32_t frame_count, int32_t width);
// The rate as a person reads it: "25", "12.5", "29.97 (30000/1001)".
std::string osd_rate_text(uint32_t numerator, uint32_t denominator);
// The level as a share of the full amplitude, "79% (-2.0 dB)", or "Muted".
std::string osd_volume_text(int32_t volume, bool muted, int32_t floor);

}  // namespace kivo
