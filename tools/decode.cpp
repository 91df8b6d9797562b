// kivo decode: decodes every frame of a movie in order, as playback would show it, and writes the
// chosen range of frames to the outputs asked for.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/container.h"
#include "core/error_text.h"
#include "core/memory.h"
#include "core/open_flags.h"
#include "tools/commands.h"
#include "tools/decode_options.h"
#include "tools/decode_sinks.h"
#include "tools/progress_meter.h"
#include "video/decode_frame.h"

namespace kivo::tools {

bool parse_frame_range(const std::string& text, uint32_t* first, uint32_t* last) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    auto number = [](const std::string& digits, uint32_t* out) {
        if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        unsigned long long v = std::stoull(digits);
        if (v > UINT32_MAX) return false;
        *out = static_cast<uint32_t>(v);
        return true;
    };
    uint32_t a = 0, b = UINT32_MAX;
    if (!number(text.substr(0, colon), &a)) return false;
    if (colon + 1 < text.size() && !number(text.substr(colon + 1), &b)) return false;
    if (a == 0 || a > b) return false;
    *first = a;
    *last = b;
    return true;
}

std::vector<std::unique_ptr<FrameSink>> make_decode_sinks(const DecodeOptions& options) {
    std::vector<std::unique_ptr<FrameSink>> sinks;
    if (!options.y4m.empty()) sinks.push_back(make_y4m_sink(options.y4m));
    if (!options.alpha.empty()) sinks.push_back(make_alpha_sink(options.alpha));
    return sinks;
}

namespace {

// The movie's text on the first line, then which file, as the library reports an open failure.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "kivo decode: %s\n", message.c_str());
    throw CLI::RuntimeError(1);
}

size_t read_stream(void* context, uint64_t position, void* destination, size_t size) {
    auto* in = static_cast<std::ifstream*>(context);
    in->clear();
    in->seekg(static_cast<std::streamoff>(position));
    if (!*in) return 0;
    in->read(static_cast<char*>(destination), static_cast<std::streamsize>(size));
    return static_cast<size_t>(in->gcount());
}

// The movie's flags as the movie core derives them from the header.
uint32_t movie_flags_of(const MovieHeader& h) {
    uint32_t flags = header_version_flags(h);
    if (h.file_flags & FILE_FLAG_GRAYSCALE) flags |= OPEN_GRAYSCALE;
    if (h.file_flags & FILE_FLAG_ALPHA) flags |= OPEN_ALPHA;
    return flags;
}

struct PlanesBlock {
    void* block = nullptr;
    ~PlanesBlock() { mem_free(block); }
};

void run_decode(const DecodeOptions& options) {
    if (options.y4m.empty() && options.alpha.empty()) fail("nothing to write: give --y4m or --alpha");
    if (options.y4m == "-" && options.alpha == "-") fail("only one output can go to stdout");
    std::error_code ignored;
    std::ifstream in;
    if (!std::filesystem::is_directory(options.movie, ignored)) in.open(options.movie, std::ios::binary);
    if (!in.is_open() || !in) fail("Error opening file. (" + options.movie + ")");

    MovieContainer movie{};
    if (!container_read(&movie, read_stream, &in)) fail(std::string(error_text) + " (" + options.movie + ")");
    std::unique_ptr<MovieContainer, void (*)(MovieContainer*)> release(&movie, container_release);
    const MovieHeader& header = movie.header;
    if (options.first > header.frame_count) {
        fail("--frames starts after the last frame (" + std::to_string(header.frame_count) + ")");
    }
    const uint32_t last = std::min(options.last, header.frame_count);

    FramePlanes planes;
    if (!frame_planes_init(&planes, header.width, header.height, header.frame_count, header.file_flags)) {
        fail("the picture size is out of range");
    }
    PlanesBlock storage;
    storage.block = frame_planes_allocate(&planes);
    if (storage.block == nullptr) fail("Out of memory.");
    const VideoScratchSizes scratch_sizes = video_scratch_sizes(header.width);
    const uint32_t movie_flags = movie_flags_of(header);
    const DecodeSession session{&header, movie_flags, &planes};

    std::vector<std::unique_ptr<FrameSink>> sinks;
    try {
        sinks = make_decode_sinks(options);
        for (auto& sink : sinks) sink->begin(session);
    } catch (const std::runtime_error& e) {
        fail(e.what());
    }

    std::vector<uint8_t> frame_bytes;
    std::vector<SoundPacket> packets(header.track_count);
    ProgressMeter progress("frame", last, options.quiet);
    for (uint32_t n = 1; n <= last; ++n) {
        FrameLocation where{};
        frame_locate(movie.frame_index, header.frame_count, n, &where);
        frame_bytes.resize(where.size);
        if (read_stream(&in, where.offset, frame_bytes.data(), where.size) != where.size) {
            fail("frame " + std::to_string(n) + " is cut short (" + options.movie + ")");
        }
        FrameWalk walk{};
        if (frame_walk(frame_bytes.data(), where.size, header.track_count, packets.data(), &walk)) {
            decode_video_frame(&planes, &scratch_sizes, nullptr, 0, walk.video, walk.video + walk.video_size,
                               movie_flags | DECODE_KEEP_CURRENT, header.file_flags);
        }
        // As on screen: the sets flip after every frame whose decode started, video data or not.
        if (planes.sets[planes.current_set ^ 1].luma.pointer != nullptr) planes.current_set ^= 1;
        if (n >= options.first) {
            const DecodedFrame frame{n, &planes.sets[planes.current_set], packets.data()};
            try {
                for (auto& sink : sinks) sink->frame(session, frame);
            } catch (const std::runtime_error& e) {
                fail(e.what());
            }
        }
        progress.update(n);
    }
    try {
        for (auto& sink : sinks) sink->finish();
    } catch (const std::runtime_error& e) {
        fail(e.what());
    }
    progress.finish(last);
}

}  // namespace

void add_decode_command(CLI::App& app) {
    auto* sub = app.add_subcommand("decode", "Decode a movie's frames to YUV4MPEG2 and raw alpha files");
    auto options = std::make_shared<DecodeOptions>();
    auto frames = std::make_shared<std::string>();
    sub->add_option("MOVIE", options->movie, "The movie file")->required();
    sub->add_option("--y4m", options->y4m, "Write the pictures as YUV4MPEG2 (- for stdout)");
    sub->add_option("--alpha", options->alpha, "Write the alpha planes, one after the other (- for stdout)");
    sub->add_option("--frames", *frames, "Write only frames FIRST:LAST (1-based; all frames still decode)");
    sub->add_flag("--quiet", options->quiet, "No progress on stderr");
    sub->callback([options, frames] {
        if (!frames->empty() && !parse_frame_range(*frames, &options->first, &options->last)) {
            fail("--frames wants FIRST:LAST with 1 <= FIRST <= LAST");
        }
        run_decode(*options);
    });
}

}  // namespace kivo::tools
