// The public interface hands out exactly what `kivo decode` writes: pictures, alpha planes and
// sound, read in order by the example program and after seeks by the interface itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "api_fixture.h"

namespace kivo::api_test {
namespace {

using test_support::built_program;
using test_support::GeneratedMovie;
using test_support::make_movie;
using test_support::read_whole_file;
using test_support::run_command;
using test_support::TemporaryDirectory;

struct MovieCase {
    const char* name;
    char version;
    uint32_t width, height;
    bool alpha, gray;
    uint32_t sample_rate, channels;
    const char* audio_kind;
    uint32_t scale = 0;  // the file's scaling mode
    uint32_t frames = 9;
};

// Every version, alpha and grayscale, odd and even sizes, both sound kinds, mono and stereo.
const MovieCase kCases[] = {
    {"i_alpha_odd", 'i', 37, 21, true, false, 22050, 1, "dct"},
    {"h_stereo_doubled", 'h', 48, 32, false, false, 44100, 2, "rdft", 4},
    {"g_gray_odd", 'g', 23, 17, false, true, 11025, 1, "rdft"},
    {"f_alpha", 'f', 40, 24, true, false, 22050, 2, "dct"},
    {"i_gray_alpha", 'i', 33, 15, true, true, 0, 1, "dct"},
    {"f_one_pixel_wide", 'f', 1, 9, false, false, 8000, 1, "dct"},
    {"i_one_frame", 'i', 16, 16, false, false, 0, 1, "dct", 0, 1},
};

GeneratedMovie generated(const MovieCase& c, uint32_t frames) {
    GeneratedMovie m;
    m.width = c.width;
    m.height = c.height;
    m.frames = frames;
    // Pictures that move and change colour, so that inter frames carry real changes.
    m.pixel = [](uint32_t f, int plane, uint32_t x, uint32_t y) -> uint8_t {
        if (plane == 0) return static_cast<uint8_t>(20 + ((x * 7 + f * 5) ^ (y * 3)) % 210);
        return static_cast<uint8_t>(plane == 1 ? 90 + (x + f * 9) % 60 : 170 - (y * 2 + f * 4) % 70);
    };
    if (c.alpha)
        m.alpha = [](uint32_t f, uint32_t x, uint32_t y) {
            return static_cast<uint8_t>((x * 11 + y + f * 13) % 256);
        };
    m.sample_rate = c.sample_rate;
    m.channels = c.channels;
    m.encode_options = {"--version", std::string(1, c.version), "--keyint", "4", "--audio-kind",
                        c.audio_kind};
    if (c.gray) m.encode_options.push_back("--gray");
    if (c.scale != 0) m.encode_options.insert(m.encode_options.end(), {"--scale", std::to_string(c.scale)});
    return m;
}

class ApiDecode : public testing::TestWithParam<MovieCase> {};

TEST_P(ApiDecode, ExampleWritesWhatKivoDecodeWrites) {
    const MovieCase& c = GetParam();
    TemporaryDirectory dir;
    const std::string movie = dir.file("m.kvo");
    ASSERT_EQ(make_movie(generated(c, c.frames), movie), "");
    const bool sound = c.sample_rate != 0;
    const DecodedByTool tool = decode_with_tool(movie, c.alpha, sound ? 0 : -1, dir.path);
    ASSERT_FALSE(tool.y4m.empty());

    std::vector<std::string> arguments = {movie, dir.file("api.y4m")};
    if (c.alpha) arguments.insert(arguments.end(), {"--alpha", dir.file("api.gray")});
    if (sound) arguments.insert(arguments.end(), {"--wav", dir.file("api.wav")});
    const auto run = run_command(built_program("example_decode_y4m"), arguments);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(read_whole_file(dir.file("api.y4m")) == tool.y4m) << "pictures differ";
    if (c.alpha) {
        EXPECT_FALSE(tool.alpha.empty());
        EXPECT_TRUE(read_whole_file(dir.file("api.gray")) == tool.alpha) << "alpha planes differ";
    }
    if (sound) {
        EXPECT_GT(wav_samples(tool.wav).size(), 1000u);
        EXPECT_TRUE(read_whole_file(dir.file("api.wav")) == tool.wav) << "sound differs";
    }

    // The description the interface gives of the same movie.
    OpenMovie open;
    ASSERT_EQ(kivo_open(&open.movie, movie.c_str(), nullptr), 0) << kivo_last_error();
    KivoInfo info;
    ASSERT_EQ(kivo_get_info(open.movie, &info), 0);
    EXPECT_EQ(info.version, c.version);
    EXPECT_EQ(info.coded_width, c.width);
    EXPECT_EQ(info.coded_height, c.height);
    // Mode 4 doubles both sides of the display size.
    EXPECT_EQ(info.width, c.scale == 4 ? 2 * c.width : c.width);
    EXPECT_EQ(info.height, c.scale == 4 ? 2 * c.height : c.height);
    EXPECT_EQ(info.frame_count, c.frames);
    EXPECT_EQ(info.rate_numerator, 25u);
    EXPECT_EQ(info.rate_denominator, 1u);
    EXPECT_EQ(info.has_alpha, c.alpha ? 1 : 0);
    EXPECT_EQ(info.is_gray, c.gray ? 1 : 0);
    EXPECT_EQ(info.track_count, sound ? 1u : 0u);
    EXPECT_EQ(info.key_frame_count, (c.frames + 3) / 4);  // frames 0, 4 and 8
    // The last picture first, then the first one again.
    for (const uint32_t frame : {c.frames - 1, 0u}) {
        KivoPicture picture;
        ASSERT_EQ(kivo_seek(open.movie, frame), 0) << kivo_last_error();
        ASSERT_EQ(kivo_get_picture(open.movie, &picture), 0) << kivo_last_error();
        EXPECT_TRUE(picture_as_y4m_frame(picture, c.width, c.height) ==
                    y4m_frame(tool.y4m, c.width, c.height, frame));
        EXPECT_EQ(picture_alpha(picture).empty(), !c.alpha);
    }
}

INSTANTIATE_TEST_SUITE_P(Movies, ApiDecode, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<MovieCase>& name_info) {
                             return std::string(name_info.param.name);
                         });

// A movie of ten frames with key frames at 0, 4 and 8, two sound tracks (ids 3 and 7), and what
// the tool makes of it.
struct SeekMovie {
    TemporaryDirectory dir;
    std::string path = dir.file("m.kvo");
    std::string bytes;
    DecodedByTool tool;
    std::vector<int16_t> second_track;
    static constexpr uint32_t W = 35, H = 19, FRAMES = 10;

    SeekMovie() {
        MovieCase c{"seek", 'i', W, H, true, false, 22050, 1, "dct"};
        GeneratedMovie m = generated(c, FRAMES);
        const std::string second = dir.file("second.wav");
        std::vector<int16_t> stereo;
        for (uint32_t i = 0; i < 16000 * FRAMES / 25; ++i) {
            stereo.push_back(static_cast<int16_t>((i * 37) % 9000 - 4500));
            stereo.push_back(static_cast<int16_t>((i * 53) % 7000 - 3500));
        }
        EXPECT_TRUE(test_support::write_text_file(second, test_support::wave_file(stereo, 2, 16000)));
        m.encode_options.insert(m.encode_options.end(),
                                {"--wav", second, "--track-id", "3", "--track-id", "7"});
        EXPECT_EQ(make_movie(m, path), "");
        bytes = read_whole_file(path);
        tool = decode_with_tool(path, true, 0, dir.path);
        second_track = wav_samples(decode_with_tool(path, false, 1, dir.path).wav);
    }
};

// What a movie's pictures must be: the tool's Y4M and alpha of a movie with a key frame every
// `keyint` frames.
struct Expected {
    const DecodedByTool& tool;
    uint32_t width, height, frames, keyint;
};

void expect_picture(KivoMovie* movie, const Expected& e, uint32_t frame) {
    KivoPicture picture;
    ASSERT_EQ(kivo_get_picture(movie, &picture), 0) << kivo_last_error();
    EXPECT_EQ(picture.frame, frame);
    EXPECT_EQ(picture.is_key, frame % e.keyint == 0 ? 1 : 0);
    const std::string expected = y4m_frame(e.tool.y4m, e.width, e.height, frame);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(picture_as_y4m_frame(picture, e.width, e.height) == expected) << "picture of frame " << frame;
    const size_t plane = size_t{e.width} * e.height;
    const std::string alpha = e.tool.alpha.empty() ? "" : e.tool.alpha.substr(frame * plane, plane);
    EXPECT_TRUE(picture_alpha(picture) == alpha) << "alpha of frame " << frame;
}

// Seeks after a key frame, onwards from a decoded frame, to a key frame, just before one, to the
// last frame, back to the start, to the same frame twice and backwards inside one group; then the
// pictures go on in order to the end, and a seek after the end starts again.
void expect_seeks(KivoMovie* movie, const Expected& e) {
    const uint32_t k = e.keyint;
    for (uint32_t f = 0; f < e.frames; ++f) {
        EXPECT_EQ(kivo_is_key_frame(movie, f), f % k == 0 ? 1 : 0) << f;
        uint32_t key = 99;
        ASSERT_EQ(kivo_get_key_frame_before(movie, f, &key), 0);
        EXPECT_EQ(key, f / k * k) << f;
    }
    const uint32_t last = e.frames - 1;
    for (uint32_t target : {k + 2, k + 3, k, k - 1, last, 0u, k + 3, k + 3, k + 1, 2u}) {
        SCOPED_TRACE("seek to " + std::to_string(target));
        ASSERT_EQ(kivo_seek(movie, target), 0) << kivo_last_error();
        expect_picture(movie, e, target);
    }
    for (uint32_t f = 3; f < e.frames; ++f) expect_picture(movie, e, f);
    KivoPicture picture;
    EXPECT_EQ(kivo_get_picture(movie, &picture), KIVO_END);
    EXPECT_EQ(kivo_get_picture(movie, &picture), KIVO_END);
    ASSERT_EQ(kivo_seek(movie, 2 * k), 0);
    expect_picture(movie, e, 2 * k);
}

TEST(ApiSeek, PicturesBeforeAtAndAfterKeyFramesEqualTheToolsFrames) {
    SeekMovie m;
    ASSERT_FALSE(m.tool.y4m.empty());
    const Expected e{m.tool, SeekMovie::W, SeekMovie::H, SeekMovie::FRAMES, 4};
    // From the file, preloaded or not, and from memory.
    for (const int way : {0, 1, 2}) {
        SCOPED_TRACE("way " + std::to_string(way));
        OpenMovie open;
        KivoOpenOptions options;
        kivo_default_open_options(&options);
        options.preload = way == 1;
        const int opened = way == 2 ? kivo_open_memory(&open.movie, m.bytes.data(), m.bytes.size(), nullptr)
                                    : kivo_open(&open.movie, m.path.c_str(), &options);
        ASSERT_EQ(opened, 0) << kivo_last_error();
        expect_seeks(open.movie, e);
    }
}

TEST(ApiSeek, ALargeMovieSeeksThroughItsReadAheadRing) {
    TemporaryDirectory dir;
    GeneratedMovie g;
    g.width = 176;
    g.height = 144;
    g.frames = 15;
    // Noise keeps every frame large, so the movie is several times the smallest ring.
    g.pixel = [](uint32_t f, int plane, uint32_t x, uint32_t y) -> uint8_t {
        uint32_t h = (x * 73856093u) ^ (y * 19349663u) ^ (f * 83492791u) ^ (uint32_t(plane) * 2654435761u);
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        return static_cast<uint8_t>(h >> 24);
    };
    g.encode_options = {"--keyint", "5", "--quality", "100"};
    ASSERT_EQ(make_movie(g, dir.file("m.kvo")), "");
    ASSERT_GT(std::filesystem::file_size(dir.file("m.kvo")), 400000u);
    const DecodedByTool tool = decode_with_tool(dir.file("m.kvo"), false, -1, dir.path);
    OpenMovie open;
    KivoOpenOptions options{};
    options.read_buffer_size = 1;  // the smallest ring there is
    ASSERT_EQ(kivo_open(&open.movie, dir.file("m.kvo").c_str(), &options), 0) << kivo_last_error();
    expect_seeks(open.movie, Expected{tool, g.width, g.height, g.frames, 5});
}

// Reads the whole rest of a track in chunks of an awkward size.
std::vector<int16_t> read_rest(KivoMovie* movie, uint32_t track, uint32_t channels) {
    std::vector<int16_t> out;
    std::vector<int16_t> chunk(333 * channels);
    long got;
    while ((got = kivo_get_sound(movie, track, chunk.data(), 333)) > 0) {
        out.insert(out.end(), chunk.begin(), chunk.begin() + got * channels);
    }
    EXPECT_EQ(got, 0) << kivo_last_error();
    return out;
}

TEST(ApiSeek, SoundOfEachTrackStartsAtTheSeekFramesFirstSample) {
    SeekMovie m;
    const std::vector<int16_t> first_track = wav_samples(m.tool.wav);
    ASSERT_GT(first_track.size(), 5000u);
    ASSERT_GT(m.second_track.size(), 5000u);

    OpenMovie open;
    ASSERT_EQ(kivo_open(&open.movie, m.path.c_str(), nullptr), 0) << kivo_last_error();
    KivoTrackInfo t0, t1, none;
    ASSERT_EQ(kivo_get_track_info(open.movie, 0, &t0), 0);
    ASSERT_EQ(kivo_get_track_info(open.movie, 1, &t1), 0);
    EXPECT_EQ(kivo_get_track_info(open.movie, 2, &none), KIVO_EINVAL);
    EXPECT_EQ(t0.id, 3u);
    EXPECT_EQ(t0.sample_rate, 22050u);
    EXPECT_EQ(t0.channels, 1u);
    EXPECT_EQ(t0.playable, 1);
    EXPECT_EQ(t1.id, 7u);
    EXPECT_EQ(t1.sample_rate, 16000u);
    EXPECT_EQ(t1.channels, 2u);

    // In order from the start, each track alone and whole.
    EXPECT_TRUE(read_rest(open.movie, 1, 2) == m.second_track);
    EXPECT_TRUE(read_rest(open.movie, 0, 1) == first_track);
    int16_t spare[2];
    EXPECT_EQ(kivo_get_sound(open.movie, 0, spare, 1), 0) << "the end stays the end";

    // After seeks, forwards and backwards, each track starts at the first sample of the frame.
    for (uint32_t target : {5u, 2u, 8u, 0u, 9u, 4u}) {
        SCOPED_TRACE("seek to " + std::to_string(target));
        ASSERT_EQ(kivo_seek(open.movie, target), 0);
        const uint64_t p0 = announced_sample_frames(m.bytes, 0, 1, target);
        const uint64_t p1 = announced_sample_frames(m.bytes, 1, 2, target);
        uint64_t position = 0;
        ASSERT_EQ(kivo_get_sound_position(open.movie, 0, &position), 0);
        EXPECT_EQ(position, p0);
        ASSERT_EQ(kivo_get_sound_position(open.movie, 1, &position), 0);
        EXPECT_EQ(position, p1);
        EXPECT_TRUE(read_rest(open.movie, 0, 1) ==
                    std::vector<int16_t>(first_track.begin() + p0, first_track.end()));
        const std::vector<int16_t> rest = read_rest(open.movie, 1, 2);
        EXPECT_TRUE(rest == std::vector<int16_t>(m.second_track.begin() + 2 * p1, m.second_track.end()));
        ASSERT_EQ(kivo_get_sound_position(open.movie, 1, &position), 0);
        EXPECT_EQ(position, m.second_track.size() / 2);
    }
    // A track first used after a seek starts at the seek's frame too.
    OpenMovie fresh;
    ASSERT_EQ(kivo_open(&fresh.movie, m.path.c_str(), nullptr), 0);
    ASSERT_EQ(kivo_seek(fresh.movie, 6), 0);
    const uint64_t p = announced_sample_frames(m.bytes, 0, 1, 6);
    ASSERT_GT(p, 0u);
    EXPECT_TRUE(read_rest(fresh.movie, 0, 1) ==
                std::vector<int16_t>(first_track.begin() + p, first_track.end()));
}

TEST(ApiSeek, ExampleFromAFrameWritesTheToolsFramesFromThere) {
    SeekMovie m;
    const auto run =
        run_command(built_program("example_decode_y4m"), {m.path, m.dir.file("api.y4m"), "--from", "6"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string y4m = read_whole_file(m.dir.file("api.y4m"));
    const size_t header = m.tool.y4m.find('\n') + 1;
    std::string expected = m.tool.y4m.substr(0, header);
    for (uint32_t f = 6; f < SeekMovie::FRAMES; ++f)
        expected += y4m_frame(m.tool.y4m, SeekMovie::W, SeekMovie::H, f);
    EXPECT_TRUE(y4m == expected);
}

}  // namespace
}  // namespace kivo::api_test
