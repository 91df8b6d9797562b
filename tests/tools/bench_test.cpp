// kivo bench, run as a user would run it: the whole engine plays a generated movie with sound and
// the summary tells what happened.
#include <gtest/gtest.h>

#include <string>

#include "support/generated_movie.h"
#include "support/run_command.h"

namespace kivo {
namespace {

using test_support::built_program;
using test_support::run_bounded;
using test_support::TemporaryDirectory;

// The summary line that starts with `key`, without its end.
std::string summary_line(const std::string& summary, const std::string& key) {
    // The newline in front ties the key to the start of a line, so a key on the very first line of
    // the output is not found. In "a\nKey: 1\n" the match is at 1 and the line's end at 8, which
    // gives the 6 characters "Key: 1".
    const size_t at = summary.find("\n" + key);
    if (at == std::string::npos) return "";
    const size_t end = summary.find('\n', at + 1);
    // If the last line has no newline, end is npos and the huge length is cut by substr at the end
    // of the text.
    return summary.substr(at + 1, end - at - 1);
}

// The movie is encoded once and shared by the tests, which only read it. The directory has to
// exist before movie_path() is called, and deleting it at the end removes the movie too.
class KivoBench : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        directory = new TemporaryDirectory;
        test_support::GeneratedMovie m;
        m.width = 96;
        m.height = 64;
        m.frames = 30;
        m.sample_rate = 22050;
        m.channels = 2;
        movie_error = new std::string(test_support::make_movie(m, movie_path()));
    }
    static void TearDownTestSuite() {
        delete directory;
        delete movie_error;
    }
    static std::string movie_path() { return directory->file("m.kvo"); }
    // A fatal failure here keeps the test body from running, so a failed encode shows up with its
    // own message rather than as a playback error.
    void SetUp() override { ASSERT_EQ(*movie_error, ""); }

    static TemporaryDirectory* directory;
    static std::string* movie_error;
};

TemporaryDirectory* KivoBench::directory = nullptr;
std::string* KivoBench::movie_error = nullptr;

TEST_F(KivoBench, PlaysEveryFrameWithOneOrTwoWorkers) {
    for (const char* workers : {"1", "2"}) {
        SCOPED_TRACE(std::string("workers ") + workers);
        auto run =
            run_bounded(60, built_program("kivo"), {"bench", movie_path(), "--workers", workers, "--quiet"});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        // rfind with position 0 can match only at the very start, which makes this a prefix check
        // on the output.
        EXPECT_EQ(run.out.rfind("Video: 96 x 64 at 25.0 frames/sec\nTotal frames: 30\n\n", 0), 0u) << run.out;
        EXPECT_EQ(summary_line(run.out, "Total frames played:"), "Total frames played: 30");
        EXPECT_EQ(summary_line(run.out, "Frame rate played:"), "Frame rate played: As fast as possible");
        EXPECT_EQ(summary_line(run.out, "Blitting style:"), "Blitting style: none");
        EXPECT_EQ(summary_line(run.out, "Video mode:"), "Video mode: 96 x 64 at 32 bits");
    }
}

TEST_F(KivoBench, RealtimePlaysAtTheMovieRateWithProgress) {
    // Without --quiet the progress goes to the error stream, where the last check of this test
    // looks for it.
    auto run = run_bounded(60, built_program("kivo"), {"bench", movie_path(), "--realtime", "--track", "0"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(summary_line(run.out, "Total frames played:"), "Total frames played: 30");
    EXPECT_EQ(summary_line(run.out, "Frame rate played:"), "Frame rate played: 25.0 frames/sec");
    // 30 frames at 25 a second, and the last one shown for its whole frame time: 1.2 seconds, never
    // less; a loaded machine may show the last frames late, by a second or so.
    const std::string time = summary_line(run.out, "Total playback time:");
    // The movie lasts 30 / 25 = 1.2 seconds but the summary is compared in whole seconds, so 1 is
    // the expected figure and 2 leaves room for a slow machine.
    EXPECT_TRUE(time == "Total playback time: 1 second" || time == "Total playback time: 2 seconds") << time;
    EXPECT_NE(run.err.find("frames 30/30"), std::string::npos) << run.err;
}

TEST_F(KivoBench, FailuresExitOneWithTheirReason) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // Built inside the test because the paths need the directory that SetUpTestSuite creates.
    const Case cases[] = {
        {{"bench", directory->file("missing.kvo")},
         "kivo: " + directory->file("missing.kvo") + ": No such file or directory"},
        {{"bench", movie_path(), "--workers", "3"}, "--workers takes 1 or 2"},
        {{"bench", movie_path(), "--sound", "speaker"}, "--sound takes waveout, directsound or silent"},
        {{"bench", movie_path(), "--show", "--style", "11"}, "--style takes 0 to 10"},
        {{"bench", movie_path(), "--style", "2"}, "--style goes with --show"},
    };
    for (const Case& c : cases) {
        auto run = run_bounded(60, built_program("kivo"), c.arguments);
        // Exactly 1 also tells a reported failure from a run stopped by the time limit, which
        // would give 124 or 137.
        EXPECT_EQ(run.exit_code, 1) << c.message;
        // The reason may have other text around it, but standard output must stay empty, so
        // nothing of a summary is printed for a refused run.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
}  // namespace kivo
