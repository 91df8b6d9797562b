#pragma once
// Codes the video data of one frame after another: the planes in the order and layout of the
// movie's version, each with the plane encoder, keeping the decoder's picture of the last frame.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "encoder/picture.h"
#include "encoder/plane_encoder.h"
#include "encoder/worker_pool.h"

namespace kivo::encoder {

struct VideoSettings {
    char version = 'i';      // 'f', 'g', 'h' or 'i'
    bool grayscale = false;  // no chroma planes
    bool alpha = false;      // an alpha plane in every frame
    int quality = 75;        // 0 (smallest) to 100 (best)
    SearchPreset preset = SearchPreset::MEDIUM;
    int threads = 1;  // workers deciding a frame's blocks; the bytes do not depend on it
};

// The quantiser scale a quality stands for: 0 (finest) to 15, fractions between steps.
double quantiser_for_quality(int quality);

enum PlaneKind { PLANE_LUMA = 0, PLANE_FIRST_CHROMA = 1, PLANE_SECOND_CHROMA = 2, PLANE_ALPHA = 3 };

class VideoEncoder {
  public:
    VideoEncoder(int width, int height, const VideoSettings& settings);

    // Appends the frame's video data to out. Key frames use no block of the previous frame.
    bool encode_frame(const Picture& picture, bool key, std::vector<uint8_t>& out, std::string* error);

    // Rate control moves the quantiser scale between frames.
    void set_quantiser_scale(double scale) { scale_ = scale; }
    double quantiser_scale() const { return scale_; }

    const BlockCounts& block_counts(PlaneKind kind) const { return counts_[kind]; }
    // The decoder's picture after the last frame (coded size: widths and heights rounded up to 8).
    const Plane& reconstruction(PlaneKind kind) const { return history_[kind].reconstruction; }

    int luma_width() const { return luma_width_; }
    int luma_height() const { return luma_height_; }
    int chroma_width() const { return chroma_width_; }
    int chroma_height() const { return chroma_height_; }

  private:
    // The buffer the plane of the kind is coded from, at the coded size.
    Plane& coded_plane(PlaneKind kind);
    PlaneEncodeParams plane_params(bool key) const;

    int width_, height_;
    int luma_width_, luma_height_, chroma_width_, chroma_height_;
    VideoSettings settings_;
    double scale_;
    PlaneHistory history_[4];
    BlockCounts counts_[4];
    Plane padded_[4];
    BitWriter streams_[4];
    std::unique_ptr<WorkerPool> pool_;  // joined before the planes its workers use are freed
};

}  // namespace kivo::encoder
