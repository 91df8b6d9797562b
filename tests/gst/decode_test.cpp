// Through decodebin, with the type found from the movie's bytes, the element gives exactly the
// pictures and the sound `kivo decode` writes, pulled from a file or pushed by a queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gst_fixture.h"

namespace kivo::gst_test {
namespace {

using test_support::TemporaryDirectory;

// Every version, alpha and grayscale, odd sizes, a doubled display, mono, stereo and two tracks.
const MovieCase kCases[] = {
    {"i_alpha_odd_two_tracks", 'i', 37, 21, true, false, 22050, 1, 11025},
    {"h_stereo_doubled", 'h', 24, 16, false, false, 44100, 2, 0, 4},
    {"g_gray_odd", 'g', 23, 17, false, true, 11025, 1, 0},
    {"f_alpha_stereo", 'f', 40, 24, true, false, 22050, 2, 0},
    {"i_gray_alpha_silent", 'i', 33, 15, true, true, 0, 1, 0},
    {"f_one_pixel_wide", 'f', 1, 9, false, false, 8000, 1, 0},
    {"i_one_frame", 'i', 16, 16, false, false, 0, 1, 0, 0, 1},
};

// Makes the movie once and decodes it twice, with the tool and with the pipeline, then compares
// the two. The pipeline text must hold the word MOVIE, which becomes the real path (without it
// replace() throws), and an element named d for the Collector. A failed ASSERT leaves only this
// function, not the test that called it.
void expect_decoded_like_tool(const MovieCase& c, const std::string& pipeline) {
    TemporaryDirectory dir;
    const std::string movie = dir.file("m.kvo");
    ASSERT_EQ(make_case_movie(c, movie), "");
    const uint32_t tracks = (c.sample_rate ? 1 : 0) + (c.second_rate ? 1 : 0);
    const ToolOutput tool = decode_with_tool(movie, c.alpha, tracks, dir.path);
    ASSERT_FALSE(tool.y4m.empty());

    std::string description = pipeline;
    description.replace(description.find("MOVIE"), 5, movie);
    std::vector<PadOutput> out;
    {
        // This block ends the Collector, and with it the pipeline, before live_objects() looks for
        // leftovers. The outputs are copied out first because the Collector owns them.
        Collector collector(description);
        ASSERT_EQ(collector.play_to_end(), "");
        out = collector.outputs();
    }
    EXPECT_EQ(live_objects(), "");
    ASSERT_EQ(out.size(), 1 + tracks);

    const PadOutput& video = out[0];
    ASSERT_TRUE(video.video);
    // Mode 4 doubles both sides, so the 24x16 case must come out as 48x32.
    const uint32_t scale = c.scale == 4 ? 2 : 1;
    EXPECT_EQ(video.format, c.alpha ? "A420" : c.gray ? "GRAY8" : "I420");
    EXPECT_EQ(video.width, int(c.width * scale));
    EXPECT_EQ(video.height, int(c.height * scale));
    EXPECT_EQ(video.fps_n, 25);
    EXPECT_EQ(video.fps_d, 1);
    EXPECT_EQ(video.par_n, 1);
    EXPECT_EQ(video.par_d, 1);
    ASSERT_EQ(video.frames.size(), c.frames);
    for (uint32_t n = 0; n < c.frames; ++n) {
        // Gray with alpha is expected as A420, chroma planes included, so only gray without alpha
        // is compared as Y alone.
        const std::string expected =
            expected_picture(tool, c.width, c.height, n, c.alpha, c.gray && !c.alpha, scale, scale);
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(video.frames[n] == expected) << "picture " << n << " differs";
        EXPECT_EQ(video.pts[n], frame_time(n));
        EXPECT_EQ(video.offsets[n], n);
    }

    for (uint32_t t = 0; t < tracks; ++t) {
        const PadOutput& sound = out[1 + t];
        EXPECT_FALSE(sound.video);
        // The tail "/audio-0" is exactly 8 characters, so this check holds for track numbers of
        // one digit.
        EXPECT_EQ(sound.stream_id.substr(sound.stream_id.size() - 8), "/audio-" + std::to_string(t));
        EXPECT_EQ(sound.format, "S16LE");
        EXPECT_EQ(sound.rate, int(t == 0 ? c.sample_rate : c.second_rate));
        EXPECT_EQ(sound.channels, int(t == 0 ? c.channels : 1));
        const std::string expected = wav_data(tool.wav[t]);
        // wav_data() gives "" for a file it does not recognise, and two empty strings would pass
        // the comparison below.
        EXPECT_GT(expected.size(), 100u);
        EXPECT_TRUE(sound.sound == expected)
            << "track " << t << ": " << sound.sound.size() << " bytes, the tool " << expected.size();
        ASSERT_FALSE(sound.pts.empty());
        EXPECT_EQ(sound.pts[0], 0u);
    }
}

class GstDecode : public testing::TestWithParam<MovieCase> {};

TEST_P(GstDecode, DecodebinGivesWhatKivoDecodeWrites) {
    expect_decoded_like_tool(GetParam(), "filesrc location=MOVIE ! decodebin name=d");
}

// The case names become part of the test names, so each must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Movies, GstDecode, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<MovieCase>& name_info) {
                             return name_info.param.name;
                         });

// A queue pushes: the element gathers the stream until its end, then plays it the same.
TEST(GstDecodePush, PushedMovieGivesWhatKivoDecodeWrites) {
    // The first case has alpha, odd sizes and two sound tracks, so this one run covers a picture
    // pad and two sound pads.
    expect_decoded_like_tool(kCases[0], "filesrc location=MOVIE ! queue ! kivodec name=d");
}

}  // namespace
}  // namespace kivo::gst_test
