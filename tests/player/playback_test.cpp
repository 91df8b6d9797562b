// The built player end to end on the headless drivers: loops and lists, the summary's counts,
// the keys, focus, the end picture and its click, and the name forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "player/settings.h"
#include "player_fixture.h"
#include "support/movie_builder.h"
#include "support/run_command.h"

namespace kivo {
namespace {

using player_test::PlayerRun;
using player_test::run_player;
using player_test::summary_text;
using player_test::summary_value;
using player_test::TestMovie;
using player_test::trace_index;
using player_test::trace_lines;
using test_support::TemporaryDirectory;

const std::string kSummary = "Kivo Playback Summary: ";

TEST(Playback, SingleMovieLoopsThreeTimesThenShowsTheEndPicture) {
    TemporaryDirectory dir;
    ASSERT_TRUE(player_test::write_movie(dir.file("m.kvo"), TestMovie{.frames = 6}));
    PlayerRun run = run_player(dir.path, {"m", "/L3", "/S"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(trace_lines(run, "open ").size(), 1u);  // looped in place, not reopened
    EXPECT_EQ(summary_value(run.err, "Total frames"), 6);
    EXPECT_EQ(summary_value(run.err, "Total frames played"), 18);
    EXPECT_EQ(summary_text(run.err, "Video"), "64 x 48 at 25.0 frames/sec");
    EXPECT_EQ(summary_text(run.err, "Frame rate played"), "25.0 frames/sec");
    EXPECT_EQ(summary_text(run.err, "Blitting style"), "DIB Section");
    ASSERT_GE(trace_index(run, "end picture shown for"), 0);
    // The end picture stays up its whole time when nobody quits.
    EXPECT_GE(std::stoi(trace_lines(run, "end picture shown for ")[0].substr(22)), 2250);
    EXPECT_EQ(run.err.rfind(kSummary, 0), 0u) << "the summary is the only box";
}

TEST(Playback, ListOfTwoPlaysEachOncePerPass) {
    TemporaryDirectory dir;
    ASSERT_TRUE(player_test::write_movie(dir.file("a.kvo"), TestMovie{.frames = 4}));
    ASSERT_TRUE(
        player_test::write_movie(dir.file("b.kvo"), TestMovie{.frames = 5, .width = 32, .height = 32}));
    PlayerRun run = run_player(dir.path, {"a.kvo", ",", "b", "/L2", "/S", "/F"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(trace_lines(run, "open "),
              (std::vector<std::string>{"open a.kvo", "open b", "open a.kvo", "open b"}));
    EXPECT_EQ(trace_lines(run, "end movie "),
              (std::vector<std::string>{"end movie a.kvo frames 4", "end movie b frames 5",
                                        "end movie a.kvo frames 4", "end movie b frames 5"}));
    // The summary is the last movie's.
    EXPECT_EQ(summary_value(run.err, "Total frames played"), 5);
    EXPECT_EQ(summary_text(run.err, "Video"), "32 x 32 at 25.0 frames/sec");
}

TEST(Playback, FastSwitchPlaysAsFastAsPossibleAndSaysSo) {
    TemporaryDirectory dir;
    // 40 frames at one a second would take 40 s at the movie's rate.
    ASSERT_TRUE(player_test::write_movie(
        dir.file("slow.kvo"), TestMovie{.frames = 40, .rate_numerator = 1, .rate_denominator = 1}));
    PlayerRun run = run_player(dir.path, {"slow", "/F", "/S"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(summary_text(run.err, "Frame rate played"), "As fast as possible");
    EXPECT_EQ(summary_text(run.err, "Video"), "64 x 48 at 1.0 frames/sec");
    EXPECT_EQ(summary_value(run.err, "Total frames played"), 40);
    // At the movie's own rate it could not end in under 40 s; a loaded machine may take a while.
    EXPECT_LT(run.seconds, 40.0);
}

TEST(Playback, RateSwitchSetsThePlayedRate) {
    TemporaryDirectory dir;
    ASSERT_TRUE(player_test::write_movie(dir.file("m.kvo"), TestMovie{.frames = 3}));
    PlayerRun run = run_player(dir.path, {"m", "/F30000;1001", "/S"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(summary_text(run.err, "Frame rate played"), "29.9 frames/sec");
}

TEST(Playback, OpenFailuresShowTheErrorBoxAndEndWithOne) {
    TemporaryDirectory dir;
    ASSERT_TRUE(test_support::write_text_file(dir.file("junk.kvo"), std::string(600, 'x')));
    ASSERT_TRUE(player_test::write_movie(dir.file("good.kvo"), TestMovie{.frames = 2}));
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    std::filesystem::create_directory(dir.file("folder.kvo"));
    ASSERT_TRUE(test_support::write_text_file(dir.file("locked.kvo"), std::string(600, 'x')));
    std::filesystem::permissions(dir.file("locked.kvo"), std::filesystem::perms::none);
    // Root reads the file whatever its permissions say.
    const bool permissions_hold = !std::ifstream(dir.file("locked.kvo"));
    const Case cases[] = {
        // The library's message, then the path and the system's reason on a line of their own.
        {{"missing", "/S"}, "Kivo Error: Error opening file.\nmissing.kvo: No such file or directory\n"},
        {{"nothere.kvo|0"}, "Kivo Error: Error opening file.\nnothere.kvo: No such file or directory\n"},
        {{"folder.kvo"}, "Kivo Error: Error opening file.\nfolder.kvo: Is a directory\n"},
        {{"folder.kvo|0"}, "Kivo Error: Error opening file.\nfolder.kvo: Is a directory\n"},
        {{"locked.kvo"}, "Kivo Error: Error opening file.\nlocked.kvo: Permission denied\n"},
        {{"junk"}, ""},  // the movie core's own reason
        // The rest of the list is not tried.
        {{"missing", ",", "good"},
         "Kivo Error: Error opening file.\nmissing.kvo: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        if (c.arguments[0] == "locked.kvo" && !permissions_hold) continue;
        PlayerRun run = run_player(dir.path, c.arguments);
        EXPECT_EQ(run.exit_code, 1) << c.arguments[0];
        EXPECT_EQ(run.err.rfind("Kivo Error: ", 0), 0u) << run.err;
        if (!c.message.empty()) {
            EXPECT_EQ(run.err, c.message);
        }
        EXPECT_EQ(run.err.find("Kivo Playback Summary"), std::string::npos);
        EXPECT_EQ(trace_lines(run, "open ").size(), 1u);
    }
}

TEST(Playback, MovieInsideAnotherFileAtAnOffset) {
    TemporaryDirectory dir;
    std::vector<uint8_t> bytes(1000, 0x5A);
    std::vector<uint8_t> movie = player_test::make_movie(TestMovie{.frames = 3});
    ASSERT_FALSE(movie.empty());
    bytes.insert(bytes.end(), movie.begin(), movie.end());
    ASSERT_TRUE(test_support::write_file(dir.file("pack.bin"), bytes));
    PlayerRun good = run_player(dir.path, {"pack.bin|1000", "/S", "/F"});
    EXPECT_EQ(good.exit_code, 0) << good.err;
    EXPECT_EQ(summary_value(good.err, "Total frames played"), 3);
    PlayerRun wrong = run_player(dir.path, {"pack.bin|999"});
    EXPECT_EQ(wrong.exit_code, 1);
    EXPECT_EQ(wrong.err.rfind("Kivo Error: ", 0), 0u);
}

TEST(Playback, MovieAppendedToThePlayerItself) {
    TemporaryDirectory dir;
    const std::string copy = dir.file("player");
    std::filesystem::copy_file(test_support::built_program("ZivaRaro"), copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    const auto offset = std::filesystem::file_size(copy);
    std::vector<uint8_t> movie = player_test::make_movie(TestMovie{.frames = 4});
    {
        std::ofstream out(copy, std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));
    }
    PlayerRun run = run_player(dir.path, {":" + std::to_string(offset), "/S", "/F"}, {}, copy);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(summary_value(run.err, "Total frames played"), 4);
    PlayerRun beyond = run_player(dir.path, {":" + std::to_string(offset + movie.size() + 10)}, {}, copy);
    EXPECT_EQ(beyond.exit_code, 1);
    EXPECT_EQ(beyond.err.rfind("Kivo Error: ", 0), 0u);
}

TEST(Playback, EscapeDuringTheMovieLeadsToTheEndPicture) {
    TemporaryDirectory dir;
    ASSERT_TRUE(player_test::write_movie(dir.file("long.kvo"), TestMovie{.frames = 200}));
    PlayerRun run = run_player(dir.path, {"long", "/S"}, {"KIVO_TEST_INPUT=f3=escape"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const int quit = trace_index(run, "quit"), picture = trace_index(run, "end picture");
    ASSERT_GE(quit, 0);
    EXPECT_GT(picture, quit);
    EXPECT_LE(summary_value(run.err, "Total frames played"), 5);
    EXPECT_GE(summary_value(run.err, "Total frames played"), 3);
    EXPECT_GE(std::stoi(trace_lines(run, "end picture shown for ")[0].substr(22)), 2250);
}

TEST(Playback, EscapeDuringTheEndPictureEndsAtOnce) {
    TemporaryDirectory dir;
    ASSERT_TRUE(player_test::write_movie(dir.file("m.kvo"), TestMovie{.frames = 2}));
    PlayerRun run = run_player(dir.path, {"m"}, {"KIVO_TEST_INPUT=end+100=escape"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ASSERT_GT(trace_index(run, "quit"), trace_index(run, "end picture"));
    // Ended before its own 2250 ms: a loaded machine may be slow to take the key.
    EXPECT_LT(std::stoi(trace_lines(run, "end picture shown for ")[0].substr(22)), 2250);
}

TEST(Playback, QuitBeforeAnyFrameShowsNoSummary) {
    TemporaryDirectory dir;
    ASSERT_TRUE(player_test::write_movie(dir.file("m.kvo"), TestMovie{.frames = 50}));
    // The preview's delay is not there; the first frame is due at once, so quit from the start.
    PlayerRun run = run_player(dir.path, {"m", "/S"}, {"KIVO_TEST_INPUT=start=escape;end=escape"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    if (trace_index(run, "end movie m frames 0") >= 0) {
        EXPECT_EQ(run.err, "");
    }
}

TEST(Playback, PeriodSkipsToTheNextMovieUnlessDisabled) {
    TemporaryDirectory dir;
    ASSERT_TRUE(player_test::write_movie(dir.file("a.kvo"), TestMovie{.frames = 30}));
    ASSERT_TRUE(player_test::write_movie(dir.file("b.kvo"), TestMovie{.frames = 2}));
    PlayerRun skipped = run_player(dir.path, {"a", ",", "b"}, {"KIVO_TEST_INPUT=f2=period"});
    ASSERT_EQ(skipped.exit_code, 0) << skipped.err;
    ASSERT_EQ(trace_lines(skipped, "end movie a ").size(), 1u);
    EXPECT_LT(std::stoi(trace_lines(skipped, "end movie a ")[0].substr(19)), 10);
    EXPECT_EQ(trace_lines(skipped, "open b").size(), 1u);

    PlayerRun kept = run_player(dir.path, {"a", ",", "b", "/U2", "/F"}, {"KIVO_TEST_INPUT=f2=period"});
    ASSERT_EQ(kept.exit_code, 0) << kept.err;
    EXPECT_EQ(trace_lines(kept, "end movie a "), std::vector<std::string>{"end movie a frames 30"});
}

TEST(Playback, FocusLossPausesUnlessTheJSwitchIsGiven) {
    TemporaryDirectory dir;
    ASSERT_TRUE(player_test::write_movie(dir.file("m.kvo"), TestMovie{.frames = 10, .rate_numerator = 10}));
    PlayerRun paused =
        run_player(dir.path, {"m", "/S"}, {"KIVO_TEST_INPUT=f2=focus-lost;f2+1500=escape;end=escape"});
    ASSERT_EQ(paused.exit_code, 0) << paused.err;
    EXPECT_LE(summary_value(paused.err, "Total frames played"), 4);

    // Played to its end however slowly the machine goes: nothing but the end picture ends it.
    PlayerRun playing = run_player(dir.path, {"m", "/S", "/J"}, {"KIVO_TEST_INPUT=f2=focus-lost;end=escape"});
    ASSERT_EQ(playing.exit_code, 0) << playing.err;
    EXPECT_EQ(summary_value(playing.err, "Total frames played"), 10);
}

TEST(Playback, SpacePausesAndEnterStepsOneFrame) {
    TemporaryDirectory dir;
    ASSERT_TRUE(player_test::write_movie(dir.file("m.kvo"), TestMovie{.frames = 100}));
    PlayerRun run =
        run_player(dir.path, {"m", "/S"},
                   {"KIVO_TEST_INPUT=f3=space;f3+300=enter;f3+600=enter;f3+3000=escape;end=escape"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ASSERT_GE(trace_index(run, "paused"), 0);
    const long played = summary_value(run.err, "Total frames played");
    // Paused after about three frames, then two single steps (given time to show even on a loaded
    // machine): far from the 75 frames 3 s hold.
    EXPECT_GE(played, 5);
    EXPECT_LE(played, 8);
}

TEST(Playback, ClickOnTheEndPictureOpensTheWebSiteWithoutAShell) {
    TemporaryDirectory dir;
    ASSERT_TRUE(player_test::write_movie(dir.file("m.kvo"), TestMovie{.frames = 2}));
    // A stand-in for the desktop's opener records what it was given, one argument a line.
    const std::string opener = dir.file("xdg-open");
    ASSERT_TRUE(test_support::write_text_file(
        opener, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done >> \"$(dirname \"$0\")/opened\"\n"));
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    const std::string path =
        std::string("PATH=") + dir.path + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    const std::string script = "KIVO_TEST_INPUT=end+100=click;end+400=escape";

    // The opener runs on its own, and may write after the player has ended.
    const auto opened_text = [&] {
        std::string text;
        for (int i = 0; i < 600 && (text = test_support::read_whole_file(dir.file("opened"))).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return text;
    };
    PlayerRun run = run_player(dir.path, {"m"}, {path, script});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(opened_text(), "https://kivo.example?from=kivoplay&ver=1.9e\n");

    // The address is a setting of the profile; quotes and blanks reach the opener untouched.
    std::filesystem::create_directories(dir.file("kivo"));
    ASSERT_TRUE(test_support::write_text_file(
        dir.file("kivo/profile.ini"), "[Zelto Video Tools]\nWebSite=https://example.org/a b;'$(x)'\n"));
    std::filesystem::remove(dir.file("opened"));
    run = run_player(dir.path, {"m"}, {path, script});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(opened_text(), "https://example.org/a b;'$(x)'?from=kivoplay&ver=1.9e\n");

    // A click during the movie opens nothing.
    std::filesystem::remove(dir.file("opened"));
    ASSERT_TRUE(player_test::write_movie(dir.file("long.kvo"), TestMovie{.frames = 40}));
    run = run_player(dir.path, {"long", "/F"}, {path, "KIVO_TEST_INPUT=f2=click;end=escape"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("opened")));
}

TEST(Playback, EndPictureKeepsAnsweringWhileTheOpenerRuns) {
    TemporaryDirectory dir;
    ASSERT_TRUE(player_test::write_movie(dir.file("m.kvo"), TestMovie{.frames = 2}));
    // An opener that says it started and then does not return until the test lets it (a minute at
    // most): the Escape after the click must still end the player.
    const std::string opener = dir.file("xdg-open");
    ASSERT_TRUE(test_support::write_text_file(
        opener,
        "#!/bin/sh\nexec >/dev/null 2>&1 </dev/null\nd=$(dirname \"$0\")\ntouch \"$d/opened\"\n"
        "i=0; while [ ! -e \"$d/release\" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n"));
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    const std::string path =
        std::string("PATH=") + dir.path + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    PlayerRun run = run_player(
        dir.path, {"m"}, {path, "KIVO_TEST_INPUT=end+100=click;file:" + dir.file("opened") + "=escape"});
    const bool opener_still_running = !std::filesystem::exists(dir.file("release"));
    ASSERT_TRUE(test_support::write_text_file(dir.file("release"), ""));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(opener_still_running);
    EXPECT_GE(trace_index(run, "open web page"), 0);
    EXPECT_GE(trace_index(run, "quit"), 0);
}

TEST(Playback, ResizedWindowFitsThePictureBelowTheStatisticsLine) {
    TemporaryDirectory dir;
    ASSERT_TRUE(player_test::write_movie(dir.file("m.kvo"), TestMovie{.frames = 20}));
    // The size message comes before the q that follows it in the same step.
    PlayerRun run = run_player(dir.path, {"m", "/Q"}, {"KIVO_TEST_INPUT=f1=space;f1=resize:400:300;f1=q"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<std::string> lines = trace_lines(run, "picture ");
    ASSERT_FALSE(lines.empty());
    int w = 0, h = 0, x = 0, y = 0, cw = 0, ch = 0;
    ASSERT_EQ(std::sscanf(lines.back().c_str(), "picture %dx%d at %d,%d in %dx%d", &w, &h, &x, &y, &cw, &ch),
              6)
        << lines.back();
    EXPECT_EQ(cw, 400);
    EXPECT_EQ(ch, 300);
    // 4:3 under the line: as high as the rest of the window, centred across it.
    EXPECT_GT(y, 0) << "the line keeps its band at the top";
    EXPECT_EQ(y + h, 300);
    EXPECT_EQ(w, h * 64 / 48);
    EXPECT_EQ(x, (400 - w) / 2);
}

TEST(Playback, TitleShowsTheWholeFileNamePositionAndPause) {
    TemporaryDirectory dir;
    ASSERT_TRUE(player_test::write_movie(dir.file("rec 12:30.kvo"), TestMovie{.frames = 90}));
    PlayerRun run =
        run_player(dir.path, {dir.file("rec 12:30.kvo")}, {"KIVO_TEST_INPUT=f2=space;f2+50=escape"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<std::string> titles = trace_lines(run, "title ");
    ASSERT_FALSE(titles.empty()) << run.err;
    EXPECT_EQ(titles.front(), "title rec 12:30.kvo \u2014 0:00 / 0:03");
    EXPECT_EQ(titles.back(), "title rec 12:30.kvo \u2014 0:00 / 0:03 \u2014 paused");
}

// The left channel of 16-bit stereo samples from byte skip on.
std::vector<int> left_channel(const std::string& bytes, size_t skip) {
    std::vector<int> out;
    for (size_t i = skip; i + 4 <= bytes.size(); i += 4)
        out.push_back(
            static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
    return out;
}

// Where in reference the stretch of captured from its first sound on fits best, in seconds.
double best_match_seconds(const std::vector<int>& reference, const std::vector<int>& captured) {
    size_t first = 0;
    while (first < captured.size() && std::abs(captured[first]) < 200) ++first;
    const size_t length = 22050 / 4, step = 4;
    if (first + length > captured.size() || reference.size() < length) return -1;
    double best = -1e300;
    size_t at = 0;
    for (size_t offset = 0; offset + length <= reference.size(); offset += step) {
        double sum = 0;
        for (size_t k = 0; k < length; k += step) sum += double(reference[offset + k]) * captured[first + k];
        if (sum > best) {
            best = sum;
            at = offset;
        }
    }
    return double(at) / 22050;
}

TEST(Playback, StartPutsTheSoundWherePlaybackFromTheStartHasIt) {
    TemporaryDirectory dir;
    ASSERT_TRUE(
        player_test::write_movie(dir.file("s.kvo"), TestMovie{.frames = 150, .sound = true, .sweep = true}));
    auto decoded = test_support::run_command(test_support::built_program("kivo"),
                                             {"decode", dir.file("s.kvo"), "--wav", dir.file("ref.wav")});
    ASSERT_EQ(decoded.exit_code, 0) << decoded.err;
    const std::vector<int> reference = left_channel(test_support::read_whole_file(dir.file("ref.wav")), 44);
    for (const char* system : {"", "/Z"}) {
        SCOPED_TRACE(*system ? system : "looping buffer");
        const std::string raw = dir.file("out.raw");
        std::filesystem::remove(raw);
        // Frame 106, five frames after its key frame.
        std::vector<std::string> arguments = {"--start=4.2", "s"};
        if (*system) arguments.push_back(system);
        PlayerRun run = run_player(dir.path, arguments, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        ASSERT_GE(trace_index(run, "seek 106"), 0);
        // While frame 106 (4.2 s) shows, the outputs start with the sound the start-up lead keeps
        // ahead of the picture: from 18 frames (0.72 s) before it. The device's own start and the
        // sound decoder's first block after the jump take a little more.
        const double at = best_match_seconds(reference, left_channel(test_support::read_whole_file(raw), 0));
        EXPECT_NEAR(at, 4.2 - 0.72, 0.1);
    }
}

TEST(Playback, VolumeKeysWheelAndStartLevelScaleTheSound) {
    TemporaryDirectory dir;
    ASSERT_TRUE(
        player_test::write_movie(dir.file("s.kvo"), TestMovie{.frames = 50, .sound = true, .sweep = true}));
    // The loudest sample a run captured: the tone keeps one amplitude, so this is the gain.
    const auto loudest = [&](const std::vector<std::string>& arguments, const std::string& input) {
        const std::string raw = dir.file("out.raw");
        std::filesystem::remove(raw);
        PlayerRun run = run_player(dir.path, arguments,
                                   {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw,
                                    "KIVO_TEST_INPUT=" + input + (input.empty() ? "" : ";") + "f40=q"});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        int peak = 0;
        for (int v : left_channel(test_support::read_whole_file(raw), 0)) peak = std::max(peak, std::abs(v));
        return peak;
    };
    const struct {
        std::vector<std::string> arguments;
        std::string input;
        double gain;
    } cases[] = {
        {{"--volume=50", "s"}, "", 0.5},           {{"s"}, "start=9;start=9", 0.631},  // 4 dB down
        {{"s"}, "start=9;start=9;start=0", 0.794},                                     // and 2 dB up
        {{"s"}, "start=wheel-down", 0.794},        {{"s"}, "start=m", 0.0},
        {{"s"}, "start=9;start=m;start=m", 0.794},  // mute and back keeps the level
        {{"s", "/Z"}, "start=9;start=9", 0.631},   {{"s", "/Z"}, "start=m", 0.0},
    };
    const int full = loudest({"s"}, ""), full_queued = loudest({"s", "/Z"}, "");
    ASSERT_GT(full, 5000);
    ASSERT_GT(full_queued, 5000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + (c.arguments.size() > 1 ? c.arguments[1] : "") + " " + c.input);
        const int reference = c.arguments.back() == "/Z" ? full_queued : full;
        EXPECT_NEAR(loudest(c.arguments, c.input) / double(reference), c.gain, 0.04);
    }
}

TEST(Playback, SoundPlaysThroughEitherSystemOnTheDiskDriver) {
    TemporaryDirectory dir;
    // Two seconds of sound: the disk driver falls behind the clock on a loaded machine, and a short
    // movie could end while the device is still writing its leading silence.
    ASSERT_TRUE(player_test::write_movie(dir.file("s.kvo"), TestMovie{.frames = 50, .sound = true}));
    for (const char* system : {"", "/Z"}) {
        const std::string wav = dir.file("out.raw");
        std::filesystem::remove(wav);
        std::vector<std::string> arguments = {"s", "/S"};
        if (*system) arguments.push_back(system);
        PlayerRun run = run_player(dir.path, arguments, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + wav});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(summary_value(run.err, "Total frames played"), 50) << system;
        ASSERT_TRUE(std::filesystem::exists(wav)) << system;
        // Something other than silence reached the device.
        std::string samples = test_support::read_whole_file(wav);
        EXPECT_NE(samples.find_first_not_of(std::string(1, '\0')), std::string::npos) << system;
    }
}

}  // namespace
}  // namespace kivo
