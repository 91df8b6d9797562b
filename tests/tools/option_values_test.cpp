// The forms the tool's frame rates, bit rates and times are written in, and frame times.
#include <gtest/gtest.h>

#include <string>

#include "support/run_command.h"
#include "tools/option_values.h"

namespace kivo::tools {
namespace {

// The result must be a fraction in lowest terms. A decimal is taken as written, so 12.5 is 125/10
// and becomes 25/2, but the NTSC spellings are exceptions: 29.97 gives 30000/1001 and not
// 2997/100.
TEST(FrameRate, DecimalsAreExactAndTheNtscRatesAreThousandOverThousandAndOne) {
    struct Case {
        const char* text;
        uint32_t num, den;
    };
    // The value decides and not the spelling, so 29.970 is treated like 29.97. A near miss gets no
    // such treatment: 23.98 is 2398/100, reduced to 1199/50. The last entry is the largest
    // numerator a uint32_t holds.
    const Case cases[] = {
        {"25", 25, 1},
        {"29.97", 30000, 1001},
        {"29.970", 30000, 1001},
        {"23.976", 24000, 1001},
        {"59.94", 60000, 1001},
        {"12.5", 25, 2},
        {"23.98", 1199, 50},
        {"0.5", 1, 2},
        {"30000/1001", 30000, 1001},
        {"30000:1001", 30000, 1001},
        {"50/2", 25, 1},
        {"4294967295", 4294967295u, 1},
    };
    // Both outputs start at 0, which no accepted rate contains, so a parser that returned true
    // without setting them would be caught.
    for (const Case& c : cases) {
        uint32_t num = 0, den = 0;
        ASSERT_TRUE(parse_frame_rate(c.text, num, den)) << c.text;
        EXPECT_EQ(num, c.num) << c.text;
        EXPECT_EQ(den, c.den) << c.text;
    }
}

// Zero is refused on either side of the fraction, and so are signs, spaces, units, exponents and a
// decimal inside a fraction. 4294967296 is one more than a uint32_t can hold and must be refused,
// not wrapped to 0.
TEST(FrameRate, ZeroGarbageAndOverflowAreRefused) {
    for (const char* text : {"", "0", "0.0", "0/1", "25/0", "-25", "abc", "25fps", "1.2.3", "25/", "/25", ".",
                             "25/1/1", "2.5/1", "4294967296", "99999999999999999999999", "1e3", " 25"}) {
        // The 7 is a marker: a refused text must leave the caller's numerator as it was.
        uint32_t num = 7, den = 7;
        EXPECT_FALSE(parse_frame_rate(text, num, den)) << text;
        EXPECT_EQ(num, 7u) << text;
    }
}

// The suffixes are decimal, k for 1000 and M for 1000000, and k may be written in either case. A
// fraction is scaled before it has to be whole, so 0.5k is 500.
TEST(BitRate, SuffixesScaleBitsPerSecond) {
    struct Case {
        const char* text;
        uint64_t bits;
    };
    const Case cases[] = {{"1500000", 1500000}, {"1500k", 1500000}, {"1500K", 1500000},
                          {"1.5M", 1500000},    {"0.5k", 500},      {"64k", 64000}};
    for (const Case& c : cases) {
        uint64_t bits = 0;
        ASSERT_TRUE(parse_bit_rate(c.text, bits)) << c.text;
        EXPECT_EQ(bits, c.bits) << c.text;
    }
    // 0.0001k would be a tenth of a bit per second, so it is refused along with the plain zeros. G
    // is not a known suffix, and a comma is not a decimal point.
    for (const char* text : {"", "0", "0k", "k", "M", "1.5G", "-1k", "1,5M", "fast", "0.0001k"}) {
        uint64_t bits = 9;
        EXPECT_FALSE(parse_bit_rate(text, bits)) << text;
        EXPECT_EQ(bits, 9u) << text;
    }
}

// A time is plain seconds, minutes:seconds or hours:minutes:seconds, with an optional fraction on
// the seconds. 1:02:03.456 is 3600 + 120 + 3 = 3723 s and 456000000 ns. Integer fields keep a
// single nanosecond exact even beside a large count of seconds.
TEST(Time, SecondsAndClockReadingsAreExact) {
    struct Case {
        const char* text;
        uint64_t seconds;
        uint32_t nanoseconds;
    };
    const Case cases[] = {
        {"0", 0, 0},
        {"1.5", 1, 500000000},
        {"90", 90, 0},
        {".25", 0, 250000000},
        {"2.", 2, 0},
        {"0.000000001", 0, 1},
        {"1.999999999", 1, 999999999},
        {"01:02", 62, 0},
        {"75:30.5", 75 * 60 + 30, 500000000},  // minutes run on without hours
        {"00:00:00.040", 0, 40000000},
        {"1:02:03.456", 3723, 456000000},
        {"100:59:59.999", 100 * 3600 + 59 * 60 + 59, 999000000},
        {"18446744073709551615", UINT64_MAX, 0},
    };
    for (const Case& c : cases) {
        // Starting from 7 in both fields shows that a parsed time sets each of them, zeros
        // included.
        TimeValue t{7, 7};
        ASSERT_TRUE(parse_time(c.text, t)) << c.text;
        EXPECT_EQ(t.seconds, c.seconds) << c.text;
        EXPECT_EQ(t.nanoseconds, c.nanoseconds) << c.text;
    }
    // A field that follows a colon stays below 60, so 1:60 and 1:60:00 are refused, although the
    // leading field may run on. A tenth decimal is refused, not rounded. The last two texts
    // overflow 64 bits: 5124095576030431 hours leave room for just 15 more seconds, so one hour
    // more cannot fit.
    for (const char* text : {"",
                             ".",
                             ":",
                             "1:",
                             ":30",
                             "-1",
                             "+1",
                             "1.5s",
                             "abc",
                             "1:60",
                             "1:00:60",
                             "1:60:00",
                             "1:2:3:4",
                             "1.0000000001",
                             "1e3",
                             " 1",
                             "1,5",
                             "1.2.3",
                             "1:2.5:3",
                             "18446744073709551616",
                             "5124095576030432:00:00"}) {
        TimeValue t{7, 7};
        EXPECT_FALSE(parse_time(text, t)) << text;
        EXPECT_EQ(t.seconds, 7u) << text;
    }
}

// The count is time times rate, rounded up, because frame n starts at n * den / num seconds. At
// 30000/1001 a time of 1.001 s is exactly 30 frames, and one nanosecond more makes it 31.
TEST(Time, FramesStartingBeforeATimeAreCountedExactly) {
    struct Case {
        TimeValue time;
        uint32_t num, den;
        uint64_t frames;
    };
    // The large cases need more than 64 bits on the way, and 4294967295 squared is an odd number
    // too long for a double, so floating point would miss it. Counts that do not fit stop at
    // UINT64_MAX, which is also the answer for a rate of 0.
    const Case cases[] = {
        {{0, 0}, 25, 1, 0},
        {{0, 1}, 25, 1, 1},   // frame 0 starts at 0, before any later time
        {{1, 0}, 25, 1, 25},  // frame 25 starts exactly at 1 s: not before it
        {{1, 1}, 25, 1, 26},
        {{0, 40000000}, 25, 1, 1},
        {{1, 1000000}, 30000, 1001, 30},  // 1.001 s is exactly frame 30's start
        {{1, 1000001}, 30000, 1001, 31},
        {{1, 999999}, 30000, 1001, 30},
        {{3600, 0}, 30000, 1001, 107893},  // 107892.1...
        {{1, 0}, 1, 4294967295u, 1},       // one frame in 136 years
        {{4294967295u, 0}, 1, 4294967295u, 1},
        {{4294967295u, 1}, 1, 4294967295u, 2},
        {{4294967295u, 0}, 4294967295u, 1, 4294967295ull * 4294967295ull},
        {{UINT64_MAX, 999999999}, 4294967295u, 1, UINT64_MAX},  // saturates
        {{UINT64_MAX, 999999999}, 4294967295u, 4294967294u, UINT64_MAX},
        {{5, 0}, 0, 1, UINT64_MAX},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frames_starting_before(c.time, c.num, c.den), c.frames)
            << c.time.seconds << "." << c.time.nanoseconds << " at " << c.num << "/" << c.den;
    }
}

// The nanoseconds add up to 1100000000, so one second is carried: 1 + 2 + 1 = 4 s and 100000000 ns
// remain.
TEST(Time, SumsCarryAndSaturate) {
    const TimeValue a = time_sum({1, 600000000}, {2, 500000000});
    EXPECT_EQ(a.seconds, 4u);
    EXPECT_EQ(a.nanoseconds, 100000000u);
    // Here the carry itself would push the seconds past UINT64_MAX. The sum must stop at the
    // largest time, 999999999 ns included, because wrapping round would turn a very late time into
    // one near 0.
    const TimeValue b = time_sum({UINT64_MAX, 500000000}, {0, 500000000});
    EXPECT_EQ(b.seconds, UINT64_MAX);
    EXPECT_EQ(b.nanoseconds, 999999999u);
}

}  // namespace
}  // namespace kivo::tools

namespace kivo {
namespace {

// The tool's own conventions: a version, help as a command, usage errors exit 1.
TEST(KivoTool, VersionHelpAndUsageErrors) {
    const std::string kivo = test_support::built_program("kivo");
    const auto version = test_support::run_command(kivo, {"--version"});
    EXPECT_EQ(version.exit_code, 0) << version.err;
    // Searching backwards from position 0 can match just at the start, so this asks whether the
    // output begins with "kivo " and leaves the version open.
    EXPECT_EQ(version.out.rfind("kivo ", 0), 0u) << version.out;

    const auto help = test_support::run_command(kivo, {"help"});
    EXPECT_EQ(help.exit_code, 0) << help.err;
    for (const char* command : {"info", "decode", "encode", "selfrun", "bench"}) {
        EXPECT_NE(help.out.find(command), std::string::npos) << command;
    }
    const auto encode_help = test_support::run_command(kivo, {"help", "encode"});
    EXPECT_EQ(encode_help.exit_code, 0) << encode_help.err;
    EXPECT_NE(encode_help.out.find("--preset"), std::string::npos) << encode_help.out;

    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    // Mistakes made before a command is known are reported as "kivo:", later ones under the
    // command's name, as in "kivo info:". The test does not create in.y4m or a.kvo, so these
    // messages have to come from the arguments alone.
    const std::vector<Case> cases = {
        {{}, "kivo: a command is required"},
        {{"help", "nonsense"}, "no command named nonsense"},
        {{"frobnicate"}, "kivo: no command named frobnicate"},
        {{"info"}, "kivo info: MOVIE is required"},
        {{"encode", "in.y4m"}, "kivo encode: --output is required"},
        {{"decode", "a.kvo", "--no-such-flag"},
         "kivo decode: The following argument was not expected: --no-such-flag"},
        {{"--no-such-flag"}, "--no-such-flag"},
    };
    for (const Case& c : cases) {
        const auto r = test_support::run_command(kivo, c.arguments);
        EXPECT_EQ(r.exit_code, 1) << c.message << ": " << r.err;
        // The message is searched for within stderr, so further usage text around it is allowed.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << ": " << r.err;
    }
}

// Whichever command reads it, a file that is no movie is named once, before the library's reason.
TEST(KivoTool, EveryCommandNamesTheMovieItCannotReadOnce) {
    test_support::TemporaryDirectory dir;
    const std::string path = dir.file("picture.y4m");
    // The file exists and can be read, but it begins like a Y4M video, so the refusal must come
    // from its contents and not from opening it.
    ASSERT_TRUE(test_support::write_text_file(path, "YUV4MPEG2 W16 H16 F25:1 C420jpeg\n"));
    // Stderr is compared whole for each of these, so a path printed twice, or a complaint about an
    // output file, would fail the test.
    const std::vector<std::vector<std::string>> commands = {
        {"info", path},
        {"info", path, "--json"},
        {"decode", path, "--y4m", dir.file("out.y4m")},
        {"decode", path, "--wav", dir.file("out.wav")},
        {"bench", path, "--quiet"},
        {"thumbnail", path, dir.file("out.png")},
    };
    for (const auto& command : commands) {
        const auto r = test_support::run_command(test_support::built_program("kivo"), command);
        EXPECT_EQ(r.exit_code, 1) << command[0];
        EXPECT_EQ(r.err, "kivo: " + path + ": Not a Kivo file.\n") << command[0] << " " << command[2];
    }
}

}  // namespace
}  // namespace kivo

namespace kivo {
namespace {

// The completion and the man pages come from the definitions the tool parses with and the help
// texts the programs print.
TEST(KivoDocs, CompletionAndManPagesFollowTheDefinitions) {
    test_support::TemporaryDirectory dir;
    const std::string kivo = test_support::built_program("kivo");
    // The player's page is made from its help text, so that text is captured first and handed to
    // generate-docs as a file. The command then writes the completion and both pages into the
    // directory.
    const auto help = test_support::run_command(test_support::built_program("ZivaRaro"), {"--help"});
    ASSERT_EQ(help.exit_code, 0) << help.err;
    ASSERT_TRUE(test_support::write_text_file(dir.file("ZivaRaro.help"), help.out));
    const auto r = test_support::run_command(
        kivo, {"generate-docs", dir.path, "--player-help", dir.file("ZivaRaro.help")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string completion = test_support::read_whole_file(dir.file("kivo.bash"));
    const std::string page = test_support::read_whole_file(dir.file("kivo.1"));
    const std::string player_page = test_support::read_whole_file(dir.file("ZivaRaro.1"));

    // With -n bash parses the script without running it, so a quoting mistake in the generated
    // completion shows up here.
    const auto syntax = test_support::run_command("/bin/bash", {"-n", dir.file("kivo.bash")});
    EXPECT_EQ(syntax.exit_code, 0) << syntax.err;
    // Each command's help, as the tool prints it, lies in the page (with roff's escaped hyphens).
    for (const char* command : {"info", "decode", "encode", "selfrun", "bench"}) {
        // The completion holds one case branch per command with its words on the same line, so the
        // closing parenthesis and the opening quote tie the match to that branch.
        EXPECT_NE(completion.find(std::string(command) + ") words=\""), std::string::npos) << command;
        EXPECT_NE(page.find(std::string(".SS ") + command + "\n"), std::string::npos) << command;
        const std::string command_help = test_support::run_command(kivo, {"help", command}).out;
        // The usage line runs from "Usage:" to the end of that line. If the help had no such text,
        // substr would throw and the test would fail.
        const std::string usage = command_help.substr(
            command_help.find("Usage:"),
            command_help.find('\n', command_help.find("Usage:")) - command_help.find("Usage:"));
        std::string escaped;
        // The page writes each hyphen as \-, so --preset stands there as \-\-preset, and the usage
        // line must be changed the same way before it can be found.
        for (char c : usage) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(page.find(escaped), std::string::npos) << usage;
    }
    const size_t encode_line = completion.find("encode) words=\"");
    // The position is checked before use, because substr throws when it starts at npos.
    ASSERT_NE(encode_line, std::string::npos);
    // Cutting out this one line makes sure the options below belong to encode and are not found in
    // another command's branch.
    const std::string encode_words =
        completion.substr(encode_line, completion.find('\n', encode_line) - encode_line);
    for (const char* option : {"--preset", "--threads", "--shortest", "--bitrate", "--rate"}) {
        EXPECT_NE(encode_words.find(option), std::string::npos) << option;
    }
    // generate-docs is a working command that must stay out of what users are shown. In the page
    // it would appear with an escaped hyphen, so the next search uses that spelling; the plain one
    // could miss it.
    EXPECT_EQ(completion.find("generate-docs"), std::string::npos);
    EXPECT_EQ(page.find("generate\\-docs"), std::string::npos);
    EXPECT_NE(player_page.find(".TH ZIVARARO 1"), std::string::npos);
    EXPECT_NE(player_page.find("/L"), std::string::npos);
    // The player's page is its help text as the player prints it.
    std::string first_line;
    // One line of the captured help, escaped as the page escapes it, shows that the page was
    // filled from that text. If the help had no newline, the whole of it would be compared.
    for (char c : help.out.substr(0, help.out.find('\n')))
        first_line += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(player_page.find(first_line), std::string::npos) << first_line;
}

}  // namespace
}  // namespace kivo
