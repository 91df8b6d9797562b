#include "tools/bench_playback.h"

#include <memory>
#include <stdexcept>
#include <vector>

#include "convert/copy_frame.h"
#include "convert/surface_types.h"
#include "core/error_text.h"
#include "core/movie.h"
#include "core/open_flags.h"
#include "display/display_buffer.h"
#include "platform/thread.h"
#include "platform/window.h"
#include "player/decode_workers.h"
#include "player/summary.h"
#include "sound/sound_system.h"
#include "tools/progress_meter.h"

namespace kivo::tools {
namespace {

// Where the finished frames go: a memory buffer the copy-out converts into, or a display buffer in
// a window that presents every frame.
class FrameTarget {
public:
    virtual ~FrameTarget() = default;
    // Copies the movie's finished frame and presents it.
    virtual void show(Movie* movie) = 0;
    // False once the user closed the window.
    virtual bool pump() { return true; }
    virtual SummaryDisplay display() const = 0;
};

class MemoryTarget : public FrameTarget {
public:
    MemoryTarget(uint32_t width, uint32_t height)
        : width_(width), height_(height), pixels_(size_t{width} * height * 4 + 64) {}

    void show(Movie* movie) override {
        // The whole picture first, then what changed, as the player copies into its buffer.
        copy_frame_to_buffer(movie, pixels_.data(), static_cast<int32_t>(width_ * 4), static_cast<int32_t>(height_),
                             movie->width, movie->height, SURFACE_BGRX32 | extra_flags_);
        extra_flags_ = 0;
        get_dirty_rects(movie, SURFACE_BGRX32);
    }

    // The buffer stands in for the screen.
    SummaryDisplay display() const override {
        return SummaryDisplay{"none", static_cast<int32_t>(width_), static_cast<int32_t>(height_), 32};
    }

private:
    uint32_t width_, height_;
    uint32_t extra_flags_ = COPY_ALL;
    std::vector<uint8_t> pixels_;
};

class WindowTarget : public FrameTarget {
public:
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
        return true;
    }

    void show(Movie* movie) override {
        if (buffer_lock(buffer_)) {
            copy_frame_to_buffer(movie, buffer_->pixels, buffer_->pitch, buffer_->height, movie->width, movie->height,
                                 buffer_->flags | extra_flags_);
            extra_flags_ = 0;
            buffer_unlock(buffer_);
        }
        const int n = get_dirty_rects(movie, buffer_->flags);
        BufferRect rects[MAX_DIRTY_RECTS];
        const int count = n < MAX_DIRTY_RECTS ? n : MAX_DIRTY_RECTS;
        for (int i = 0; i < count; ++i) {
            rects[i] = BufferRect{movie->rects[i].x, movie->rects[i].y, movie->rects[i].width, movie->rects[i].height};
        }
        buffer_blit(buffer_, rects, count);
    }

    bool pump() override {
        platform::WindowEvent event;
        while (platform::window_peek_event(&event)) {
            if (event.message == platform::WindowMessage::close || event.message == platform::WindowMessage::quit) {
                closed_ = true;
            }
            // A window shown again must be drawn whole.
            if (event.message == platform::WindowMessage::paint) extra_flags_ = COPY_ALL;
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
    uint32_t extra_flags_ = COPY_ALL;
    bool closed_ = false;
};

// The engine's process-wide pieces, given back on every way out.
struct Engine {
    Movie* movie = nullptr;
    std::unique_ptr<FrameTarget> target;
    explicit Engine(int workers) { start_decode_workers(workers); }
    ~Engine() {
        target.reset();
        movie_close(movie);
        stop_workers();
    }
};

std::string file_name_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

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

    Engine engine(options.workers);
    uint32_t open_flags = 0;
    if (!options.realtime) {
        set_rate_override(0, 0);
        open_flags |= OPEN_RATE_OVERRIDE;
    }
    if (options.track >= 0) {
        const uint32_t id = static_cast<uint32_t>(options.track);
        set_requested_tracks(&id, 1);
        open_flags |= OPEN_TRACK_LIST;
    }
    if (options.read_rate != 0) {
        set_read_rate_override(options.read_rate);
        open_flags |= OPEN_READ_RATE;
    }
    engine.movie = movie_open(options.movie.c_str(), open_flags);
    Movie* movie = engine.movie;
    if (movie == nullptr) {
        *error = std::string(error_text) + " (" + options.movie + ")";
        return false;
    }

    if (options.show) {
        auto window = std::make_unique<WindowTarget>();
        if (!window->open("kivo bench: " + file_name_of(options.movie), movie->width, movie->height, options.style,
                          error)) {
            return false;
        }
        engine.target = std::move(window);
    } else {
        engine.target = std::make_unique<MemoryTarget>(movie->width, movie->height);
    }
    FrameTarget& target = *engine.target;

    // The player's loop: wait until the next frame is due, collect the frame the workers decoded,
    // advance, start decoding the next one, then show the collected one. After the last frame the
    // movie ends when the next frame would have been due.
    ProgressMeter progress("frame", movie->frame_count, options.quiet);
    decode_start(movie);
    bool end_reached = false;
    for (;;) {
        if (!target.pump()) break;
        if (movie_wait(movie) != 0) {
            platform::sleep_ms(1);
            continue;
        }
        if (end_reached) break;
        if (!decode_finish(movie)) continue;
        // A frame that cannot be read ends the playback there.
        if (movie->read_failed) break;
        if (movie->current_frame == movie->frame_count) {
            end_reached = true;
        } else {
            movie_next_frame(movie);
        }
        decode_start(movie);
        target.show(movie);
        progress.update(movie->frames_played);
    }
    movie_pause(movie, 1);
    movie_get_summary(movie);
    progress.finish(movie->frames_played);

    const std::string early_end =
        playback_summary.ended_early
            ? early_end_text(playback_summary.first_unread_frame, playback_summary.frame_count)
            : std::string();
    if (!format_summary(playback_summary, target.display(), summary)) {
        *error = early_end.empty() ? "no frame was played" : early_end;
        return false;
    }
    *error = early_end;
    return true;
}

}  // namespace kivo::tools
