/*
 * Plays one movie from open to end and turns the engine's measurements into summary text.
 * bench_play checks the sound system, starts the decode workers, opens the movie with flags built
 * from the options, then repeats pump, wait and step until the last frame has had its time, a
 * frame cannot be read or the window is closed. Frames go to a BenchTarget, either a memory buffer
 * or a window, so one loop serves both. The Engine object owns target, movie and workers and
 * releases them in that order on each return.
 */
#include "tools/bench_playback.h"

#include <memory>
#include <stdexcept>
#include <vector>

#include "convert/surface_types.h"
#include "base/error_text.h"
#include "engine/movie.h"
#include "base/open_flags.h"
#include "display/display_buffer.h"
#include "platform/thread.h"
#include "platform/window.h"
#include "engine/decode_workers.h"
#include "engine/playback_step.h"
#include "engine/summary.h"
#include "sound/sound_system.h"
#include "tools/progress_meter.h"

namespace kivo::tools {
namespace {

// Where the finished frames go: a memory buffer the copy-out converts into, or a display buffer in
// a window that presents every frame.
class BenchTarget : public FrameTarget {
  public:
    // False once the user closed the window.
    virtual bool pump() { return true; }
    virtual SummaryDisplay display() const = 0;
};

class MemoryTarget : public BenchTarget {
  public:
    // Four bytes a pixel plus 64 spare: 640 x 480 takes 1228800 + 64. Widening width to size_t
    // first keeps the product out of 32-bit arithmetic.
    MemoryTarget(uint32_t width, uint32_t height)
        : width_(width), height_(height), pixels_(size_t{width} * height * 4 + 64) {}

    // The whole picture first, then what changed, as the player copies into its buffer.
    bool lock(Destination* destination) override {
        *destination = Destination{pixels_.data(), static_cast<int32_t>(width_ * 4),
                                   static_cast<int32_t>(height_), SURFACE_BGRX32 | extra_flags_};
        return true;
    }
    // COPY_ALL holds for the first copy alone. Later copies convert only what changed, which works
    // because pixels_ still holds the picture before.
    void unlock() override { extra_flags_ = 0; }
    uint32_t rect_flags() const override { return SURFACE_BGRX32; }
    void present(const DirtyRect*, int) override {}

    // The buffer stands in for the screen.
    SummaryDisplay display() const override {
        return SummaryDisplay{"none", static_cast<int32_t>(width_), static_cast<int32_t>(height_), 32};
    }

  private:
    uint32_t width_, height_;
    uint32_t extra_flags_ = COPY_ALL;
    std::vector<uint8_t> pixels_;
};

// Owns the window and its display buffer, and passes the frame calls on to frames_. open must
// succeed before the other calls, as display reads through buffer_.
class WindowTarget : public BenchTarget {
  public:
    // The buffer was opened on the window, so it goes first. After a failed open either pointer
    // can still be null here.
    ~WindowTarget() override {
        buffer_close(buffer_);
        platform::window_destroy(window_);
    }

    bool open(const std::string& title, uint32_t width, uint32_t height, uint32_t style, std::string* error) {
        platform::WindowOptions options;
        options.title = title.c_str();
        options.x = 40;
        options.y = 40;
        options.client_width = static_cast<int>(width);
        options.client_height = static_cast<int>(height);
        window_ = platform::window_create(options);
        if (window_ == nullptr) {
            *error = "no window can be opened here";
            return false;
        }
        // Let the window appear before drawing into it.
        for (int i = 0; i < 50 && !platform::window_is_visible(window_); ++i) {
            pump();
            platform::sleep_ms(10);
        }
        buffer_ = buffer_open(window_, static_cast<int>(width), static_cast<int>(height), style);
        if (buffer_ == nullptr) {
            *error = buffer_error_text;
            return false;
        }
        buffer_set_scale(buffer_, static_cast<int>(width), static_cast<int>(height));
        buffer_set_offset(buffer_, 0, 0);
        // frames_ starts without a buffer but with COPY_ALL set, so the first picture is drawn
        // whole.
        frames_.set_buffer(buffer_);
        return true;
    }

    bool lock(Destination* destination) override { return frames_.lock(destination); }
    void unlock() override { frames_.unlock(); }
    uint32_t rect_flags() const override { return frames_.rect_flags(); }
    void present(const DirtyRect* rects, int count) override { frames_.present(rects, count); }

    // Empties the event queue without blocking. closed_ is never reset, so a close that arrives
    // while open is still waiting ends the playback at its first pump.
    bool pump() override {
        platform::WindowEvent event;
        while (platform::window_peek_event(&event)) {
            if (event.message == platform::WindowMessage::close ||
                event.message == platform::WindowMessage::quit) {
                closed_ = true;
            }
            // A window shown again must be drawn whole.
            if (event.message == platform::WindowMessage::paint) frames_.add_flags(COPY_ALL);
        }
        return !closed_;
    }

    SummaryDisplay display() const override {
        return SummaryDisplay{buffer_style_name(buffer_), buffer_->screen_width, buffer_->screen_height,
                              buffer_->screen_depth};
    }

  private:
    platform::Window* window_ = nullptr;
    DisplayBuffer* buffer_ = nullptr;
    DisplayBufferTarget frames_{nullptr, COPY_ALL};
    bool closed_ = false;
};

// The engine's process-wide pieces, given back on every way out.
struct Engine {
    Movie* movie = nullptr;
    std::unique_ptr<BenchTarget> target;
    explicit Engine(int workers) { start_decode_workers(workers); }
    // The target goes while the movie is still open, and the workers stop last, when no movie can
    // need them. movie is null if the open failed or was never reached.
    ~Engine() {
        target.reset();
        movie_close(movie);
        stop_workers();
    }
};

// Cuts after the last '/': "clips/a.kvo" gives "a.kvo", and a path without one comes back whole.
std::string file_name_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// A true result does not mean an undamaged movie: the caller must look at error as well, which is
// set empty only when playback met no unreadable frame.
bool bench_play(const BenchOptions& options, std::string* summary, std::string* error) {
    summary->clear();
    const SoundSystem sound = sound_system_by_name(options.sound.c_str());
    if (sound == nullptr) {
        *error = "--sound takes " + sound_backend_names(", ", " or ");
        return false;
    }
    if (!set_sound_system(sound)) {
        *error = "the sound system '" + options.sound + "' cannot be used";
        return false;
    }

    // From here on each return closes what was opened, through this object's destructor.
    Engine engine(options.workers);
    uint32_t open_flags = 0;
    OpenOptions open_options;
    // A rate of 0/0 with the override flag is how the open is told to play as fast as possible.
    if (!options.realtime) {
        open_options.rate_numerator = open_options.rate_denominator = 0;
        open_flags |= OPEN_RATE_OVERRIDE;
    }
    // Id 0 is a real track, so a negative value stands for "not asked". The list then holds just
    // the one id.
    if (options.track >= 0) {
        open_options.track_ids[0] = static_cast<uint32_t>(options.track);
        open_options.track_count = 1;
        open_flags |= OPEN_TRACK_LIST;
    }
    if (options.read_rate != 0) {
        open_options.read_rate = options.read_rate;
        open_flags |= OPEN_READ_RATE;
    }
    engine.movie = movie_open(options.movie.c_str(), open_flags, open_options);
    Movie* movie = engine.movie;
    if (movie == nullptr) {
        *error = error_text;
        return false;
    }

    if (options.show) {
        // The window stays in this local until it opened fully. On failure it is destroyed here
        // and the engine never gets a half-open target.
        auto window = std::make_unique<WindowTarget>();
        if (!window->open("kivo bench: " + file_name_of(options.movie), movie->width, movie->height,
                          options.style, error)) {
            return false;
        }
        engine.target = std::move(window);
    } else {
        engine.target = std::make_unique<MemoryTarget>(movie->width, movie->height);
    }
    BenchTarget& target = *engine.target;

    // The player's loop: wait until the next frame is due, then one playback step. After the last
    // frame the movie ends when the next frame would have been due.
    ProgressMeter progress("frames", movie->frame_count, options.quiet);
    // The first frame must be decoding before the loop, as each playback step collects a frame
    // begun earlier.
    decode_start(movie);
    bool end_reached = false;
    for (;;) {
        // Pumped on each round, also while waiting, so the window stays responsive and a close
        // takes effect at once.
        if (!target.pump()) break;
        if (movie_wait(movie) != 0) {
            platform::sleep_ms(1);
            continue;
        }
        // Tested after the wait, so the last frame stays up for its full time before the loop
        // ends.
        if (end_reached) break;
        const StepResult step = playback_step(movie, &target, false);
        // Nothing was shown, so the round is repeated without touching the progress or
        // end_reached.
        if (step == StepResult::not_ready) continue;
        // A frame that cannot be read ends the playback there.
        if (step == StepResult::ended_early) break;
        end_reached = step == StepResult::shown_last;
        progress.update(movie->frames_played);
    }
    movie_pause(movie, 1);
    const PlaybackSummary played = movie_get_summary(movie);
    progress.finish(movie->frames_played);

    const std::string early_end =
        played.ended_early ? early_end_text(played.first_unread_frame, played.frame_count) : std::string();
    // With no summary to give, damage at the very start is a better reason than the bare "no frame
    // was played".
    if (!format_summary(played, target.display(), summary)) {
        *error = early_end.empty() ? "no frame was played" : early_end;
        return false;
    }
    *error = early_end;
    return true;
}

}  // namespace kivo::tools
