// The built player, run as a user would run it.
#include <gtest/gtest.h>

#include <string>

#include "data/embedded_command_line.h"
#include "player/settings.h"
#include "support/run_command.h"

namespace kivo {
namespace {

using test_support::built_program;
using test_support::run_command;

const std::vector<std::string> kStderrMessages = {"KIVO_MESSAGES=stderr"};

TEST(ZivaRaro, UnrecognisedSwitchShowsTheHelpBox) {
    auto r = run_command(built_program("ZivaRaro"), {"/P5", "movie"}, kStderrMessages);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, std::string(HELP_BOX_TITLE) + ": " + help_text());
    EXPECT_EQ(r.out, "");
}

TEST(ZivaRaro, EmptyListOrLeftoverSlashShowsTheHelpBox) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"/L3"}, {"movie", "/L3", "/L4"}}) {
        auto r = run_command(built_program("ZivaRaro"), args, kStderrMessages);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, std::string(HELP_BOX_TITLE) + ": " + help_text());
    }
}

TEST(ZivaRaro, NegatedSwitchLeavesNothingBehind) {
    // Past the switches to the open: the movie is missing, but no help box comes first.
    auto r = run_command(built_program("ZivaRaro"), {"/L3", "movie", "/-L"}, kStderrMessages);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.find(HELP_BOX_TITLE), std::string::npos);
    EXPECT_EQ(r.err, "Kivo Error: Error opening file.\nmovie.kvo: No such file or directory\n");
}

TEST(ZivaRaro, ExecutableHoldsTheEmbeddedLineInOneRun) {
    std::string image = test_support::read_whole_file(built_program("ZivaRaro"));
    ASSERT_FALSE(image.empty());
    std::string filler(data::EMBEDDED_COMMAND_LINE_SIZE, data::EMBEDDED_FILLER);
    size_t at = image.find(filler);
    ASSERT_NE(at, std::string::npos);
    // The run is exactly 512 long: the bytes around it are not filler.
    EXPECT_EQ(image.find(filler, at + 1), std::string::npos);
}

TEST(EmbeddedCommandLine, ReadsTheFillerInThisProgram) {
    char line[data::EMBEDDED_COMMAND_LINE_SIZE];
    data::read_embedded_command_line(line, sizeof line);
    EXPECT_EQ(std::string(line, sizeof line), std::string(sizeof line, '~'));
}

}  // namespace
}  // namespace kivo
