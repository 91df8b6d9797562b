// The built player, run as a user would run it.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "data/embedded_command_line.h"
#include "player/options.h"
#include "player/settings.h"
#include "support/run_command.h"

namespace kivo {
namespace {

using test_support::built_program;
using test_support::run_command;

// Every run below passes this setting, and the expectations then read the help box and the error
// messages from r.err.
const std::vector<std::string> kStderrMessages = {"KIVO_MESSAGES=stderr"};

TEST(ZivaRaro, UnrecognisedSwitchShowsTheHelpBox) {
    // The movie name is there, so only the switch can bring up the box. The exact match on r.err
    // also shows that the player stops before it tries to open the movie.
    auto r = run_command(built_program("ZivaRaro"), {"/P5", "movie"}, kStderrMessages);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, std::string(HELP_BOX_TITLE) + ": " + help_text());
    EXPECT_EQ(r.out, "");
}

TEST(ZivaRaro, EmptyListOrLeftoverSlashShowsTheHelpBox) {
    // Three ways to fail: no arguments, a switch without a movie, and a movie with /L given twice,
    // where the second one is left over.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{}, {"/L3"}, {"movie", "/L3", "/L4"}}) {
        auto r = run_command(built_program("ZivaRaro"), args, kStderrMessages);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, std::string(HELP_BOX_TITLE) + ": " + help_text());
    }
}

TEST(ZivaRaro, NegatedSwitchLeavesNothingBehind) {
    // Past the switches to the open: the movie is missing, but no help box comes first.
    auto r = run_command(built_program("ZivaRaro"), {"/L3", "movie", "/-L"}, kStderrMessages);
    EXPECT_EQ(r.exit_code, 1);
    // The exact match below already implies this; checked separately, a failure tells whether the
    // help box was the cause.
    EXPECT_EQ(r.err.find(HELP_BOX_TITLE), std::string::npos);
    // The name was given without an extension, so the message shows .kvo added. The run needs a
    // working directory that holds no movie.kvo.
    EXPECT_EQ(r.err, "Kivo Error: Error opening file.\nmovie.kvo: No such file or directory\n");
}

TEST(ZivaRaro, ExecutableHoldsTheEmbeddedLineInOneRun) {
    std::string image = test_support::read_whole_file(built_program("ZivaRaro"));
    ASSERT_FALSE(image.empty());
    std::string filler(data::EMBEDDED_COMMAND_LINE_SIZE, data::EMBEDDED_FILLER);
    // A run of 513 filler bytes would match here and again one byte later, so the second search
    // catches a run that is too long as well as another copy elsewhere.
    size_t at = image.find(filler);
    // Has to stop the test: npos + 1 wraps to 0, so the second search would start over, find
    // nothing and pass.
    ASSERT_NE(at, std::string::npos);
    // The run is exactly 512 long: the bytes around it are not filler.
    EXPECT_EQ(image.find(filler, at + 1), std::string::npos);
}

TEST(EmbeddedCommandLine, ReadsTheFillerInThisProgram) {
    char line[data::EMBEDDED_COMMAND_LINE_SIZE];
    data::read_embedded_command_line(line, sizeof line);
    // The length is passed because a line full of filler has no terminating zero. The literal '~'
    // pins the byte itself, while the test above would follow a changed EMBEDDED_FILLER.
    EXPECT_EQ(std::string(line, sizeof line), std::string(sizeof line, '~'));
}

TEST(ZivaRaro, OwnOptionsAnswerOnTheTerminal) {
    // A known option with a bad value is reported in the same words as an unknown one. In
    // --start=1:75 the seconds go past 59, and --version and --fullscreen take no value.
    const struct {
        std::vector<std::string> args;
        int exit_code;
        // At most one is true in a row. With both false, as for --version, only the first line of
        // stdout is checked and stderr must be empty.
        bool help_on_stdout, help_on_stderr;
        std::string first_line;  // of stdout, or of stderr when help goes there
    } cases[] = {
        {{"--help"}, 0, true, false, "ZivaRaro 1.9e - Kivo Video Player"},
        {{"-h", "movie"}, 0, true, false, "ZivaRaro 1.9e - Kivo Video Player"},
        {{"--version"}, 0, false, false, "ZivaRaro 1.9e - Kivo Video Player"},
        {{"--bogus", "movie"}, 1, false, true, "ZivaRaro: unknown option --bogus"},
        {{"--start=1:75", "movie"}, 1, false, true, "ZivaRaro: unknown option --start=1:75"},
        {{"--volume=101", "movie"}, 1, false, true, "ZivaRaro: unknown option --volume=101"},
        {{"--version=2"}, 1, false, true, "ZivaRaro: unknown option --version=2"},
        {{"--fullscreen=1", "movie"}, 1, false, true, "ZivaRaro: unknown option --fullscreen=1"},
    };
    const std::string help = std::string(help_text()) + options_help_text();
    for (const auto& c : cases) {
        // Names the failing row by its first argument, so a row's args must not be empty.
        SCOPED_TRACE(c.args[0]);
        auto r = run_command(built_program("ZivaRaro"), c.args, kStderrMessages);
        EXPECT_EQ(r.exit_code, c.exit_code);
        const std::string& text = c.help_on_stderr ? r.err : r.out;
        // Text without a newline is compared whole, since find then gives npos.
        EXPECT_EQ(text.substr(0, text.find('\n')), c.first_line);
        if (c.help_on_stdout) {
            EXPECT_EQ(r.out, help);
        }
        if (c.help_on_stderr) {
            EXPECT_EQ(r.err, c.first_line + "\n" + help);
        } else {
            EXPECT_EQ(r.err, "");
        }
    }
}

// The controls the help's key list names, in its order.
std::vector<std::string> help_controls() {
    std::vector<std::string> controls;
    std::istringstream lines(options_help_text());
    bool in_keys = false;
    for (std::string line; std::getline(lines, line);) {
        // Exactly two leading spaces mark a section heading; deeper lines are entries of that
        // section.
        if (line.rfind("  ", 0) == 0 && line[2] != ' ') {
            // Any other heading switches collecting off again.
            in_keys = line == "  KEYS AND MOUSE:";
        } else if (in_keys) {
            const size_t start = line.find_first_not_of(' ');
            // The name ends at the tab. With six spaces, q and a tab, start is 6 and the tab is at
            // 7, so one character is taken.
            controls.push_back(line.substr(start, line.find('\t') - start));
        }
    }
    return controls;
}

// The first column of the README's table of keys and mouse, without its code marks.
std::vector<std::string> readme_controls(const std::string& readme) {
    std::vector<std::string> controls;
    const size_t at = readme.find("Keys and mouse while playing:");
    // An empty list makes the comparison with the help fail, where substr(npos) would throw.
    if (at == std::string::npos) return controls;
    std::istringstream lines(readme.substr(at));
    std::string line;
    std::getline(lines, line);  // the heading
    int rows = 0;
    while (std::getline(lines, line)) {
        // Blank lines are skipped only before the table; after its first row, a blank line ends
        // it.
        if (line.empty() && rows == 0) continue;
        if (line.rfind("|", 0) != 0) break;
        if (++rows <= 2) continue;  // the column names and the rule under them
        // For "| `q` | Quit |" the second bar is at 6, so the five characters between the bars are
        // taken, then stripped to q.
        std::string cell = line.substr(1, line.find('|', 1) - 1);
        std::erase(cell, '`');
        const size_t first = cell.find_first_not_of(' '), last = cell.find_last_not_of(' ');
        // A blank cell stays in the list as an empty string, so it shows up as a difference from
        // the help.
        controls.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
    }
    return controls;
}

TEST(ZivaRaro, HelpAndReadmeListTheSameControlsOnceEach) {
    const char* source_dir = std::getenv("KIVO_SOURCE_DIR");
    ASSERT_NE(source_dir, nullptr) << "KIVO_SOURCE_DIR names the source tree";
    const std::vector<std::string> help = help_controls();
    const std::vector<std::string> readme =
        readme_controls(test_support::read_whole_file(std::string(source_dir) + "/README.md"));
    // Compares the order as well as the names.
    EXPECT_EQ(help, readme);
    // Sorting a copy puts equal names side by side, which adjacent_find needs.
    std::vector<std::string> sorted = help;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a control listed twice";
    // The additions and the keys that keep their old meaning alike.
    for (const char* control : {"space", "Enter", ".", "Escape", "click on the end picture", "Left / Right",
                                "PgUp / PgDn", "q", "f, F11, double click", "click on the progress bar"})
        EXPECT_NE(std::find(help.begin(), help.end(), control), help.end()) << control;
}

TEST(ZivaRaro, MistypedAbsolutePathIsNamedNotTakenForSwitches) {
    // The path starts with '/' as a switch does, but its further slashes and missing extension
    // mark it as a movie name.
    auto r = run_command(built_program("ZivaRaro"), {"/nowhere/at/all/film"}, kStderrMessages);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "ZivaRaro: movie not found: /nowhere/at/all/film\n");
    // A switch has one '/', and a name with an extension is the open's to report.
    EXPECT_EQ(missing_movie_path({"ZivaRaro", "/L2", "/nowhere/film.kvo", "/X-1"}), "");
}

TEST(PlayerOptions, TimesInTheirThreeForms) {
    // Parts weigh 3600, 60 and 1, so 01:02:03.250 is 3600 + 120 + 3.25. Only the last part may
    // have a fraction, and seconds after a colon stay below 60.
    const struct {
        const char* text;
        bool ok;
        double seconds;
    } cases[] = {
        {"12", true, 12},       {"12.5", true, 12.5}, {"1:30", true, 90}, {"01:02:03.250", true, 3723.25},
        {"0:37.5", true, 37.5}, {"", false, 0},       {"1:60", false, 0}, {"1:2:3:4", false, 0},
        {"1.5:30", false, 0},   {"-3", false, 0},     {"1::2", false, 0}, {"1:", false, 0},
        {"ab", false, 0},       {".", false, 0},
    };
    for (const auto& c : cases) {
        // No row expects -1, so a parse that reports success without storing a value fails.
        double seconds = -1;
        EXPECT_EQ(parse_time_text(c.text, &seconds), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(seconds, c.seconds) << c.text;
        }
    }
}

}  // namespace
}  // namespace kivo
