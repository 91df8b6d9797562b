// kivo decode, run as a user would run it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "format/container.h"
#include "support/movie_builder.h"
#include "support/plane_builder.h"
#include "support/run_command.h"

namespace kivo {
namespace {

using test_support::built_program;
using test_support::MovieBuilder;
using test_support::read_whole_file;
using test_support::run_command;
using test_support::TemporaryDirectory;

// 20 x 10 pixels: luma 24 x 16 coded, chroma 16 x 8; the output crops to 20 x 10 and 10 x 5.
constexpr uint32_t W = 20, H = 10;

// A negative alpha leaves that plane empty, which is how movies without alpha are made. The chroma
// values follow the order in the file, not Cb and Cr.
FrameParts fills(int luma, int first, int second, int alpha) {
    return FrameParts{alpha >= 0 ? uniform_plane(24, 16, alpha) : std::vector<uint8_t>{},
                      uniform_plane(24, 16, luma), uniform_plane(16, 8, first), uniform_plane(16, 8, second)};
}

// The caller gets the builder rather than the finished bytes, so a test can still add tracks or
// frames before build().
MovieBuilder movie(char version, uint32_t file_flags, const std::vector<FrameParts>& frames) {
    MovieBuilder b;
    b.version = version;
    b.width = W;
    b.height = H;
    b.rate_numerator = 30000;
    b.rate_denominator = 1001;
    b.file_flags = file_flags;
    // Taken from the file flags, so that the header and the frame data agree on whether an alpha
    // plane is present.
    const bool alpha = (file_flags & FILE_FLAG_ALPHA) != 0;
    // Only version 'i' uses the new layout; 'g' and 'h' are written in the old one.
    const bool old_layout = version != 'i';
    for (const FrameParts& p : frames) b.add_frame(0).video = frame_video_data(p, alpha, old_layout);
    // (tracks added later get empty packets in these frames)
    return b;
}

// One output frame: "FRAME\n", 20 x 10 luma, 10 x 5 Cb, 10 x 5 Cr.
std::string y4m_frame(uint8_t y, uint8_t cb, uint8_t cr) {
    // The chroma goes out as Cb and then Cr whatever the order in the movie. With its marker of 6
    // bytes a frame takes 6 + 200 + 50 + 50 = 306 bytes.
    return "FRAME\n" + std::string(W * H, char(y)) + std::string(50, char(cb)) + std::string(50, char(cr));
}

// The frame rate appears as the exact fraction of the movie. Ip marks progressive frames and A1:1
// square pixels.
const std::string HEADER = "YUV4MPEG2 W20 H10 F30000:1001 Ip A1:1 C420jpeg\n";

TEST(KivoDecode, WritesY4mAndAlphaAsPlaybackShowsThem) {
    TemporaryDirectory dir;
    // Frame 2 is all skips (shows frame 1 again, copied into the other set); frame 4 has no video
    // data at all, so it shows the other plane set, which holds frame 2.
    std::vector<FrameParts> frames = {fills(0x50, 0x60, 0x70, 0x80),
                                      FrameParts{uniform_plane(24, 16, -1), uniform_plane(24, 16, -1),
                                                 uniform_plane(16, 8, -1), uniform_plane(16, 8, -1)},
                                      fills(0x52, 0x62, 0x72, 0x82)};
    MovieBuilder b = movie('i', FILE_FLAG_ALPHA, frames);
    b.tracks.push_back({});  // a track with no playable sound; its packets are empty but in frame 4
    b.add_frame(0).packets = {{1, 2, 3, 4}};  // the packet ends the frame: no video data
    ASSERT_TRUE(test_support::write_file(dir.file("m.kvo"), b.build()));
    auto run = run_command(built_program("kivo"), {"decode", dir.file("m.kvo"), "--y4m", dir.file("out.y4m"),
                                                   "--alpha", dir.file("out.gray")});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The run is made without --quiet, so progress is printed, and it must reach the last of the
    // four frames.
    EXPECT_NE(run.err.find("frames 4/4"), std::string::npos) << "progress on stderr: " << run.err;
    // Version "i": the first chroma plane is Cr.
    const std::string expected = HEADER + y4m_frame(0x50, 0x70, 0x60) + y4m_frame(0x50, 0x70, 0x60) +
                                 y4m_frame(0x52, 0x72, 0x62) + y4m_frame(0x50, 0x70, 0x60);
    EXPECT_TRUE(read_whole_file(dir.file("out.y4m")) == expected);
    const std::string alpha = std::string(200, char(0x80)) + std::string(200, char(0x80)) +
                              std::string(200, char(0x82)) + std::string(200, char(0x80));
    // The alpha file is bare: 200 bytes a frame, with no header or markers. The fourth frame
    // repeats 0x80 just as its luma repeats 0x50, so alpha follows the same plane set as the
    // colours.
    EXPECT_TRUE(read_whole_file(dir.file("out.gray")) == alpha);

    // A range (frames counted from 0) still decodes from the first frame; quiet means nothing on
    // stderr; "-" is stdout.
    auto ranged = run_command(built_program("kivo"),
                              {"decode", dir.file("m.kvo"), "--y4m", "-", "--frames", "2:3", "--quiet"});
    ASSERT_EQ(ranged.exit_code, 0) << ranged.err;
    EXPECT_EQ(ranged.err, "");
    // Both ends of 2:3 belong to the range. The last frame has no data of its own and shows 0x50
    // from frames outside the range, which works only if those were decoded too.
    EXPECT_TRUE(ranged.out == HEADER + y4m_frame(0x52, 0x72, 0x62) + y4m_frame(0x50, 0x70, 0x60));
}

TEST(KivoDecode, ChromaOrderFollowsTheVersionAndGrayscaleIsFlat) {
    TemporaryDirectory dir;
    // Version "g": first chroma is Cb; its colours are sign-magnitude coded (0x10 -> 144).
    ASSERT_TRUE(
        test_support::write_file(dir.file("g.kvo"), movie('g', 0, {fills(0x10, 0x20, 0x30, -1)}).build()));
    auto g = run_command(built_program("kivo"),
                         {"decode", dir.file("g.kvo"), "--y4m", dir.file("g.y4m"), "--quiet"});
    ASSERT_EQ(g.exit_code, 0) << g.err;
    // The old versions store an offset from 128: 0x10, 0x20 and 0x30 become 144, 160 and 176. The
    // first chroma plane lands in the Cb place here, where version 'i' puts it in the Cr place.
    EXPECT_TRUE(read_whole_file(dir.file("g.y4m")) == HEADER + y4m_frame(144, 160, 176));

    // A grayscale frame carries luma only. The output must still have chroma planes, so they are
    // filled with the neutral 128, and luma 0x33 becomes 128 + 51 = 179.
    FrameParts gray{{}, uniform_plane(24, 16, 0x33), {}, {}};
    ASSERT_TRUE(
        test_support::write_file(dir.file("gray.kvo"), movie('h', FILE_FLAG_GRAYSCALE, {gray}).build()));
    auto h = run_command(built_program("kivo"),
                         {"decode", dir.file("gray.kvo"), "--y4m", dir.file("gray.y4m"), "--quiet"});
    ASSERT_EQ(h.exit_code, 0) << h.err;
    EXPECT_TRUE(read_whole_file(dir.file("gray.y4m")) == HEADER + y4m_frame(128 + 0x33, 128, 128));
}

TEST(KivoDecode, FailuresExitOneAndLeaveNoOutput) {
    TemporaryDirectory dir;
    std::vector<uint8_t> bad = movie('i', 0, {fills(1, 2, 3, -1)}).build();
    // Changing the first byte is enough for the file not to be recognised; the rest stays valid.
    bad[0] = 'X';
    ASSERT_TRUE(test_support::write_file(dir.file("bad.kvo"), bad));
    ASSERT_TRUE(test_support::write_file(dir.file("ok.kvo"), movie('i', 0, {fills(1, 2, 3, -1)}).build()));
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // The good movie has a single frame, number 0, so a range that starts at 1 is already past the
    // end. A reversed range and a negative start are refused for their form.
    const Case cases[] = {
        {{"decode", dir.file("missing.kvo"), "--y4m", dir.file("out.y4m")},
         "kivo: " + dir.file("missing.kvo") + ": No such file or directory"},
        {{"decode", dir.path, "--y4m", dir.file("out.y4m")}, "kivo: " + dir.path + ": Is a directory"},
        {{"decode", dir.file("bad.kvo"), "--y4m", dir.file("out.y4m")}, "Not a Kivo file."},
        {{"decode", dir.file("ok.kvo"), "--y4m", dir.file("out.y4m"), "--alpha", dir.file("out.gray")},
         "no alpha"},
        {{"decode", dir.file("ok.kvo"), "--y4m", dir.file("out.y4m"), "--frames", "1:2"},
         "--frames starts at 1, after the last frame (0, counting from 0)"},
        {{"decode", dir.file("ok.kvo"), "--y4m", dir.file("out.y4m"), "--frames", "3:2"}, "FIRST:LAST"},
        {{"decode", dir.file("ok.kvo"), "--y4m", dir.file("out.y4m"), "--frames", "-1:2"}, "FIRST:LAST"},
        {{"decode", dir.file("ok.kvo"), "--y4m", dir.file("nodir/out.y4m")}, "cannot create"},
    };
    for (const Case& c : cases) {
        auto run = run_command(built_program("kivo"), c.arguments);
        EXPECT_EQ(run.exit_code, 1) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // Only bad.kvo and ok.kvo may be there, so a partial or temporary file under any name is
        // noticed, also by the cases that follow.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path),
                                std::filesystem::directory_iterator()),
                  2)
            << "no output or temporary file left behind after: " << c.message;
    }
}

TEST(KivoDecode, StartAndDurationChooseTheFramesThatStartInTheirTime) {
    TemporaryDirectory dir;
    // At 30000/1001 frames per second the four frames start at 0, 0.0333667, 0.0667333 and exactly
    // 0.1001 seconds.
    const std::vector<FrameParts> frames = {fills(0x50, 0x60, 0x70, -1), fills(0x51, 0x61, 0x71, -1),
                                            fills(0x52, 0x62, 0x72, -1), fills(0x53, 0x63, 0x73, -1)};
    ASSERT_TRUE(test_support::write_file(dir.file("m.kvo"), movie('i', 0, frames).build()));
    // Builds the expected stream from frame numbers that count from 1, unlike --frames. Number 1
    // gives luma 0x50, Cb 0x70 and Cr 0x60; the chroma is swapped against fills() because version
    // 'i' stores Cr first.
    auto shown = [](std::initializer_list<int> numbers) {
        std::string y4m = HEADER;
        for (int n : numbers) y4m += y4m_frame(uint8_t(0x4F + n), uint8_t(0x6F + n), uint8_t(0x5F + n));
        return y4m;
    };
    struct Case {
        std::vector<std::string> times;
        std::string expected;
    };
    // A frame is chosen when start <= its time < start + duration. From 0.0333 for 0.0334 the end
    // is 0.0667: frame 2 at 0.0333667 is in, frame 3 at 0.0667333 is out. 0.1001 is exactly three
    // frame times, so the comparison must be exact; a small rounding error would move frame 4
    // across the edge. A duration past the end of the movie is accepted and simply stops at the
    // last frame.
    const Case cases[] = {
        {{"--start", "0.1001"}, shown({4})},  // a frame that starts exactly at --start is its first
        {{"--start", "0.1"}, shown({4})},
        {{"--start", "0:00.05"}, shown({3, 4})},
        {{"--start", "0"}, shown({1, 2, 3, 4})},
        {{"--start", "0.0333", "--duration", "0.0334"}, shown({2})},  // frame 3 starts just after 0.0667
        {{"--duration", "0.1001"}, shown({1, 2, 3})},                 // frame 4 starts at the end: not in it
        {{"--duration", "00:00:00.1002"}, shown({1, 2, 3, 4})},
        {{"--start", "0.0001", "--duration", "1:00:00"}, shown({2, 3, 4})},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"decode", dir.file("m.kvo"), "--y4m", "-", "--quiet"};
        arguments.insert(arguments.end(), c.times.begin(), c.times.end());
        auto run = run_command(built_program("kivo"), arguments);
        // times[1] is the value of the first option, which names the case in the message; every
        // entry must therefore have at least two strings.
        ASSERT_EQ(run.exit_code, 0) << c.times[1] << ": " << run.err;
        // Prints the size instead of the stream, which is binary.
        EXPECT_TRUE(run.out == c.expected) << c.times[1] << ": " << run.out.size() << " bytes";
    }

    // The same range goes to every output; the PNG names count from --start-number.
    std::filesystem::create_directory(dir.file("png"));
    // The png directory is made beforehand because an output in a missing directory is refused.
    // From 0.05 seconds on only the third and fourth frames start, and they are named 7 and 8: the
    // numbers follow --start-number, not the place in the movie.
    auto both = run_command(built_program("kivo"),
                            {"decode", dir.file("m.kvo"), "--y4m", dir.file("m.y4m"), "--png",
                             dir.file("png/f%d.png"), "--start", "0.05", "--start-number", "7", "--quiet"});
    ASSERT_EQ(both.exit_code, 0) << both.err;
    EXPECT_TRUE(read_whole_file(dir.file("m.y4m")) == shown({3, 4}));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("png"))) {
        names.push_back(entry.path().filename().string());
    }
    // A directory lists its entries in no fixed order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"f7.png", "f8.png"}));

    struct Refused {
        std::vector<std::string> times;
        std::string message;
    };
    // The last frame starts at 0.1001, so a start of 0.1002 finds nothing. The span from 0.04 to
    // 0.06 lies between the starts of frames 2 and 3, and a duration of 0 holds no time at all.
    // 1:75 fails because seconds after a colon stop below 60.
    const Refused refused[] = {
        {{"--start", "0.1002"}, "--start 0.1002 is after the last frame starts (4 frames at 30000/1001"},
        {{"--start", "0.04", "--duration", "0.02"},
         "no frame starts in the --duration 0.02 after --start 0.04"},
        {{"--duration", "0"}, "no frame starts in the --duration 0"},
        {{"--start", "1:75"}, "--start wants a time"},
        {{"--start", "-1"}, "--start wants a time"},
        {{"--duration", "1.5s"}, "--duration wants a time"},
        {{"--start", "1", "--frames", "1:2"}, "do not go with --frames"},
    };
    for (const Refused& r : refused) {
        std::vector<std::string> arguments = {"decode", dir.file("m.kvo"), "--y4m", dir.file("no.y4m"),
                                              "--quiet"};
        arguments.insert(arguments.end(), r.times.begin(), r.times.end());
        auto run = run_command(built_program("kivo"), arguments);
        EXPECT_EQ(run.exit_code, 1) << r.message;
        EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
        // The refusal must leave no output file, not even an empty one.
        EXPECT_FALSE(std::filesystem::exists(dir.file("no.y4m"))) << r.message;
    }
}

}  // namespace
}  // namespace kivo
