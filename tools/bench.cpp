// kivo bench: plays a movie through the whole engine, as the player does but with no window (or,
// with --show, in a window through the display buffer), and prints the playback summary. The tool
// to tell whether a machine plays a movie in real time.
#include <cstdio>
#include <memory>
#include <string>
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
#include "tools/commands.h"
#include "tools/progress_meter.h"

namespace kivo::tools {
namespace {

struct BenchOptions {
    std::string movie;
    bool realtime = false;  // at the movie's rate; else as fast as possible
    int workers = 2;
    int64_t track = -1;  // the requested track id; -1: the open's default
    std::string sound = "silent";
    bool show = false;
    uint32_t style = BLIT_AUTOMATIC;
    uint32_t read_rate = 0;  // simulated read speed in bytes per second; 0: the disk's own
    bool quiet = false;
};

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "kivo bench: %s\n", message.c_str());
    throw CLI::RuntimeError(1);
}

// Where the finished frames go: a memory buffer the copy-out converts into, or a display buffer in a
// window that presents every frame.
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

    void open(const std::string& title, uint32_t width, uint32_t height, uint32_t style) {
        platform::WindowOptions options;
        options.title = title.c_str();
        options.x = 40;
        options.y = 40;
        options.client_width = static_cast<int>(width);
        options.client_height = static_cast<int>(height);
        window_ = platform::window_create(options);
        if (window_ == nullptr) fail("no window can be opened here");
        // Let the window appear before drawing into it.
        for (int i = 0; i < 50 && !platform::window_is_visible(window_); ++i) {
            pump();
            platform::sleep_ms(10);
        }
        buffer_ = buffer_open(window_, static_cast<int>(width), static_cast<int>(height), style);
        if (buffer_ == nullptr) fail(buffer_error_text);
        buffer_set_scale(buffer_, static_cast<int>(width), static_cast<int>(height));
        buffer_set_offset(buffer_, 0, 0);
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

void run_bench(const BenchOptions& options) {
    const SoundSystem sound = sound_system_by_name(options.sound.c_str());
    if (sound == nullptr) fail("--sound takes waveout, directsound or silent");
    if (!set_sound_system(sound)) fail("the sound system '" + options.sound + "' cannot be used");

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
    if (movie == nullptr) fail(std::string(error_text) + " (" + options.movie + ")");

    if (options.show) {
        auto window = std::make_unique<WindowTarget>();
        window->open("kivo bench: " + file_name_of(options.movie), movie->width, movie->height, options.style);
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

    std::string text;
    if (!format_summary(playback_summary, target.display(), &text)) fail("no frame was played");
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

void add_bench_command(CLI::App& app) {
    auto* sub = app.add_subcommand("bench", "Play a movie through the whole engine and print the playback summary");
    auto options = std::make_shared<BenchOptions>();
    auto style = std::make_shared<int>(0);
    sub->add_option("MOVIE", options->movie, "The movie file")->required();
    sub->add_flag("--realtime", options->realtime, "Play at the movie's rate (default: as fast as possible)");
    sub->add_option("--workers", options->workers, "Decode workers, 1 or 2 (default 2)");
    sub->add_option("--track", options->track, "Play the sound track with this id (default: id 0)");
    sub->add_option("--sound", options->sound, "Sound output: waveout, directsound or silent (default)");
    sub->add_flag("--show", options->show, "Show the frames in a window through the display buffer");
    sub->add_option("--style", *style, "Blit style of --show, 0 (automatic) to 10");
    sub->add_option("--read-rate", options->read_rate, "Read the movie no faster than this many bytes per second");
    sub->add_flag("--quiet", options->quiet, "No progress on stderr");
    sub->callback([options, style] {
        if (options->workers != 1 && options->workers != 2) fail("--workers takes 1 or 2");
        if (*style < 0 || static_cast<uint32_t>(*style) >= BLIT_STYLE_COUNT) fail("--style takes 0 to 10");
        if (*style != 0 && !options->show) fail("--style goes with --show");
        if (options->track > 0xFFFFFFFFll) fail("--track takes a track id");
        options->style = static_cast<uint32_t>(*style);
        run_bench(*options);
    });
}

}  // namespace kivo::tools
