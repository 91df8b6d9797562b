// kivo decode: decodes every frame of a movie in order, as playback would show it, and writes the
// chosen range of frames to the outputs asked for. The frames are stepped through the movie core
// and its decode worker, so the copy-out outputs convert exactly what the player would show.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "convert/converter_select.h"
#include "convert/surface_types.h"
#include "format/container.h"
#include "base/error_text.h"
#include "engine/movie.h"
#include "base/open_flags.h"
#include "engine/decode_workers.h"
#include "engine/playback_step.h"
#include "input/stream_source.h"
#include "platform/stream.h"
#include "tools/commands.h"
#include "tools/input_file.h"
#include "tools/decode_options.h"
#include "tools/decode_sinks.h"
#include "tools/decode_wav.h"
#include "tools/option_values.h"
#include "tools/progress_meter.h"
#include "base/cpu.h"

namespace kivo::tools {

// "10:20" gives 10 and 20, and "10:" gives 10 and UINT32_MAX, which run_decode cuts to the movie's
// length. "7", ":5" and "5:3" are refused. On failure first and last keep their values.
bool parse_frame_range(const std::string& text, uint32_t* first, uint32_t* last) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    auto number = [](const std::string& digits, uint32_t* out) {
        // Ten digits always fit std::stoull, so it cannot throw, and the next test turns away
        // 4294967296 and above. Demanding digits alone keeps out signs and spaces, which
        // std::stoull would accept.
        if (digits.empty() || digits.size() > 10 ||
            digits.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        unsigned long long v = std::stoull(digits);
        if (v > UINT32_MAX) return false;
        *out = static_cast<uint32_t>(v);
        return true;
    };
    uint32_t a = 0, b = UINT32_MAX;
    if (!number(text.substr(0, colon), &a)) return false;
    // A second colon lands in this part, so "1:2:3" fails on the digits of "2:3".
    if (colon + 1 < text.size() && !number(text.substr(colon + 1), &b)) return false;
    if (a > b) return false;
    *first = a;
    *last = b;
    return true;
}

// Rows are packed with no padding between them.
int32_t raw_frame_pitch(uint32_t surface_type, uint32_t width) {
    return static_cast<int32_t>(width * static_cast<uint32_t>(surface_bytes_per_pixel(surface_type)));
}

// For YV12 with a pitch of 640 and 480 rows: 307200 for the first plane plus 2 x 320 x 240 =
// 153600 makes 460800. Halves round down, so 5 rows give 2 rows in each smaller plane.
size_t raw_frame_bytes(uint32_t surface_type, uint32_t width, uint32_t height) {
    const size_t pitch = static_cast<size_t>(raw_frame_pitch(surface_type, width));
    size_t bytes = pitch * height;
    // The V plane, then the U plane, each of half the pitch and half the rows.
    if ((surface_type & COPY_SURFACE_MASK) == SURFACE_YV12) bytes += 2 * (pitch / 2) * (height / 2);
    return bytes;
}

// A path left empty means the output was not asked for. The order here is the order in which the
// sinks get each frame and are finished. A sink that cannot be made may throw std::runtime_error,
// which run_decode turns into a message.
std::vector<std::unique_ptr<FrameSink>> make_decode_sinks(const DecodeOptions& options) {
    std::vector<std::unique_ptr<FrameSink>> sinks;
    if (!options.y4m.empty()) sinks.push_back(make_y4m_sink(options.y4m));
    if (!options.alpha.empty()) sinks.push_back(make_alpha_sink(options.alpha));
    if (!options.wav.empty()) sinks.push_back(make_wav_sink(options.wav, options.wav_track));
    if (!options.raw.empty()) {
        sinks.push_back(
            make_raw_sink(options.raw, static_cast<uint32_t>(options.surface), options.copy_flags));
    }
    if (!options.png.empty()) {
        sinks.push_back(make_png_sink(options.png, false, options.copy_flags, options.start_number));
    }
    if (!options.png_single.empty())
        sinks.push_back(make_png_sink(options.png_single, true, options.copy_flags));
    return sinks;
}

namespace {

// Throws instead of exiting, so destructors still close the movie and stop the worker.
// CLI::RuntimeError is itself a std::runtime_error, so inside run_decode's try blocks it would be
// caught again and reported twice; call it from the handlers instead.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "kivo decode: %s\n", message.c_str());
    throw CLI::RuntimeError(1);
}

// The movie open on the movie core with one decode worker; closed, and the worker ended, on every
// way out.
struct SteppedMovie {
    Movie* movie = nullptr;
    SteppedMovie() { start_decode_workers(1); }
    // The movie is closed while its worker still runs, and only then is the worker stopped. movie
    // is null when the open failed.
    ~SteppedMovie() {
        movie_close(movie);
        stop_workers();
    }
};

// The sinks make their own copies of each frame: the step copies nothing and works out no
// rectangles (which would install change maps the copies do not ask for).
class SinkTarget : public FrameTarget {
  public:
    // False tells the step that there is nowhere to copy to.
    bool lock(Destination*) override { return false; }
    void unlock() override {}
    uint32_t rect_flags() const override { return COPY_NO_DIRTY_RECTS; }
    void present(const DirtyRect*, int) override {}
};

// Any picture output forces the full decode, even next to --wav.
bool only_sound(const DecodeOptions& o) {
    return !o.wav.empty() && o.y4m.empty() && o.alpha.empty() && o.raw.empty() && o.png.empty() &&
           o.png_single.empty();
}

// Runs before the input is touched, so a mistake in the options does not first use up a movie
// piped in on standard input.
void check_options(const DecodeOptions& options) {
    if (options.y4m.empty() && options.alpha.empty() && options.wav.empty() && options.raw.empty() &&
        options.png.empty() && options.png_single.empty()) {
        fail("nothing to write: give --y4m, --alpha, --wav, --raw, --png or --frame N -o OUT.png");
    }
    int to_stdout = 0;
    // The PNG outputs are left out, as they are not among those offered for stdout.
    for (const std::string* path : {&options.y4m, &options.alpha, &options.wav, &options.raw}) {
        if (*path == "-") ++to_stdout;
    }
    if (to_stdout > 1) fail("only one output can go to stdout");
    if (!options.raw.empty() && options.surface < 0) fail("--raw needs --surface NAME");
    if (!options.png.empty()) {
        std::string name;
        // A trial name for frame number 1 shows a bad pattern now, not after the first decoded
        // frame.
        if (!png_file_name(options.png, 1, &name)) {
            fail(
                "--png wants a pattern with one integer conversion for the frame number, e.g. frame%04d.png");
        }
    }
}

// A movie from standard input or a FIFO is read once into a memory file, which every later
// reader opens again by its own name; a file is read where it is.
struct MovieInput {
    // Stays NO_FILE for an ordinary file. Otherwise it must stay open as long as path is in use,
    // because a memory file vanishes with its last handle.
    platform::FileHandle held = platform::NO_FILE;
    std::string path;
    explicit MovieInput(const std::string& name) : path(name) {
        // Negative is a failure, positive means the stream was loaded into held, and zero means
        // the name is an ordinary file to read in place.
        const int from_stream = stream_source_load(name.c_str(), &held);
        if (from_stream < 0) fail_file(name, error_text);
        if (from_stream > 0) path = platform::file_handle_name(held);
    }
    ~MovieInput() { platform::file_close(held); }
    // A copy would close the same handle a second time.
    MovieInput(const MovieInput&) = delete;
    MovieInput& operator=(const MovieInput&) = delete;
};

// "frame 5 is after the last frame (4, counting from 0)", or that the movie has no frames.
std::string past_the_end(const std::string& what, uint32_t frame_count) {
    // Handled apart because frame_count - 1 would wrap to 4294967295.
    if (frame_count == 0) return what + ": the movie has no frames";
    return what + " after the last frame (" + std::to_string(frame_count - 1) + ", counting from 0)";
}

// The frames --start and --duration name, as indices: frame i starts at
// i * rate_denominator / rate_numerator seconds.
void resolve_times(const DecodeOptions& options, const MovieHeader& header, uint32_t* first, uint32_t* last) {
    // The count of frames starting before a time is also the index of the first frame at or after
    // it. At 25/1 frames per second, --start 1 gives 25, since frames 0 to 24 start earlier. With
    // --duration 2 the end count is 75, so the range is 25 to 74.
    const uint64_t before_start =
        frames_starting_before(options.start, header.rate_numerator, header.rate_denominator);
    // This also catches a movie with no frames, where both sides are 0.
    if (before_start >= header.frame_count) {
        fail("--start " + options.start_text + " is after the last frame starts (" +
             std::to_string(header.frame_count) + " frames at " + std::to_string(header.rate_numerator) +
             "/" + std::to_string(header.rate_denominator) + " frames per second)");
    }
    uint64_t before_end = header.frame_count;
    if (options.has_duration) {
        before_end = std::min<uint64_t>(
            before_end, frames_starting_before(time_sum(options.start, options.duration),
                                               header.rate_numerator, header.rate_denominator));
    }
    // A short duration can fall between two frame starts: at 25 frames per second, 0.01 s after
    // --start 0.01 holds none. Stopping here also keeps before_end - 1 from going below
    // before_start.
    if (before_end <= before_start) {
        fail("no frame starts in the --duration " + options.duration_text + " after --start " +
             options.start_text);
    }
    *first = static_cast<uint32_t>(before_start);
    *last = static_cast<uint32_t>(before_end - 1);
}

// Checks the options, brings the input to a path that can be reopened, reads the container for its
// frame count and rate, then steps the movie and feeds the sinks. Locals are destroyed in reverse
// order, so the movie closes before the container is released and before a memory file's handle
// goes.
void run_decode(const DecodeOptions& given) {
    check_options(given);
    take_inputs({given.movie});
    const MovieInput input(given.movie);
    // Differs from given only in the path, which for a piped movie is the memory file's name.
    DecodeOptions read_from = given;
    read_from.movie = input.path;
    // The sound alone needs no pictures decoded.
    if (only_sound(given)) {
        const int result = decode_wav(read_from.movie, given.wav, given.wav_track, given.quiet);
        if (result != 0) throw CLI::RuntimeError(result);
        return;
    }
    // Messages name the movie as the user gave it.
    const DecodeOptions& options = given;
    uint32_t first = options.first, last_asked = options.last;
    const std::string& source = read_from.movie;

    std::error_code ignored;
    std::ifstream in;
    // Directories are ruled out first because some platforms let a stream open one and fail only
    // at the read. The error_code form does not throw when the path cannot be examined.
    if (!std::filesystem::is_directory(source, ignored)) in.open(source, std::ios::binary);
    if (!in.is_open() || !in) fail_file(options.movie, "Error opening file.");
    MovieContainer container{};
    if (!container_read(&container, read_from_stream, &in)) fail_file(options.movie, error_text);
    // container lives on the stack, so the deleter releases what it holds and not the object
    // itself. It covers each later way out, exceptions included.
    std::unique_ptr<MovieContainer, void (*)(MovieContainer*)> release(&container, container_release);
    in.close();
    const MovieHeader& header = container.header;
    // Times can only be turned into frames now that the header gives the rate.
    if (options.by_time) resolve_times(options, header, &first, &last_asked);
    if (first >= header.frame_count) {
        const std::string what = options.png_single.empty()
                                     ? "--frames starts at " + std::to_string(first) + ","
                                     : "--frame " + std::to_string(first) + " is";
        fail(past_the_end(what, header.frame_count));
    }
    // The engine numbers the frames it loads from 1: frame index i is its frame i + 1.
    first += 1;
    // Widened before adding, as an open range ends at UINT32_MAX and 32-bit addition would wrap to
    // 0. In a movie of 10 frames "2:4" becomes 3 to 5, and "2:" becomes 3 to 10.
    const uint32_t last =
        static_cast<uint32_t>(std::min<uint64_t>(uint64_t{last_asked} + 1, header.frame_count));

    // Set ahead of the open and of the sinks, so no converter is chosen while the SIMD ones are
    // still allowed.
    if (options.table) set_cpu_mask(0);
    SteppedMovie stepped;
    // Alpha is requested whatever the outputs are. The alpha sink looks at the movie's flags in
    // begin and refuses a movie without the plane.
    const uint32_t open_flags = OPEN_NO_IO_THREAD | OPEN_ALPHA | (options.scale << COPY_SCALE_SHIFT);
    stepped.movie = movie_open(source.c_str(), open_flags);
    Movie* movie = stepped.movie;
    if (movie == nullptr) fail_file(options.movie, error_text);
    // Borrows the header, container, planes and movie, which all outlive the sinks' last call.
    const DecodeSession session{&header, &container, movie->flags, movie->planes, movie};

    std::vector<std::unique_ptr<FrameSink>> sinks;
    bool every_frame = false;
    try {
        sinks = make_decode_sinks(options);
        for (auto& sink : sinks) {
            // Called before any frame is decoded, so an output that does not suit the movie fails
            // early.
            sink->begin(session);
            every_frame = every_frame || sink->every_frame();
        }
    } catch (const std::runtime_error& e) {
        // Leaving this way destroys the sinks without finish, the call in which an output such as
        // the alpha one commits its file.
        fail(e.what());
    }

    // Decoding can stop at the end of the range unless a sink needs the whole movie. For --frames
    // 10:19 of 100 frames the loop ends at 20, or at 100 if such a sink is present.
    const uint32_t end = every_frame ? header.frame_count : last;
    std::vector<SoundPacket> packets(header.track_count);
    std::vector<uint8_t> bytes;
    SinkTarget target;
    ProgressMeter progress("frames", end, options.quiet);
    // As the player steps: frame 1 was loaded by the open and starts decoding here; each step
    // collects frame n (the plane sets flip), loads frame n + 1 and starts its decode, and only then
    // is frame n handed out. Its bytes are kept first, as the step loads the next frame over them.
    // A frame that cannot be read ends the decode; the frames before it are still written.
    uint32_t unread = NO_UNREAD_FRAME;
    decode_start(movie);
    for (uint32_t n = 1; n <= end; ++n) {
        const uint8_t* stored = movie->frame_data;
        // The readable end is consulted only for a frame that has bytes. It may lie before the
        // frame's end, when the data is cut short, or well beyond it.
        const size_t readable =
            movie->frame_size == 0 ? 0 : static_cast<size_t>(movie->frame_readable_end - stored);
        // Starts as zeros, so a frame cut short is filled out with zeros and 4 zero bytes follow a
        // whole one.
        bytes.assign(size_t{movie->frame_size} + 4, 0);
        if (readable > 0) std::memcpy(bytes.data(), stored, std::min(readable, bytes.size()));
        // Saved now, because the step replaces frame_size with the next frame's.
        const uint32_t size = movie->frame_size;
        const StepResult step = playback_step(movie, &target, false);
        // Unlike the bench loop, this one does not retry a step that is not ready. The frame
        // number is compared too, so that the planes of another frame are never written as frame
        // n.
        if (step == StepResult::ended_early || step == StepResult::not_ready ||
            movie->last_decoded_frame != n) {
            // The engine's own report comes first, as the frame it failed to load need not be this
            // one. Otherwise this frame is to blame, by its index: n = 6 is frame 5.
            unread = movie->read_failed ? movie->first_unread_frame : n - 1;
            break;
        }
        // Works on the kept copy and fills one packet per sound track. Both buffers are reused in
        // the next round, so a sink must take what it needs during the call.
        frame_walk(bytes.data(), size, header.track_count, packets.data(), nullptr);
        // The step has already flipped the plane sets, so current_set is the picture just
        // collected, and n - 1 turns the engine's number back into an index.
        const DecodedFrame frame{n - 1, &movie->planes->sets[movie->planes->current_set], packets.data(),
                                 bytes.data(), size};
        try {
            for (auto& sink : sinks) {
                // A sink that wants every frame gets those outside the range too, while its
                // neighbours see only first to last.
                if ((n >= first && n <= last) || sink->every_frame()) sink->frame(session, frame);
            }
        } catch (const std::runtime_error& e) {
            fail(e.what());
        }
        progress.update(n);
    }
    try {
        // Also reached after an unreadable frame, so the frames before it are kept. If one sink
        // fails here, those ahead of it have already finished.
        for (auto& sink : sinks) sink->finish();
    } catch (const std::runtime_error& e) {
        fail(e.what());
    }
    // The outputs are written by now, yet the command still ends as a failure that names the
    // damaged frame.
    if (unread != NO_UNREAD_FRAME) {
        progress.finish(unread);
        fail_file(options.movie, early_end_text(unread, header.frame_count));
    }
    progress.finish(end);
}

// A number for an option: decimal, or hexadecimal after 0x.
bool parse_word(const std::string& text, uint32_t* out) {
    // Ten characters are enough for both 4294967295 and 0xFFFFFFFF.
    if (text.empty() || text.size() > 10) return false;
    char* stop = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &stop, 0);
    // std::strtoull stops quietly at the first character it cannot use, so "12x" shows only in
    // stop. It also accepts a sign and negates after a minus, hence the test of the first
    // character.
    if (errno != 0 || *stop != 0 || v > UINT32_MAX || text[0] == '-' || text[0] == '+') return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

void add_decode_command(CLI::App& app) {
    auto* sub =
        app.add_subcommand("decode", "Decode a movie's frames to pictures and its sound to a WAVE file");
    // Shared because the options are bound to these objects by reference and the callback runs
    // after this function has returned. Its captured copies keep them alive.
    auto options = std::make_shared<DecodeOptions>();
    // Held as text, so the callback can tell an option that was not given from one given wrongly,
    // and word the message itself.
    auto frames = std::make_shared<std::string>();
    auto surface = std::make_shared<std::string>();
    auto copy_flags = std::make_shared<std::string>();
    auto single_frame = std::make_shared<std::string>();
    auto scale = std::make_shared<int>(0);
    sub->add_option("MOVIE", options->movie, "The movie file")->required();
    sub->add_option("--y4m", options->y4m, "Write the pictures as YUV4MPEG2 (- for stdout)");
    sub->add_option("--alpha", options->alpha, "Write the alpha planes, one after the other (- for stdout)");
    sub->add_option("--wav", options->wav, "Write a sound track as a 16-bit PCM WAVE file (- for stdout)");
    sub->add_option("--track", options->wav_track,
                    "The sound track for --wav: its 0-based position (default 0)");
    sub->add_option("--raw", options->raw,
                    "Write every frame as the copy-out leaves it in a destination buffer (- for stdout)");
    sub->add_option("--surface", *surface, "Surface type of --raw: " + surface_type_names(" "));
    sub->add_option("--scale", *scale, "Open the movie with scaling mode M (0-7; 0: the file's own)");
    sub->add_flag("--table", options->table, "Convert with the table converters, not the SIMD ones");
    sub->add_option("--copy-flags", *copy_flags, "More copy flags for every copy (e.g. 0x20000 grayscale)");
    sub->add_option("--png", options->png,
                    "Write the frames as PNG files named by a pattern such as frame%04d.png");
    sub->add_option(
           "--start-number", options->start_number,
           "The number in the first --png file name, whichever frame that is (default 1, as in ffmpeg); "
           "the next files count on")
        ->check(CLI::Range(0u, 1000000000u));
    sub->add_option("--frame", *single_frame,
                    "Write frame N alone (counting from 0, as --frames) as a PNG picture named by -o");
    sub->add_option("-o,--output", options->png_single, "The PNG picture of --frame");
    sub->add_option(
        "--frames", *frames,
        "Write only frames FIRST:LAST, counting from 0 (FIRST: to the end; all frames still decode)");
    auto start = std::make_shared<std::string>();
    auto duration = std::make_shared<std::string>();
    sub->add_option("--start", *start,
                    "Write from the first frame that starts at or after TIME (seconds such as 1.5, MM:SS or "
                    "HH:MM:SS.mmm; frame N starts at N/rate)");
    sub->add_option(
        "--duration", *duration,
        "Write the frames that start before --start + TIME (from the first frame without --start)");
    sub->add_flag("--quiet", options->quiet, "No progress on stderr");
    sub->footer(
        "Frame numbers count from 0 in every command and message, as the library's frame index does: frame 0 "
        "is the first, shown at 0 s, and frame N starts at N x rate_denominator / rate_numerator seconds. "
        "--frames and --frame take these numbers; --start and --duration choose the same frames by time. "
        "Only the file names of --png count otherwise: from --start-number (default 1, as in ffmpeg), "
        "whatever the frames' place in the movie. --wav is always the whole sound track.");
    // Runs once the command line has been parsed. Each text option is checked and turned into its
    // value before run_decode is called, so a bad value stops the command before any file is
    // opened.
    sub->callback([options, frames, surface, copy_flags, single_frame, scale, start, duration] {
        if (!frames->empty() && !parse_frame_range(*frames, &options->first, &options->last)) {
            fail("--frames wants FIRST:LAST (or FIRST:) with FIRST <= LAST, counting from 0");
        }
        const char* time_forms = "seconds (1.5), MM:SS or HH:MM:SS.mmm";
        if (!start->empty() || !duration->empty()) {
            if (!frames->empty() || !single_frame->empty())
                fail("--start and --duration do not go with --frames or --frame");
            options->by_time = true;
            // Kept for messages only: with --duration alone they speak of a start at 0.
            options->start_text = start->empty() ? "0" : *start;
            if (!start->empty() && !parse_time(*start, options->start)) {
                fail("--start wants a time: " + std::string(time_forms) + ", not '" + *start + "'");
            }
            if (!duration->empty()) {
                options->has_duration = true;
                options->duration_text = *duration;
                if (!parse_time(*duration, options->duration)) {
                    fail("--duration wants a time: " + std::string(time_forms) + ", not '" + *duration + "'");
                }
            }
        }
        if (!surface->empty()) {
            // A negative result means an unknown name. The same sign marks a surface not given,
            // which check_options tests for --raw.
            options->surface = surface_type_by_name(*surface);
            if (options->surface < 0) fail("unknown surface '" + *surface + "'");
        }
        // Checked while still signed, because the value is later shifted into the open flags,
        // where a larger one would spill into other bits.
        if (*scale < 0 || *scale > 7) fail("--scale wants a mode from 0 to 7");
        options->scale = static_cast<uint32_t>(*scale);
        if (!copy_flags->empty() && !parse_word(*copy_flags, &options->copy_flags)) {
            fail("--copy-flags wants a number such as 0x20000");
        }
        // Either option alone is an error, so the test below runs when just one of them is
        // present.
        if (!single_frame->empty() || !options->png_single.empty()) {
            uint32_t n = 0;
            if (single_frame->empty() || options->png_single.empty()) fail("--frame N goes with -o OUT.png");
            if (!frames->empty()) fail("--frame and --frames do not go together");
            if (!parse_word(*single_frame, &n)) fail("--frame wants a frame number, counting from 0");
            // A range of one frame. Whether the movie has that frame is checked in run_decode,
            // once its header is read.
            options->first = options->last = n;
        }
        try {
            run_decode(*options);
        } catch (const std::bad_alloc&) {
            fail("Out of memory.");
        }
    });
}

}  // namespace kivo::tools
