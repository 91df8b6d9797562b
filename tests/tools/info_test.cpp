// kivo info, run as a user would run it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "format/container.h"
#include "support/movie_builder.h"
#include "support/run_command.h"

namespace kivo {
namespace {

using test_support::built_program;
using test_support::MovieBuilder;
using test_support::run_command;

// The first three tests take their movie from here, so changing a value changes the numbers they
// expect. The index capacity is 12 frames plus 3 spare slots, 15, and the duration is 12 frames at
// 10/1, 1.2 s. The builder is returned by value, so each test builds and alters bytes of its own.
MovieBuilder two_track_movie() {
    MovieBuilder b;
    b.version = 'h';
    b.width = 224;
    b.height = 252;
    b.rate_numerator = 10;
    b.rate_denominator = 1;
    b.file_flags = 0x00120000;
    // The fields are buffer size, format word and id. The sample rate sits in the low bits of the
    // format word, so 22050 is simply or-ed in. The tool must read 0x60000000 as 2 channels and 16
    // bits.
    b.tracks.push_back({8820, 0x60000000 | AUDIO_FORMAT_DCT | 22050, 7});
    // Both transform bits are set, and the expected output calls this track real-dft, so that bit
    // must win over AUDIO_FORMAT_DCT.
    b.tracks.push_back({4410, AUDIO_FORMAT_REAL_DFT | AUDIO_FORMAT_DCT | 11025, 9});
    b.spare_index_slots = 3;
    // Key frames are 0, 4 and 8, which makes 3. The first packet holds 4 bytes and the second
    // none, yet together they cost 12, so a small frame takes 112 bytes and frame 5 takes 412.
    for (int i = 0; i < 12; i++) b.add_frame(i == 5 ? 400 : 100, i % 4 == 0).packets = {{1, 2, 3, 4}, {}};
    return b;
}

TEST(KivoInfo, TextAndJson) {
    test_support::TemporaryDirectory dir;
    std::string path = dir.file("movie.kvo");
    std::vector<uint8_t> movie = two_track_movie().build();
    ASSERT_TRUE(test_support::write_file(path, movie));

    auto text = run_command(built_program("kivo"), {"info", path});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    const std::string expected_lines[] = {
        "version: h\n",
        "frame_count: 12\n",
        "index_capacity: 15\n",
        "width: 224\n",
        "height: 252\n",
        "rate: 10/1\n",
        "file_flags: 0x00120000\n",
        "track_count: 2\n",
        "  track 0: id 7, 22050 Hz, 2 channels, 16 bits, dct, buffer 8820 bytes\n",
        "  track 1: id 9, 11025 Hz, 1 channels, 8 bits, real-dft, buffer 4410 bytes\n",
        "key_frames: 3\n",
        "largest_frame: 412 bytes at index 5\n",
        "rounded_rate: 10\n",
    };
    // Each line is looked for by itself, so the order of the output is not checked. The newline at
    // the end pins the value: without it, "frame_count: 12" would also match a count of 120.
    for (const std::string& line : expected_lines) EXPECT_NE(text.out.find(line), std::string::npos) << line;

    auto json_run = run_command(built_program("kivo"), {"info", path, "--json"});
    ASSERT_EQ(json_run.exit_code, 0) << json_run.err;
    // j is not const, so looking up a key the tool did not print adds a null, and the comparison
    // then fails as an ordinary test failure.
    nlohmann::json j = nlohmann::json::parse(json_run.out);
    EXPECT_EQ(j["version"], "h");
    EXPECT_EQ(j["data_size"], movie.size() - 8);
    EXPECT_EQ(j["largest_frame_size"], 412);  // 12 bytes of packets and 400 of video
    EXPECT_EQ(j["frame_count"], 12);
    EXPECT_EQ(j["key_frames"], 3);
    EXPECT_EQ(j["largest_frame"]["index"], 5);
    EXPECT_EQ(j["largest_frame"]["size"], 412);
    ASSERT_EQ(j["tracks"].size(), 2u);
    EXPECT_EQ(j["tracks"][1]["kind"], "real-dft");
    EXPECT_EQ(j["tracks"][1]["id"], 9);
    EXPECT_EQ(j["tracks"][0]["buffer_size"], 8820);
    EXPECT_EQ(j["rounded_rate"], 10);
    // 12 frames at R = 10: every 10-frame window holds the large frame (9 x 112 + 412 = 1420 bytes),
    // but the window from index 0 starts at a key-frame entry, whose raw word is one more.
    EXPECT_EQ(j["read_ahead_need"], 1420);
    // Frames 1 to 10 and frames 2 to 11 both add up to 1420 bytes, so the earlier start is
    // expected on a tie. The window from 0 comes out at 1419, because the word subtracted there is
    // one higher.
    EXPECT_EQ(j["read_ahead_start"], 1);
    EXPECT_NE(text.out.find("read_ahead_need: 1420 bytes from index 1\n"), std::string::npos);
}

// The first three cases each damage their own copy of one good movie, so a single change has to
// explain the message. Their stderr is compared whole, which rules out any extra text.
TEST(KivoInfo, FailuresNameTheirReason) {
    test_support::TemporaryDirectory dir;
    std::vector<uint8_t> movie = two_track_movie().build();

    std::vector<uint8_t> corrupt = movie;
    // Only the width word changes and the file keeps its length, so the refusal must come from
    // checking the value, before anything reaches stdout.
    test_support::set_word(corrupt, test_support::FIELD_WIDTH, 40000);
    ASSERT_TRUE(test_support::write_file(dir.file("corrupt.kvo"), corrupt));
    auto r = run_command(built_program("kivo"), {"info", dir.file("corrupt.kvo")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "kivo: " + dir.file("corrupt.kvo") + ": The file has a corrupt header.\n");
    EXPECT_EQ(r.out, "");

    // Sixty bytes are too few for this movie's header to be read, so the reason is a read error
    // and not a corrupt header.
    std::vector<uint8_t> cut(movie.begin(), movie.begin() + 60);
    ASSERT_TRUE(test_support::write_file(dir.file("cut.kvo"), cut));
    r = run_command(built_program("kivo"), {"info", dir.file("cut.kvo")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "kivo: " + dir.file("cut.kvo") + ": Error reading Kivo header.\n");

    std::vector<uint8_t> empty = movie;
    // The frame data stays in the file; only the count says 0. Even with --json the reason goes to
    // stderr as plain text.
    test_support::set_word(empty, test_support::FIELD_FRAME_COUNT, 0);
    ASSERT_TRUE(test_support::write_file(dir.file("empty.kvo"), empty));
    r = run_command(built_program("kivo"), {"info", dir.file("empty.kvo"), "--json"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err,
              "kivo: " + dir.file("empty.kvo") + ": The file doesn't contain any compressed frames yet.\n");

    // The reason is the system's wording for a file that does not exist, so the path and that
    // phrase are looked for separately instead of comparing the whole line.
    r = run_command(built_program("kivo"), {"info", dir.file("missing.kvo")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(dir.file("missing.kvo")), std::string::npos);
    EXPECT_NE(r.err.find("No such file"), std::string::npos);
}

// Several movies in one call, the length and bit rate in JSON, a movie from standard input.
TEST(KivoInfo, SeveralMoviesDurationBitRateAndStandardInput) {
    test_support::TemporaryDirectory dir;
    const std::vector<uint8_t> movie = two_track_movie().build();
    ASSERT_TRUE(test_support::write_file(dir.file("a.kvo"), movie));
    ASSERT_TRUE(test_support::write_file(dir.file("b.kvo"), movie));

    // Two paths turn the JSON into an array in the order of the arguments, while a single path
    // gives a bare object. The option may stand before the paths as well as after them.
    auto json_run =
        run_command(built_program("kivo"), {"info", "--json", dir.file("a.kvo"), dir.file("b.kvo")});
    ASSERT_EQ(json_run.exit_code, 0) << json_run.err;
    const nlohmann::json all = nlohmann::json::parse(json_run.out);
    ASSERT_TRUE(all.is_array());
    // The size must be settled first, because indexing a const json array past its end is
    // undefined.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1]["file"], dir.file("b.kvo"));
    // 12 frames at 10 frames/s.
    EXPECT_DOUBLE_EQ(all[0]["duration_seconds"].get<double>(), 1.2);
    // The rate counts the whole file, not just the frames, over the 1.2 s of pictures. Adding 0.5
    // before the cast rounds to nearest: 1000.7 would otherwise be cut to 1000 instead of giving
    // 1001.
    EXPECT_EQ(all[0]["bit_rate"].get<uint64_t>(),
              static_cast<uint64_t>(static_cast<double>(movie.size() * 8) / 1.2 + 0.5));

    // The missing movie stands between two good ones, so the run must carry on to b.kvo after the
    // error and still exit with 1.
    auto text = run_command(built_program("kivo"),
                            {"info", dir.file("a.kvo"), dir.file("missing.kvo"), dir.file("b.kvo")});
    EXPECT_EQ(text.exit_code, 1);
    EXPECT_NE(text.out.find("file: " + dir.file("a.kvo")), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("file: " + dir.file("b.kvo")), std::string::npos) << text.out;
    EXPECT_NE(text.err.find("kivo: " + dir.file("missing.kvo") + ": "), std::string::npos) << text.err;

    // A shell is needed for the input redirection. The name - selects standard input, and one
    // piped movie gives a bare object, just as one named movie does.
    auto piped =
        run_command("/bin/sh", {"-c", built_program("kivo") + " info --json - < " + dir.file("a.kvo")});
    ASSERT_EQ(piped.exit_code, 0) << piped.err;
    EXPECT_EQ(nlohmann::json::parse(piped.out)["frame_count"], 12);
}

// A packet announcing `bytes` decoded bytes (its blocks do not matter to the count).
std::vector<uint8_t> announcing(uint32_t bytes) {
    // The count is stored low byte first: 17640 is 0x44E8 and becomes E8 44 00 00. Each cast keeps
    // just the lowest 8 bits of the shifted value.
    return {uint8_t(bytes), uint8_t(bytes >> 8), uint8_t(bytes >> 16), uint8_t(bytes >> 24), 0, 0, 0, 0};
}

// Each track's length is the sound its packets hold, however long the pictures last.
TEST(KivoInfo, TrackDurationsCountTheSoundThePacketsHold) {
    test_support::TemporaryDirectory dir;
    MovieBuilder b;
    b.rate_numerator = 25;
    b.rate_denominator = 1;
    b.tracks.push_back({0, AUDIO_FORMAT_STEREO | AUDIO_FORMAT_16BIT | AUDIO_FORMAT_DCT | 22050, 1});
    // Even without the 16-bit flag a sample counts as 2 decoded bytes: 22051 bytes give 11025
    // samples with one byte left over, which is 1.0 s at this rate.
    b.tracks.push_back({0, AUDIO_FORMAT_DCT | 11025, 2});
    b.tracks.push_back({0, AUDIO_FORMAT_DCT | 0, 3});  // no sample rate
    // Track 0: 4410 stereo samples in each of the first two frames; track 1: a second and a half
    // byte (cut to whole samples) in the first frame alone; track 2: 10 samples.
    b.add_frame(40, true).packets = {announcing(4410 * 4), announcing(11025 * 2 + 1), announcing(20)};
    // Track 0 reaches 4410 + 4410 = 8820 samples at 4 bytes per stereo sample, and 8820 / 22050 is
    // 0.4 s. The empty packets of the other tracks add nothing.
    b.add_frame(40).packets = {announcing(4410 * 4), {}, {}};
    b.add_frame(40).packets = {{}, {}, {}};
    const std::vector<uint8_t> movie = b.build();
    ASSERT_TRUE(test_support::write_file(dir.file("m.kvo"), movie));

    auto json_run = run_command(built_program("kivo"), {"info", dir.file("m.kvo"), "--json"});
    ASSERT_EQ(json_run.exit_code, 0) << json_run.err;
    const nlohmann::json j = nlohmann::json::parse(json_run.out);
    EXPECT_DOUBLE_EQ(j["duration_seconds"].get<double>(), 0.12);  // the pictures: 3 frames at 25/s
    ASSERT_EQ(j["tracks"].size(), 3u);
    EXPECT_EQ(j["tracks"][0]["samples"], 8820);
    EXPECT_DOUBLE_EQ(j["tracks"][0]["duration_seconds"].get<double>(), 0.4);
    EXPECT_EQ(j["tracks"][1]["samples"], 11025);
    EXPECT_DOUBLE_EQ(j["tracks"][1]["duration_seconds"].get<double>(), 1.0);
    EXPECT_EQ(j["tracks"][2]["samples"], 10);
    // Samples at a rate of 0 have no length in seconds, so null is expected, while the sample
    // count is still reported.
    EXPECT_TRUE(j["tracks"][2]["duration_seconds"].is_null());

    auto text = run_command(built_program("kivo"), {"info", dir.file("m.kvo")});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    for (const char* line :
         {"  track 0 sound: 0.400000 s, 8820 samples\n", "  track 1 sound: 1.000000 s, 11025 samples\n",
          "  track 2 sound: 10 samples at no rate\n"}) {
        EXPECT_NE(text.out.find(line), std::string::npos) << line << text.out;
    }

    // A movie cut inside its second frame: the lengths count the first frame, and stderr says so.
    const std::vector<uint8_t> cut(movie.begin(), movie.end() - 60);
    // The last frame takes 52 bytes, 40 of video and 12 for its three empty packets, so removing
    // 60 also takes 8 bytes from the frame before it. That frame's sound is then left out whole.
    ASSERT_TRUE(test_support::write_file(dir.file("cut.kvo"), cut));
    auto cut_run = run_command(built_program("kivo"), {"info", dir.file("cut.kvo"), "--json"});
    // Unlike a damaged header, a frame that cannot be read leaves the exit code at 0. The notice
    // goes to stderr, so stdout still parses as JSON.
    ASSERT_EQ(cut_run.exit_code, 0) << cut_run.err;
    EXPECT_EQ(nlohmann::json::parse(cut_run.out)["tracks"][0]["samples"], 4410);
    EXPECT_NE(cut_run.err.find("kivo: " + dir.file("cut.kvo") + ": frame 1 (counting from 0) cannot be read"),
              std::string::npos)
        << cut_run.err;
}

}  // namespace
}  // namespace kivo
