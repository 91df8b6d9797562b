// Movies made by the encoder, decoded by our own decoder: the decoder must rebuild exactly the
// picture the encoder reconstructed, and that picture must be close to the source.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

#include "encoder/movie_encoder.h"
#include "encoder/synthetic_content.h"
#include "tests/encoder/movie_decoding.h"

namespace kivo::encoder {
namespace {

using encoder_test::decode_movie;
using encoder_test::DecodedMovie;
using encoder_test::luma_psnr;
using encoder_test::plane_psnr;

// What one encoding run leaves for the checks. sources and reconstructions run in parallel, one
// entry per frame.
struct EncodedClip {
    std::vector<uint8_t> movie;
    std::vector<Picture> sources;
    std::vector<Picture> reconstructions;  // the encoder's view after every frame, display-sized
    // Indexed by PlaneKind and filled once the movie is finished, so they cover all its frames.
    BlockCounts counts[4];
};

// Cuts the encoder's planes down to the size of like, whose pixels are not used, so they can be
// compared byte for byte with decoded pictures. The settings must be those of the encoding, as
// they decide which planes are copied and in which order.
Picture crop_reconstruction(const VideoEncoder& video, const Picture& like, const EncodeSettings& settings) {
    Picture out;
    out.allocate(like.width, like.height, settings.video.alpha);
    // Copies row by row, because a plane's rows may lie further apart than w bytes. The target
    // must already hold w * h bytes, which the allocation above provides.
    auto crop = [](const Plane& plane, int w, int h, std::vector<uint8_t>& to) {
        for (int y = 0; y < h; ++y) {
            std::memcpy(to.data() + static_cast<size_t>(y) * w, plane.row(y), static_cast<size_t>(w));
        }
    };
    crop(video.reconstruction(PLANE_LUMA), like.width, like.height, out.luma);
    if (!settings.video.grayscale) {
        // In versions h and i the first chroma plane is Cr, so Cb is taken from the second. In the
        // others the first is Cb.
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

// Runs the encoder from start to finish on a synthetic clip. It returns a value, so it can use
// only EXPECT: GoogleTest's ASSERT needs a void function. After a failure it carries on and may
// return an empty movie, which callers must allow for.
EncodedClip encode_clip(SyntheticClip clip, int width, int height, int frames, const EncodeSettings& settings,
                        std::vector<AudioTrackInput> tracks = {}) {
    EncodedClip result;
    MovieEncoder encoder(width, height, settings, std::move(tracks));
    std::string error;
    EXPECT_TRUE(encoder.start(&error)) << error;
    for (int f = 0; f < frames; ++f) {
        Picture picture = synthetic_picture(clip, width, height, f);
        // Clips without transparency get a constant alpha of 200, so any clip can be encoded with
        // the alpha plane on.
        if (settings.video.alpha && picture.alpha.empty()) {
            picture.alpha.assign(picture.luma.size(), 200);
        }
        EXPECT_TRUE(encoder.add_picture(picture, &error)) << error;
        // Must be taken before the next picture goes in, as the encoder then moves on to a new
        // reconstruction. It also has to come before the move below, because it reads the
        // picture's size.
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
void expect_decoder_agrees(const EncodedClip& clip, const DecodedMovie& decoded,
                           const EncodeSettings& settings, const char* name) {
    // Checked first because the loop indexes both lists with one counter. An ASSERT in here ends
    // only this helper; the calling test continues.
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
        // Key frames fall on multiples of keyint: with 4, frames 0 and 4 are keys and the others
        // must not be.
        EXPECT_EQ(decoded.frames[f].key, f % static_cast<size_t>(settings.keyint) == 0)
            << name << " frame " << f;
    }
}

// The name forms part of the test's name and marks its failure messages.
struct ClipCase {
    const char* name;
    SyntheticClip clip;
};

// A search preset with the label used in test names and thread failure messages.
struct PresetCase {
    const char* name;
    SearchPreset preset;
};
// Shared by the round-trip suite and the thread test, so a preset added here is covered by both.
constexpr PresetCase PRESETS[] = {
    {"Fast", SearchPreset::FAST}, {"Medium", SearchPreset::MEDIUM}, {"Slow", SearchPreset::SLOW}};

// Parameterised on clip and preset together; six clips and three presets make 18 tests.
class EncoderVideoRoundTrip : public testing::TestWithParam<std::tuple<ClipCase, PresetCase>> {};

// Two separate demands: the decoder must match the encoder's reconstruction exactly, and the
// result must be near the source. The first catches the two sides drifting apart, the second an
// encoder that is consistent but poor. 38 dB allows a mean squared error of about 10.3, from 255 *
// 255 / 10^3.8.
TEST_P(EncoderVideoRoundTrip, DecoderRebuildsTheEncodersPictureAbove38Decibels) {
    const ClipCase c = std::get<0>(GetParam());
    EncodeSettings settings;
    settings.video.preset = std::get<1>(GetParam()).preset;
    // Eight frames then hold two key frames, each followed by three inter frames that build on it.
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
        // Keeps the poorest frame's figure, so one bad frame cannot hide behind a good average.
        worst = std::min(worst, luma_psnr(decoded.frames[f].picture, clip.sources[f]));
        if (settings.video.alpha) {
            EXPECT_GE(plane_psnr(decoded.frames[f].picture.alpha, clip.sources[f].alpha), 38.0) << c.name;
        }
    }
    EXPECT_GE(worst, 38.0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Clips, EncoderVideoRoundTrip,
    testing::Combine(testing::Values(ClipCase{"Gradient", SyntheticClip::GRADIENT},
                                     ClipCase{"MovingShapes", SyntheticClip::MOVING_SHAPES},
                                     ClipCase{"Noise", SyntheticClip::NOISE},
                                     ClipCase{"Text", SyntheticClip::TEXT},
                                     ClipCase{"Flat", SyntheticClip::FLAT},
                                     ClipCase{"AlphaRamp", SyntheticClip::ALPHA_RAMP}),
                     testing::ValuesIn(PRESETS)),
    [](const auto& name_info) {
        // Joins the two labels, as in GradientFast. Every pair must give a different name, and
        // only letters, digits and underscores are allowed.
        return std::string(std::get<0>(name_info.param).name) + std::get<1>(name_info.param).name;
    });

// Bands of a plane are decided on as many threads as asked; the movie must not depend on how many.
// Sizes with a partial last band and column, key and inter frames, alpha, and every preset.
TEST(EncoderThreads, OneTwoFourAndEightThreadsWriteTheSameBytes) {
    // 200 and 136 both leave 8 over when divided by 16. Five frames with keyint 3 put keys at 0
    // and 3, so both frame kinds occur under each preset.
    for (const PresetCase& preset : PRESETS) {
        for (SyntheticClip clip : {SyntheticClip::MOVING_SHAPES, SyntheticClip::ALPHA_RAMP}) {
            EncodeSettings settings;
            settings.keyint = 3;
            settings.video.preset = preset.preset;
            settings.video.alpha = clip == SyntheticClip::ALPHA_RAMP;
            settings.video.threads = 1;
            const std::vector<uint8_t> one = encode_clip(clip, 200, 136, 5, settings).movie;
            // Without this, encodings that all failed would compare equal as empty movies.
            ASSERT_FALSE(one.empty());
            for (int threads : {2, 4, 8}) {
                settings.video.threads = threads;
                // Comparing inside EXPECT_TRUE keeps the movie's bytes out of the failure message;
                // the preset and thread count are what is needed there.
                EXPECT_TRUE(encode_clip(clip, 200, 136, 5, settings).movie == one)
                    << preset.name << " preset, " << threads << " threads";
            }
        }
    }
}

}  // namespace
}  // namespace kivo::encoder

namespace kivo::encoder {
namespace {

// Fast parses runs its own way: the decoder must read what that parse writes.
TEST(EncoderVideo, FastRunsDecodeAsTheEncoderSawThem) {
    EncodeSettings settings;
    settings.video.preset = SearchPreset::FAST;
    settings.keyint = 4;
    // Counts run blocks over all three clips and every plane. Were none chosen, the decoding
    // checks would pass without having tried the run parse, so the total must end above 0.
    uint32_t runs = 0;
    for (SyntheticClip clip : {SyntheticClip::GRADIENT, SyntheticClip::TEXT, SyntheticClip::MOVING_SHAPES}) {
        const EncodedClip encoded = encode_clip(clip, 96, 80, 6, settings);
        DecodedMovie decoded;
        std::string error;
        ASSERT_TRUE(decode_movie(encoded.movie, decoded, &error)) << error;
        expect_decoder_agrees(encoded, decoded, settings, "fast");
        for (const BlockCounts& counts : encoded.counts) {
            runs += counts.type[BLOCK_RUNS];
        }
    }
    EXPECT_GT(runs, 0u);
}

// Guards the other tests' coverage: if a change to the search or the clips stops some block type
// from being chosen, decoding it would no longer be exercised. Counts are summed over all clips,
// qualities and planes, so each type need appear only once somewhere.
TEST(EncoderVideo, TestContentUsesEveryBlockTypeAndDoubledSubtype) {
    EncodeSettings settings;
    settings.keyint = 6;
    BlockCounts total;
    for (SyntheticClip clip : {SyntheticClip::GRADIENT, SyntheticClip::MOVING_SHAPES, SyntheticClip::NOISE,
                               SyntheticClip::TEXT, SyntheticClip::FLAT}) {
        // A low and a middling quality shift the balance between cheap and exact block types.
        for (int quality : {20, 75}) {
            settings.video.quality = quality;
            const EncodedClip encoded = encode_clip(clip, 96, 80, 6, settings);
            for (const BlockCounts& counts : encoded.counts) {
                total.add(counts);
            }
        }
    }
    // Random pixels only pay for raw blocks when the quality asks for them.
    settings.video.quality = 100;
    const EncodedClip mosaic = encode_clip(SyntheticClip::MOSAIC, 96, 80, 3, settings);
    for (const BlockCounts& counts : mosaic.counts) {
        total.add(counts);
    }
    for (int type = 0; type < BLOCK_TYPE_COUNT; ++type) {
        EXPECT_GT(total.type[type], 0u) << "block type " << type;
    }
    // Only these five types are required to turn up in doubled form; the other entries are
    // reported below but not checked.
    for (int subtype : {BLOCK_RUNS, BLOCK_INTRA, BLOCK_FILL, BLOCK_TWO_COLOUR, BLOCK_RAW}) {
        EXPECT_GT(total.doubled_subtype[subtype], 0u) << "doubled subtype " << subtype;
    }
    std::string line;
    for (int type = 0; type < BLOCK_TYPE_COUNT; ++type) {
        line += " " + std::to_string(total.type[type]);
    }
    line += " /";
    for (int type = 0; type < BLOCK_TYPE_COUNT; ++type) {
        line += " " + std::to_string(total.doubled_subtype[type]);
    }
    // Puts the counts in the test report, plain types before the slash and doubled subtypes after
    // it, so a type close to vanishing can be noticed before the test fails.
    RecordProperty("counts", line);
}

}  // namespace
}  // namespace kivo::encoder

namespace kivo::encoder {
namespace {

// One combination of container version and planes. gray drops both chroma planes from the
// comparison and alpha adds a fourth plane.
struct LayoutCase {
    const char* name;
    char version;
    bool gray;
    bool alpha;
};

class EncoderMovieLayouts : public testing::TestWithParam<LayoutCase> {};

// Encodes seven frames of 41 by 27, where neither side is a multiple of 8, along with a sound
// track. Header fields, pictures and sound are all checked from the one decoded movie.
TEST_P(EncoderMovieLayouts, EveryVersionAndPlaneSetRoundTripsWithSound) {
    const LayoutCase c = GetParam();
    EncodeSettings settings;
    settings.video.version = c.version;
    settings.video.grayscale = c.gray;
    settings.video.alpha = c.alpha;
    settings.keyint = 3;
    // Not the default by chance: the value must come back in the file flags, shifted to bit 28.
    settings.scale_mode = 2;
    settings.rate_numerator = 10;
    AudioTrackInput track;
    track.settings.sample_rate = 22050;
    track.settings.channels = 1;
    track.settings.track_id = 7;
    // 0.7 s at 22050 Hz is 15435 samples, the same length as seven frames at 10 per second.
    track.samples = synthetic_melody(22050, 1, 0.7);
    std::vector<AudioTrackInput> tracks;
    tracks.push_back(track);
    const EncodedClip clip = encode_clip(SyntheticClip::MOVING_SHAPES, 41, 27, 7, settings, tracks);
    DecodedMovie decoded;
    std::string error;
    ASSERT_TRUE(decode_movie(clip.movie, decoded, &error)) << error;
    EXPECT_EQ(decoded.version, c.version);
    // The flags are compared whole, so a stray bit fails too. With alpha alone they are 0x100000 +
    // 0x20000000 = 0x20100000.
    EXPECT_EQ(decoded.file_flags, (c.gray ? 0x20000u : 0u) | (c.alpha ? 0x100000u : 0u) | (2u << 28));
    EXPECT_EQ(decoded.rate_numerator, 10u);
    ASSERT_EQ(decoded.track_ids.size(), 1u);
    EXPECT_EQ(decoded.track_ids[0], 7u);
    expect_decoder_agrees(clip, decoded, settings, c.name);
    for (size_t f = 0; f < decoded.frames.size(); ++f) {
        EXPECT_GE(luma_psnr(decoded.frames[f].picture, clip.sources[f]), 38.0) << c.name << " frame " << f;
        if (!c.gray) {
            // Chroma is held to 36 dB, a little looser than the 38 dB for luma, and a grayscale
            // movie has none to compare.
            EXPECT_GE(plane_psnr(decoded.frames[f].picture.cb, clip.sources[f].cb), 36.0) << c.name;
            EXPECT_GE(plane_psnr(decoded.frames[f].picture.cr, clip.sources[f].cr), 36.0) << c.name;
        }
    }
    // Sound for 0.7 s of frames at 10 per second.
    const std::vector<int16_t>& sound = decoded.sound[0];
    // The decoded sound may run past the input, and that tail is not compared. It must not be
    // shorter, as the loop below indexes it by the input's length.
    ASSERT_GE(sound.size(), track.samples.size());
    double signal = 0, noise = 0;
    for (size_t i = 0; i < track.samples.size(); ++i) {
        signal += double(track.samples[i]) * track.samples[i];
        // Sample i is set against sample i, so even a small delay in the decoded sound would count
        // as noise.
        noise += (double(track.samples[i]) - sound[i]) * (double(track.samples[i]) - sound[i]);
    }
    // The floor of 1 avoids dividing by zero when the sound comes back exactly. 30 dB lets the
    // noise hold at most a thousandth of the signal's energy.
    EXPECT_GE(10 * std::log10(signal / std::max(noise, 1.0)), 30.0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, EncoderMovieLayouts,
    testing::Values(LayoutCase{"VersionI", 'i', false, false}, LayoutCase{"VersionH", 'h', false, false},
                    LayoutCase{"VersionG", 'g', false, false}, LayoutCase{"VersionF", 'f', false, false},
                    LayoutCase{"Grayscale", 'i', true, false}, LayoutCase{"GrayscaleH", 'h', true, false},
                    LayoutCase{"Alpha", 'i', false, true}, LayoutCase{"AlphaF", 'f', false, true}),
    [](const auto& name_info) { return std::string(name_info.param.name); });

TEST(EncoderMovie, HeaderSizesAreExact) {
    EncodeSettings settings;
    settings.rate_numerator = 10;
    const EncodedClip clip = encode_clip(SyntheticClip::FLAT, 32, 16, 3, settings);
    const std::vector<uint8_t>& m = clip.movie;
    // Assembles a little-endian word byte by byte. Each byte is widened to uint32_t before its
    // shift, so a top byte of 128 or more does not overflow a signed int.
    auto word = [&](size_t at) {
        return uint32_t{m[at]} | uint32_t{m[at + 1]} << 8 | uint32_t{m[at + 2]} << 16 |
               uint32_t{m[at + 3]} << 24;
    };
    // The size field leaves out the first 8 bytes of the file.
    EXPECT_EQ(word(4), m.size() - 8);
    EXPECT_EQ(word(8), 3u);
    EXPECT_EQ(word(16), 3u);
    uint32_t largest = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        // The low bit of an index entry is a flag and is masked off before subtracting. Three
        // frames need four entries, the last marking the end, so entry i + 1 exists for every
        // frame.
        largest = std::max(largest, (word(44 + 4 * (i + 1)) & ~1u) - (word(44 + 4 * i) & ~1u));
    }
    EXPECT_EQ(word(12), largest);
    // The index starts at byte 44 and has four words, so it ends at 44 + 16 = 60.
    EXPECT_EQ(word(44), 60u | 1u);  // frame 0 right after the index, a key frame
    // The closing entry, at byte 56, is the file's size with no flag set.
    EXPECT_EQ(word(44 + 12), m.size());
}

}  // namespace
}  // namespace kivo::encoder

namespace kivo::encoder {
namespace {

// 30 frames at 10 per second last 3 seconds, and the whole file, header and index included, is
// divided by that.
TEST(EncoderMovie, BitrateSteersTheSizeTowardsTheTarget) {
    // Two targets a factor of four apart, on content that costs more than both at full quality.
    std::vector<double> per_second;
    for (uint32_t target : {6000u, 24000u}) {
        EncodeSettings settings;
        settings.rate_numerator = 10;
        settings.bitrate = target;
        settings.keyint = 10;
        const EncodedClip clip = encode_clip(SyntheticClip::NOISE, 64, 48, 30, settings);
        const double seconds = 3.0;
        per_second.push_back(double(clip.movie.size()) / seconds);
        // For the target of 6000 the result must lie between 3600 and 8400 bytes per second, for
        // 24000 between 14400 and 33600.
        EXPECT_GT(per_second.back(), target * 0.6) << target;
        EXPECT_LT(per_second.back(), target * 1.4) << target;
    }
    // The two bands alone would accept a ratio of 14400 / 8400, about 1.7. This asks that the size
    // really follows the fourfold change in target.
    EXPECT_GT(per_second[1], 2.5 * per_second[0]);
}

}  // namespace
}  // namespace kivo::encoder

#include "tools/block_census.h"

namespace kivo::encoder {
namespace {

// Two independent counts of the same movie: the encoder's own tally as it chose blocks, and a
// census taken from the finished bytes. They must agree for every plane kind and block type, in
// versions with either chroma order.
TEST(EncoderMovie, BlockCensusSeesWhatTheEncoderChose) {
    for (char version : {'i', 'f'}) {
        EncodeSettings settings;
        settings.keyint = 3;
        settings.video.version = version;
        settings.video.alpha = true;
        const EncodedClip clip = encode_clip(SyntheticClip::ALPHA_RAMP, 72, 56, 6, settings);
        tools::BlockCensus census;
        std::string error;
        ASSERT_TRUE(tools::take_block_census(clip.movie.data(), clip.movie.size(), census, &error)) << error;
        EXPECT_EQ(census.frames, 6u);
        // The census keeps one figure for chroma, so the encoder's two chroma planes are added up
        // before comparing.
        BlockCounts chroma = clip.counts[PLANE_FIRST_CHROMA];
        chroma.add(clip.counts[PLANE_SECOND_CHROMA]);
        const std::pair<int, const BlockCounts*> kinds[] = {{tools::CENSUS_LUMA, &clip.counts[PLANE_LUMA]},
                                                            {tools::CENSUS_CHROMA, &chroma},
                                                            {tools::CENSUS_ALPHA, &clip.counts[PLANE_ALPHA]}};
        for (const auto& [kind, counts] : kinds) {
            for (int t = 0; t < BLOCK_TYPE_COUNT; ++t) {
                EXPECT_EQ(census.types[kind][t], counts->type[t])
                    << version << " kind " << kind << " type " << t;
                EXPECT_EQ(census.doubled_subtypes[kind][t], counts->doubled_subtype[t])
                    << version << " kind " << kind;
            }
            EXPECT_EQ(census.untouched[kind], 0u);
        }
    }
}

}  // namespace
}  // namespace kivo::encoder

#include "data/end_picture.h"

namespace kivo::encoder {
namespace {

// Decodes the movie embedded in the program and compares it with the picture it is meant to show.
// If end_picture() changes and the embedded bytes are not made again, the last check is the one to
// fail.
TEST(EncoderContent, EndPictureIsAOneFrameVersionIMovie) {
    const std::vector<uint8_t> movie(data::end_picture_data(),
                                     data::end_picture_data() + data::end_picture_size());
    DecodedMovie decoded;
    std::string error;
    ASSERT_TRUE(decode_movie(movie, decoded, &error)) << error;
    EXPECT_EQ(decoded.version, 'i');
    EXPECT_EQ(decoded.width, 224u);
    EXPECT_EQ(decoded.height, 252u);
    EXPECT_EQ(decoded.rate_numerator, 10u);
    EXPECT_EQ(decoded.rate_denominator, 1u);
    // Must hold before frame 0 is read below.
    ASSERT_EQ(decoded.frames.size(), 1u);
    EXPECT_TRUE(decoded.frames[0].key);
    EXPECT_GE(luma_psnr(decoded.frames[0].picture, end_picture()), 38.0);
}

}  // namespace
}  // namespace kivo::encoder
