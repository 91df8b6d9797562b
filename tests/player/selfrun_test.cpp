// Self-running copies made by `kivo selfrun`, and the player as a screen saver.
#include <gtest/gtest.h>

#include <filesystem>

#include "player_fixture.h"
#include "support/run_command.h"

namespace kivo {
namespace {

using player_test::PlayerRun;
using player_test::run_player;
using player_test::summary_value;
using player_test::TestMovie;
using player_test::trace_index;
using player_test::trace_lines;
using test_support::built_program;
using test_support::run_command;
using test_support::TemporaryDirectory;

// Runs the tool under a 60 s limit. timeout hands back the tool's own exit code, so callers can
// tell success (0) from a refusal (1); a hang shows as 124.
test_support::CommandResult selfrun(const std::vector<std::string>& arguments) {
    std::vector<std::string> words = {"60", built_program("kivo"), "selfrun"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return run_command("timeout", words);
}

// Checks the copy twice: first its bytes against the player and movie it was made from, then its
// behaviour when run with no arguments and with one added.
TEST(Selfrun, CopyPlaysItsOwnMovieWithoutArguments) {
    TemporaryDirectory dir;
    ASSERT_TRUE(player_test::write_movie(dir.file("m.kvo"), TestMovie{.frames = 5}));
    const std::string out = dir.file("show");
    auto made = selfrun({built_program("ZivaRaro"), dir.file("m.kvo"), "-o", out, "--switches", "/S /F /L2"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    // Once the copy is made, no .partial file may remain beside it.
    EXPECT_FALSE(std::filesystem::exists(out + ".partial"));
    const auto perms = std::filesystem::status(out).permissions();
    EXPECT_NE(perms & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
    // The movie sits right after the player; the line points there.
    const std::string image = test_support::read_whole_file(out);
    const std::string player = test_support::read_whole_file(built_program("ZivaRaro"));
    // The stored line holds the movie's offset, which equals the player's size, then the switches,
    // and ends with '~'.
    const std::string line = ":" + std::to_string(player.size()) + " /S /F /L2~";
    EXPECT_NE(image.find(line), std::string::npos);
    // Comparing the whole tail shows that the movie begins exactly at the player's old end, with
    // nothing between them and nothing after it. It also means storing the line did not change the
    // player's length.
    EXPECT_EQ(image.substr(player.size()), test_support::read_whole_file(dir.file("m.kvo")));

    PlayerRun run = run_player(dir.path, {}, {}, out);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // No argument was given, so this name can only come from the stored line: a colon and an
    // offset into the running program itself.
    EXPECT_EQ(trace_lines(run, "open "), std::vector<std::string>{"open :" + std::to_string(player.size())});
    // Five frames played twice under the stored /L2.
    EXPECT_EQ(summary_value(run.err, "Total frames played"), 10);

    // Arguments add to the stored line; /-S cancels the stored summary.
    run = run_player(dir.path, {"/-S"}, {}, out);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Messages go to stderr in these runs, so an empty stderr means that no summary and no error
    // was shown.
    EXPECT_EQ(run.err, "");
}

TEST(Selfrun, RefusalsLeaveNoOutput) {
    TemporaryDirectory dir;
    ASSERT_TRUE(player_test::write_movie(dir.file("m.kvo"), TestMovie{.frames = 2}));
    ASSERT_TRUE(test_support::write_text_file(dir.file("junk.kvo"), std::string(300, 'j')));
    // Makes a valid copy to serve as the player in the first case, where its command line is
    // already taken.
    ASSERT_EQ(selfrun({built_program("ZivaRaro"), dir.file("m.kvo"), "-o", dir.file("first")}).exit_code, 0);
    // Each reason is a piece of the expected error text, not the whole of it. The 520 characters
    // of switches are there to exceed the limit of 510.
    const struct {
        std::vector<std::string> arguments;
        const char* reason;
    } cases[] = {
        // A self-running copy has no free command line left.
        {{dir.file("first"), dir.file("m.kvo"), "-o", dir.file("out")}, "no embedded command line"},
        {{built_program("kivo"), dir.file("m.kvo"), "-o", dir.file("out")}, "no embedded command line"},
        {{built_program("ZivaRaro"), dir.file("junk.kvo"), "-o", dir.file("out")},
         "not a playable Kivo movie"},
        {{built_program("ZivaRaro"), dir.file("missing.kvo"), "-o", dir.file("out")},
         "missing.kvo: No such file or directory"},
        {{built_program("ZivaRaro"), dir.file("m.kvo"), "-o", dir.file("out"), "--switches", "/L~"}, "'~'"},
        {{built_program("ZivaRaro"), dir.file("m.kvo"), "-o", dir.file("out"), "--switches",
          std::string(520, 'x')},
         "510 characters"},
        {{built_program("ZivaRaro"), dir.file("m.kvo"), "-o", dir.file("no/such/dir/out")}, "cannot create"},
    };
    for (const auto& c : cases) {
        auto r = selfrun(c.arguments);
        EXPECT_EQ(r.exit_code, 1) << c.reason;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        // The cases share one output name, so a file left by one of them would also fail those
        // after it.
        EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.partial")));
    }
}

// Gives each test its own copy named film.scr with a four-frame movie and no switches added. If
// the copy can't be made, the assertions in SetUp keep the test body from running.
class ScreenSaverMode : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(player_test::write_movie(dir.file("m.kvo"), TestMovie{.frames = 4}));
        auto made = selfrun({built_program("ZivaRaro"), dir.file("m.kvo"), "-o", saver});
        ASSERT_EQ(made.exit_code, 0) << made.err;
    }
    TemporaryDirectory dir;
    // Must stay declared after dir: members are initialised in order of declaration, and this one
    // calls dir.file.
    const std::string saver = dir.file("film.scr");
};

TEST_F(ScreenSaverMode, ConfigureShowsItsMessageAndOtherArgumentsAreIgnoredOrEndAtOnce) {
    PlayerRun run = run_player(dir.path, {"/c"}, {}, saver);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "Kivo Video Player: There are no settings for this screensaver.\n");
    // The request is also taken with a dash, a capital letter and a number after a colon, and
    // gives the same message.
    run = run_player(dir.path, {"-C:1234"}, {}, saver);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "Kivo Video Player: There are no settings for this screensaver.\n");
    // A preview without a window number has nothing to do.
    run = run_player(dir.path, {"/p"}, {}, saver);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    // Without a trace line for opening, no movie was touched.
    EXPECT_EQ(trace_index(run, "open"), -1);
}

// The script visits x = 10, 11, 12, 13 and 14, repeating 11 and 13, so five moves count by f6+120.
// The move to 15 at f6+600 is the sixth.
TEST_F(ScreenSaverMode, RunsUntilTheSixthMouseMoveAndIgnoresItsControls) {
    // Five counted moves and two at a position already seen do not end it.
    const std::string script =
        "KIVO_TEST_INPUT=f6=move:10:10;f6+20=move:11:10;f6+40=move:11:10;f6+60=move:12:10;f6+80=move:13:10;"
        "f6+100=move:13:10;f6+120=move:14:10;f6+600=move:15:10";
    PlayerRun run = run_player(dir.path, {"/s"}, {script}, saver);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const int quit = trace_index(run, "quit");
    ASSERT_GE(quit, 0);
    // The quit must be the very next trace line after that last move; an earlier end would put it
    // before.
    EXPECT_EQ(quit, trace_index(run, "input f6+600=move:15:10") + 1)
        << "ended by the sixth counted move only";
    EXPECT_EQ(trace_lines(run, "open ").size(), 1u);
    // The movie of four frames looped: played well past its end before the sixth move.
    ASSERT_EQ(trace_lines(run, "end movie ").size(), 1u);
    // The frame count is the number after the line's last blank. More than 6 from a movie of four
    // frames is possible only if it started over.
    EXPECT_GT(
        std::stoi(trace_lines(run, "end movie ")[0].substr(trace_lines(run, "end movie ")[0].rfind(' ') + 1)),
        6);
    // The screen saver's end picture is not waited for (its own time is 2250 ms).
    EXPECT_LT(std::stoi(trace_lines(run, "end picture shown for ")[0].substr(22)), 2250);
}

TEST_F(ScreenSaverMode, AnyKeyOrClickEndsItWithOrWithoutTheRunArgument) {
    for (const char* argument : {"/s", ""}) {
        for (const char* input : {"key", "click", "escape"}) {
            std::vector<std::string> arguments;
            // The empty case passes no argument at all, not an empty one.
            if (*argument) arguments.push_back(argument);
            PlayerRun run =
                run_player(dir.path, arguments, {std::string("KIVO_TEST_INPUT=f3=") + input}, saver);
            EXPECT_EQ(run.exit_code, 0) << argument << " " << input << run.err;
            // The exit code alone would not show that the input ended the run, since a run that
            // ends by itself also gives 0; the quit line does.
            EXPECT_GE(trace_index(run, "quit"), 0) << argument << " " << input;
        }
    }
}

}  // namespace
}  // namespace kivo
