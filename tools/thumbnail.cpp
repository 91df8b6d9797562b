// kivo thumbnail: one representative picture of a movie as a small PNG, for file managers.
//
// Speed matters more than the exact frame: a file manager asks for a thumbnail of every movie in
// a folder. By default only key frames are decoded (the one before 10 % of the movie, then before
// 20 %, ... while the picture is all one colour); the exact frames are decoded only when every such
// key frame is flat, or when --time names a moment.
extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/error_text.h"
#include "base/open_flags.h"
#include "convert/surface_types.h"
#include "engine/copy_frame.h"
#include "engine/movie.h"
#include "engine/movie_seek.h"
#include "tools/commands.h"
#include "tools/input_file.h"
#include "tools/output_file.h"
#include "tools/png_writer.h"

namespace kivo::tools {
namespace {

struct ThumbnailOptions {
    std::string movie;
    std::string out;
    int size = 256;
    double time = 0;
    bool time_given = false;  // else a representative frame is chosen
};

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "kivo thumbnail: %s\n", message.c_str());
    throw CLI::RuntimeError(1);
}

struct OpenMovie {
    Movie* movie = nullptr;
    ~OpenMovie() {
        if (movie != nullptr) movie_close(movie);
    }
};

// One decoded picture at display size, RGB or RGBA.
struct Rgba {
    uint32_t width = 0, height = 0;
    bool alpha = false;
    std::vector<uint8_t> pixels;
    size_t channels() const { return alpha ? 4 : 3; }
};

// A picture all in one colour (within the noise of lossy coding), or wholly transparent, says
// nothing about the movie: a fade, a black leader, a title card's blank.
bool flat(const Rgba& p) {
    constexpr int SPREAD = 12;
    const size_t c = p.channels();
    uint8_t low[4] = {255, 255, 255, 255}, high[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < p.pixels.size(); i += c) {
        for (size_t k = 0; k < c; ++k) {
            low[k] = std::min(low[k], p.pixels[i + k]);
            high[k] = std::max(high[k], p.pixels[i + k]);
        }
    }
    if (p.alpha && high[3] == 0) return true;
    for (size_t k = 0; k < c; ++k) {
        if (high[k] - low[k] > SPREAD) return false;
    }
    return true;
}

// Decodes frame n (1-based) and copies it out. False when its data cannot be read.
bool picture_at(Movie* movie, uint32_t n, Rgba* p) {
    if (movie_seek(movie, n) != 1) return false;
    p->width = movie->width;
    p->height = movie->height;
    p->alpha = (movie->flags & OPEN_ALPHA) != 0;
    const int32_t pitch = static_cast<int32_t>(p->width * p->channels());
    p->pixels.assign(static_cast<size_t>(pitch) * p->height, 0);
    copy_frame_to_buffer(movie, p->pixels.data(), pitch, static_cast<int32_t>(p->height), p->width, p->height,
                         COPY_ALL | (p->alpha ? SURFACE_RGBA32 : SURFACE_RGB24));
    return true;
}

// The frame (1-based) shown at `seconds`, the last one past the end.
uint32_t frame_at_time(const Movie* movie, double seconds) {
    const double frame = std::floor(seconds * movie->rate_numerator / movie->rate_denominator);
    if (!(frame < movie->frame_count)) return movie->frame_count;
    return static_cast<uint32_t>(frame) + 1;
}

// The frame (1-based) at tenths/10 of the movie.
uint32_t frame_at_tenths(const Movie* movie, uint32_t tenths) {
    return static_cast<uint32_t>(uint64_t{movie->frame_count} * tenths / 10) + 1;
}

// n is the engine's number of the frame, from 1; the user reads the frame's index.
[[noreturn]] void fail_unreadable(uint32_t n, const std::string& name) {
    fail_file(name, "frame " + std::to_string(n - 1) + " (counting from 0) cannot be read");
}

Rgba representative_picture(Movie* movie, const std::string& name) {
    Rgba p;
    auto unreadable = [&](uint32_t n) { fail_unreadable(n, name); };
    // Tenths 1 to 9 as key frames, then as exact frames; the first picture not flat wins.
    for (int exact = 0; exact < 2; ++exact) {
        uint32_t last_tried = 0;
        for (uint32_t tenths = 1; tenths <= 9; ++tenths) {
            uint32_t n = std::min(frame_at_tenths(movie, tenths), movie->frame_count);
            if (!exact) n = movie_key_frame_before(movie, n);
            if (n == last_tried) continue;
            last_tried = n;
            if (!picture_at(movie, n, &p)) unreadable(n);
            if (!flat(p)) return p;
        }
    }
    // A movie flat all through still gets its picture.
    const uint32_t n = movie_key_frame_before(movie, std::min(frame_at_tenths(movie, 1), movie->frame_count));
    if (!picture_at(movie, n, &p)) unreadable(n);
    return p;
}

// Scales with an area filter on premultiplied colour, so that the colour of transparent pixels
// does not bleed into the edges of what is visible.
Rgba scaled(Rgba p, uint32_t width, uint32_t height) {
    if (width == p.width && height == p.height) return p;
    const size_t c = p.channels();
    if (p.alpha) {
        for (size_t i = 0; i < p.pixels.size(); i += 4) {
            const unsigned a = p.pixels[i + 3];
            for (size_t k = 0; k < 3; ++k)
                p.pixels[i + k] = static_cast<uint8_t>((p.pixels[i + k] * a + 127) / 255);
        }
    }
    const AVPixelFormat format = p.alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
    std::unique_ptr<SwsContext, void (*)(SwsContext*)> context(
        sws_getContext(static_cast<int>(p.width), static_cast<int>(p.height), format, static_cast<int>(width),
                       static_cast<int>(height), format, SWS_AREA | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                       nullptr, nullptr, nullptr),
        sws_freeContext);
    if (context == nullptr) fail("the picture cannot be scaled");
    Rgba out;
    out.width = width;
    out.height = height;
    out.alpha = p.alpha;
    out.pixels.assign(static_cast<size_t>(width) * height * c, 0);
    const uint8_t* source[4] = {p.pixels.data(), nullptr, nullptr, nullptr};
    const int source_stride[4] = {static_cast<int>(p.width * c), 0, 0, 0};
    uint8_t* dest[4] = {out.pixels.data(), nullptr, nullptr, nullptr};
    const int dest_stride[4] = {static_cast<int>(width * c), 0, 0, 0};
    if (sws_scale(context.get(), source, source_stride, 0, static_cast<int>(p.height), dest, dest_stride) !=
        static_cast<int>(height)) {
        fail("the picture cannot be scaled");
    }
    if (out.alpha) {
        for (size_t i = 0; i < out.pixels.size(); i += 4) {
            const unsigned a = out.pixels[i + 3];
            for (size_t k = 0; k < 3; ++k) {
                out.pixels[i + k] =
                    a == 0 ? 0 : static_cast<uint8_t>(std::min(255u, (out.pixels[i + k] * 255 + a / 2) / a));
            }
        }
    }
    return out;
}

// The longer side becomes `longest` (never larger than the picture), the shape kept, at least a pixel.
void thumbnail_size(uint32_t width, uint32_t height, uint32_t longest, uint32_t* w, uint32_t* h) {
    const uint32_t side = std::max(width, height);
    if (side <= longest) {
        *w = width;
        *h = height;
        return;
    }
    *w = std::max<uint32_t>(1, static_cast<uint32_t>((uint64_t{width} * longest + side / 2) / side));
    *h = std::max<uint32_t>(1, static_cast<uint32_t>((uint64_t{height} * longest + side / 2) / side));
}

void run_thumbnail(const ThumbnailOptions& options) {
    if (options.size < 1 || options.size > 4096) fail("--size takes 1 to 4096 pixels");
    if (options.time_given && !(options.time >= 0)) fail("--time takes a number of seconds, 0 or more");
    take_inputs({options.movie});
    if (const std::string refusal = output_refusal(options.out); !refusal.empty()) fail(refusal);

    OpenMovie open;
    open.movie = movie_open(options.movie.c_str(), OPEN_NO_IO_THREAD | OPEN_ALPHA);
    Movie* movie = open.movie;
    if (movie == nullptr) fail_file(options.movie, error_text[0] != 0 ? error_text : "Error opening file.");
    if (movie->planes == nullptr || movie->width == 0 || movie->height == 0) {
        fail_file(options.movie, "the movie has no pictures");
    }

    Rgba picture;
    if (options.time_given) {
        const uint32_t n = frame_at_time(movie, options.time);
        if (!picture_at(movie, n, &picture)) fail_unreadable(n, options.movie);
    } else {
        picture = representative_picture(movie, options.movie);
    }
    uint32_t width = 0, height = 0;
    thumbnail_size(picture.width, picture.height, static_cast<uint32_t>(options.size), &width, &height);
    const Rgba small = scaled(std::move(picture), width, height);

    std::vector<uint8_t> encoded;
    std::string error;
    if (!encode_png(small.pixels.data(), small.width, small.height,
                    static_cast<int32_t>(small.width * small.channels()), small.alpha, &encoded, &error)) {
        fail(error);
    }
    try {
        OutputFile out(options.out);
        out.write(encoded.data(), encoded.size());
        out.commit();
    } catch (const std::runtime_error& e) {
        fail(e.what());
    }
}

}  // namespace

void add_thumbnail_command(CLI::App& app) {
    auto* sub =
        app.add_subcommand("thumbnail", "Write a small PNG picture of a movie, as file managers show it");
    auto options = std::make_shared<ThumbnailOptions>();
    sub->add_option("MOVIE", options->movie, "The movie file")->required();
    sub->add_option("OUT", options->out, "The PNG file to write (- for stdout)")->required();
    sub->add_option("--size,-s", options->size,
                    "Longest side of the picture in pixels (default 256; never enlarged)");
    auto* time = sub->add_option("--time,-t", options->time,
                                 "The moment to show, in seconds (default: a picture near 10 % of the movie "
                                 "that is not all one colour)");
    sub->callback([options, time] {
        options->time_given = time->count() > 0;
        run_thumbnail(*options);
    });
}

}  // namespace kivo::tools
