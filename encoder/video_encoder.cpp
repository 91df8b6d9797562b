/*
 * Turns a picture into the video bytes of one frame. encode_frame lists the planes in stream
 * order, hands them to encode_planes as tasks, and joins the finished streams with the length
 * words the version needs. The tasks point into arrays indexed by plane kind, so history, counts
 * and stream buffers stay with their plane from frame to frame. The quantiser scale is read anew
 * for each frame, so a change takes effect at the next one.
 */
#include "encoder/video_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kivo::encoder {
namespace {

constexpr double STEP_SCALE[16] = {1.0, 4.0 / 3.0, 5.0 / 3.0, 2.0,  8.0 / 3.0, 7.0 / 2.0, 4.0,  5.0,
                                   6.0, 8.0,       12.0,      17.0, 22.0,      28.0,      34.0, 44.0};

// Multiples of 8 stay as they are: 16 gives 16, 17 gives 24.
int round_up8(int v) { return (v + 7) & ~7; }

// Lowest byte first, whatever the byte order of the machine.
void append_word(std::vector<uint8_t>& out, uint32_t word) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(word >> (8 * i)));
    }
}

}  // namespace

// The cap at 15 is reached at quality 25, so lower qualities code the same as 25.
double quantiser_for_quality(int quality) {
    quality = std::clamp(quality, 0, 100);
    // 100 keeps the finest quantiser; every 5 steps of quality below it move one quantiser step, so
    // the default 75 sits at step 5 (scale 3.5).
    return std::min(15.0, (100 - quality) / 5.0);
}

VideoEncoder::VideoEncoder(int width, int height, const VideoSettings& settings)
    : width_(width),
      height_(height),
      settings_(settings),
      pool_(std::make_unique<WorkerPool>(settings.threads)) {
    luma_width_ = round_up8(width);
    luma_height_ = round_up8(height);
    // Chroma is halved first and rounded afterwards, so it can exceed half the coded luma: a width
    // of 50 gives luma 56 but chroma 32, not 28.
    chroma_width_ = round_up8((width + 1) / 2);
    chroma_height_ = round_up8((height + 1) / 2);
    scale_ = quantiser_for_quality(settings.quality);
}

Plane& VideoEncoder::coded_plane(PlaneKind kind) {
    const bool chroma = kind == PLANE_FIRST_CHROMA || kind == PLANE_SECOND_CHROMA;
    const int pw = chroma ? chroma_width_ : luma_width_;
    const int ph = chroma ? chroma_height_ : luma_height_;
    Plane& plane = padded_[kind];
    if (plane.width != pw || plane.height != ph) {
        plane.resize(pw, ph);
    }
    return plane;
}

PlaneEncodeParams VideoEncoder::plane_params(bool key) const {
    PlaneEncodeParams params;
    params.key = key;
    // set_quantiser_scale stores what it is given, so the range is enforced here, before the scale
    // indexes the table.
    const double scale = std::clamp(scale_, 0.0, 15.0);
    params.quantiser = static_cast<int>(std::lround(scale));
    const int lower = static_cast<int>(std::floor(scale));
    // At scale 15 both indices are 15 and the interpolation adds nothing.
    const int upper = std::min(15, lower + 1);
    const double step = STEP_SCALE[lower] + (STEP_SCALE[upper] - STEP_SCALE[lower]) * (scale - lower);
    params.lambda = 0.3 * step * step;
    params.sign_magnitude_colours = settings_.version != 'i';
    params.preset = settings_.preset;
    return params;
}

// Nothing is appended to out until all planes are coded, so a failure leaves it as it was.
bool VideoEncoder::encode_frame(const Picture& picture, bool key, std::vector<uint8_t>& out,
                                std::string* error) {
    if (picture.width != width_ || picture.height != height_) {
        if (error != nullptr) {
            *error = "picture size changed";
        }
        return false;
    }
    if (settings_.alpha && picture.alpha.empty()) {
        if (error != nullptr) {
            *error = "picture without the alpha plane";
        }
        return false;
    }
    // The planes in the order the frame carries them; versions h and i carry Cr first, f and g Cb.
    const bool cr_first = settings_.version == 'h' || settings_.version == 'i';
    struct Source {
        PlaneKind kind;
        const uint8_t* pixels;
        int w, h;
    };
    std::vector<Source> sources;
    if (settings_.alpha) {
        sources.push_back({PLANE_ALPHA, picture.alpha.data(), width_, height_});
    }
    sources.push_back({PLANE_LUMA, picture.luma.data(), width_, height_});
    if (!settings_.grayscale) {
        const int cw = picture.chroma_width(), ch = picture.chroma_height();
        // The kinds name positions in the stream, not colours: PLANE_FIRST_CHROMA is Cr for
        // versions h and i, Cb otherwise.
        sources.push_back({PLANE_FIRST_CHROMA, cr_first ? picture.cr.data() : picture.cb.data(), cw, ch});
        sources.push_back({PLANE_SECOND_CHROMA, cr_first ? picture.cb.data() : picture.cr.data(), cw, ch});
    }
    const PlaneEncodeParams params = plane_params(key);
    std::vector<PlaneTask> tasks;
    for (const Source& s : sources) {
        PlaneTask task;
        task.pixels = s.pixels;
        task.width = s.w;
        task.height = s.h;
        task.source = &coded_plane(s.kind);
        task.params = params;
        task.history = &history_[s.kind];
        // The stream still holds the last frame's bits, and for the first chroma plane the second
        // one's too.
        streams_[s.kind].clear();
        task.out = &streams_[s.kind];
        task.counts = &counts_[s.kind];
        tasks.push_back(task);
    }
    if (!encode_planes(tasks, *pool_, error)) {
        return false;
    }

    if (settings_.alpha) {
        const BitWriter& alpha = streams_[PLANE_ALPHA];
        // The length counts its own four bytes: a stream of 10 words is announced as 44.
        append_word(out, static_cast<uint32_t>(4 + alpha.words().size() * 4));
        alpha.append_bytes_to(out);
    }
    const BitWriter& luma = streams_[PLANE_LUMA];
    // Of the versions, i alone puts a length before luma; chroma gets none in any version.
    if (settings_.version == 'i') {
        append_word(out, static_cast<uint32_t>(4 + luma.words().size() * 4));
    }
    luma.append_bytes_to(out);
    if (settings_.grayscale) {
        return true;
    }
    // The two chroma planes follow each other in one stream.
    BitWriter& chroma = streams_[PLANE_FIRST_CHROMA];
    // This grows the first chroma stream in place, so it no longer holds one plane alone until the
    // next frame clears it.
    chroma.append(streams_[PLANE_SECOND_CHROMA]);
    chroma.append_bytes_to(out);
    return true;
}

}  // namespace kivo::encoder
