// Movies made by the encoder, decoded by our own decoder: the decoder must rebuild exactly the
// picture the encoder reconstructed, and that picture must be close to the source.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "encoder/movie_encoder.h"
#include "encoder/synthetic_content.h"
#include "tests/encoder/movie_decoding.h"

namespace kivo::encoder {
namespace {

using encoder_test::DecodedMovie;
using encoder_test::decode_movie;
using encoder_test::luma_psnr;
using encoder_test::plane_psnr;

struct EncodedClip {
    std::vector<uint8_t> movie;
    std::vector<Picture> sources;
    std::vector<Picture> reconstructions;  // the encoder's view after every frame, display-sized
    BlockCounts counts[4];
};

Picture crop_reconstruction(const VideoEncoder& video, const Picture& like, const EncodeSettings& settings) {
    Picture out;
    out.allocate(like.width, like.height, settings.video.alpha);
    auto crop = [](const Plane& plane, int w, int h, std::vector<uint8_t>& to) {
        for (int y = 0; y < h; ++y) {
            std::memcpy(to.data() + static_cast<size_t>(y) * w, plane.row(y), static_cast<size_t>(w));
        }
    };
    crop(video.reconstruction(PLANE_LUMA), like.width, like.height, out.luma);
    if (!settings.video.grayscale) {
        const bool cr_first = settings.video.version == 'h' || settings.video.version == 'i';
        crop(video.reconstruction(cr_first ? PLANE_SECOND_CHROMA : PLANE_FIRST_CHROMA), like.chroma_width(),
             like.chroma_height(), out.cb);
        crop(video.reconstruction(cr_first ? PLANE_FIRST_CHROMA : PLANE_SECOND_CHROMA), like.chroma_width(),
             like.chroma_height(), out.cr);
    }
    if (settings.video.alpha) {
        crop(video.reconstruction(PLANE_ALPHA), like.width, like.height, out.alpha);
    }
    return out;
}

EncodedClip encode_clip(SyntheticClip clip, int width, int height, int frames, const EncodeSettings& settings,
                        std::vector<AudioTrackInput> tracks = {}) {
    EncodedClip result;
    MovieEncoder encoder(width, height, settings, std::move(tracks));
    std::string error;
    EXPECT_TRUE(encoder.start(&error)) << error;
    for (int f = 0; f < frames; ++f) {
        Picture picture = synthetic_picture(clip, width, height, f);
        if (settings.video.alpha && picture.alpha.empty()) {
            picture.alpha.assign(picture.luma.size(), 200);
        }
        EXPECT_TRUE(encoder.add_picture(picture, &error)) << error;
        result.reconstructions.push_back(crop_reconstruction(encoder.video(), picture, settings));
        result.sources.push_back(std::move(picture));
    }
    EXPECT_TRUE(encoder.finish(result.movie, &error)) << error;
    for (int k = 0; k < 4; ++k) {
        result.counts[k] = encoder.video().block_counts(static_cast<PlaneKind>(k));
    }
    return result;
}

// The decoded frames equal the encoder's reconstructions plane for plane.
void expect_decoder_agrees(const EncodedClip& clip, const DecodedMovie& decoded, const EncodeSettings& settings,
                           const char* name) {
    ASSERT_EQ(decoded.frames.size(), clip.reconstructions.size()) << name;
    for (size_t f = 0; f < decoded.frames.size(); ++f) {
        const Picture& got = decoded.frames[f].picture;
        const Picture& want = clip.reconstructions[f];
        ASSERT_EQ(got.luma, want.luma) << name << ": luma of frame " << f;
        if (!settings.video.grayscale) {
            ASSERT_EQ(got.cb, want.cb) << name << ": Cb of frame " << f;
            ASSERT_EQ(got.cr, want.cr) << name << ": Cr of frame " << f;
        }
        if (settings.video.alpha) {
            ASSERT_EQ(got.alpha, want.alpha) << name << ": alpha of frame " << f;
        }
        EXPECT_EQ(decoded.frames[f].key, f % static_cast<size_t>(settings.keyint) == 0) << name << " frame " << f;
    }
}

struct ClipCase {
    const char* name;
    SyntheticClip clip;
};

class EncoderVideoRoundTrip : public testing::TestWithParam<ClipCase> {};

TEST_P(EncoderVideoRoundTrip, DecoderRebuildsTheEncodersPictureAbove38Decibels) {
    const ClipCase c = GetParam();
    EncodeSettings settings;
    settings.keyint = 4;
    settings.video.alpha = c.clip == SyntheticClip::ALPHA_RAMP;
    // Neither side a multiple of 16: the last block column and row are single 8 x 8 blocks.
    const EncodedClip clip = encode_clip(c.clip, 88, 72, 8, settings);
    DecodedMovie decoded;
    std::string error;
    ASSERT_TRUE(decode_movie(clip.movie, decoded, &error)) << error;
    expect_decoder_agrees(clip, decoded, settings, c.name);
    double worst = 99;
    for (size_t f = 0; f < decoded.frames.size(); ++f) {
        worst = std::min(worst, luma_psnr(decoded.frames[f].picture, clip.sources[f]));
        if (settings.video.alpha) {
            EXPECT_GE(plane_psnr(decoded.frames[f].picture.alpha, clip.sources[f].alpha), 38.0) << c.name;
        }
    }
    EXPECT_GE(worst, 38.0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Clips, EncoderVideoRoundTrip,
                         testing::Values(ClipCase{"Gradient", SyntheticClip::GRADIENT},
                                         ClipCase{"MovingShapes", SyntheticClip::MOVING_SHAPES},
                                         ClipCase{"Noise", SyntheticClip::NOISE}, ClipCase{"Text", SyntheticClip::TEXT},
                                         ClipCase{"Flat", SyntheticClip::FLAT},
                                         ClipCase{"AlphaRamp", SyntheticClip::ALPHA_RAMP}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kivo::encoder
