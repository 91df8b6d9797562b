/*
 * Encodes a picture plane by plane into one frame: alpha if enabled, then luma, then the two
 * chroma planes unless grayscale is set. code_plane pads each plane to whole 8 x 8 blocks, derives
 * the quantiser and lambda from the quality, and passes the work to encode_plane with that plane's
 * own history. encode_frame checks the picture, orders the planes by version and puts length words
 * before those that need them.
 */
#include "encoder/video_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kivo::encoder {
namespace {

// Indexed by quantiser step and strictly rising, so code_plane can interpolate between neighbours.
constexpr double STEP_SCALE[16] = {1.0, 4.0 / 3.0, 5.0 / 3.0, 2.0,  8.0 / 3.0, 7.0 / 2.0, 4.0,  5.0,
                                   6.0, 8.0,       12.0,      17.0, 22.0,      28.0,      34.0, 44.0};

int round_up8(int v) { return (v + 7) & ~7; }

// Writes the low byte first, whatever the byte order of the machine.
void append_word(std::vector<uint8_t>& out, uint32_t word) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(word >> (8 * i)));
    }
}

}  // namespace

double quantiser_for_quality(int quality) {
    quality = std::clamp(quality, 0, 100);
    // 100 keeps the finest quantiser; every 5 steps of quality below it move one quantiser step, so
    // the default 75 sits at step 5 (scale 3.5).
    return std::min(15.0, (100 - quality) / 5.0);
}

VideoEncoder::VideoEncoder(int width, int height, const VideoSettings& settings)
    : width_(width), height_(height), settings_(settings) {
    luma_width_ = round_up8(width);
    luma_height_ = round_up8(height);
    // Chroma is padded from the halved picture size, not from the padded luma: width 17 gives 24
    // for luma, but 9 and then 16 for chroma.
    chroma_width_ = round_up8((width + 1) / 2);
    chroma_height_ = round_up8((height + 1) / 2);
    scale_ = quantiser_for_quality(settings.quality);
}

bool VideoEncoder::code_plane(PlaneKind kind, const uint8_t* pixels, int w, int h, bool key, BitWriter& out,
                              std::string* error) {
    const int pw = kind == PLANE_FIRST_CHROMA || kind == PLANE_SECOND_CHROMA ? chroma_width_ : luma_width_;
    const int ph = kind == PLANE_FIRST_CHROMA || kind == PLANE_SECOND_CHROMA ? chroma_height_ : luma_height_;
    // Edges are repeated into the padding so the padded blocks cost next to nothing.
    padded_.resize(pw, ph);
    for (int y = 0; y < ph; ++y) {
        // Rows are packed w bytes apart, and rows below the picture repeat its last one. w and h
        // must be at least 1, since the last pixel and row are read.
        const uint8_t* src = pixels + static_cast<size_t>(std::min(y, h - 1)) * w;
        uint8_t* dst = padded_.row(y);
        std::memcpy(dst, src, static_cast<size_t>(w));
        std::memset(dst + w, src[w - 1], static_cast<size_t>(pw - w));
    }
    PlaneEncodeParams params;
    params.key = key;
    const double scale = std::clamp(scale_, 0.0, 15.0);
    params.quantiser = static_cast<int>(std::lround(scale));
    const int lower = static_cast<int>(std::floor(scale));
    // The min keeps scale 15 from reading past the table. The quantiser is rounded but lambda
    // follows the fraction: quality 73 gives scale 5.4, quantiser 5, step 3.7 and lambda about
    // 4.1.
    const int upper = std::min(15, lower + 1);
    const double step = STEP_SCALE[lower] + (STEP_SCALE[upper] - STEP_SCALE[lower]) * (scale - lower);
    params.lambda = 0.3 * step * step;
    params.sign_magnitude_colours = settings_.version != 'i';
    params.preset = settings_.preset;
    params.threads = settings_.threads;
    BlockCounts counts;
    if (!encode_plane(padded_, params, history_[kind], out, &counts, error)) {
        return false;
    }
    // Counts are added only for a plane that was coded successfully.
    counts_[kind].add(counts);
    return true;
}

bool VideoEncoder::encode_frame(const Picture& picture, bool key, std::vector<uint8_t>& out,
                                std::string* error) {
    if (picture.width != width_ || picture.height != height_) {
        if (error != nullptr) {
            *error = "picture size changed";
        }
        return false;
    }
    BitWriter plane;
    if (settings_.alpha) {
        if (picture.alpha.empty()) {
            if (error != nullptr) {
                *error = "picture without the alpha plane";
            }
            return false;
        }
        if (!code_plane(PLANE_ALPHA, picture.alpha.data(), width_, height_, key, plane, error)) {
            return false;
        }
        // The length includes its own 4 bytes, so a plane of 10 words is announced as 44. Later
        // failures return with these bytes already in out.
        append_word(out, static_cast<uint32_t>(4 + plane.words().size() * 4));
        plane.append_bytes_to(out);
        // The same writer serves the next plane, so without this the alpha bits would be sent
        // twice.
        plane.clear();
    }
    if (!code_plane(PLANE_LUMA, picture.luma.data(), width_, height_, key, plane, error)) {
        return false;
    }
    if (settings_.version == 'i') {
        append_word(out, static_cast<uint32_t>(4 + plane.words().size() * 4));
    }
    plane.append_bytes_to(out);
    plane.clear();
    if (settings_.grayscale) {
        return true;
    }
    // Versions h and i carry Cr first, f and g Cb.
    const bool cr_first = settings_.version == 'h' || settings_.version == 'i';
    const uint8_t* first = cr_first ? picture.cr.data() : picture.cb.data();
    const uint8_t* second = cr_first ? picture.cb.data() : picture.cr.data();
    const int cw = picture.chroma_width(), ch = picture.chroma_height();
    // Both chroma planes go into one writer in turn and are copied out together, with no length
    // word.
    if (!code_plane(PLANE_FIRST_CHROMA, first, cw, ch, key, plane, error) ||
        !code_plane(PLANE_SECOND_CHROMA, second, cw, ch, key, plane, error)) {
        return false;
    }
    plane.append_bytes_to(out);
    return true;
}

}  // namespace kivo::encoder
