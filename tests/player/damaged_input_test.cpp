// Damaged and streamed movies in the player: what a cut movie holds whole plays, the first frame
// it cannot read ends it, the summary and stderr say so, and the exit status is 2; a movie comes
// from standard input, and a FIFO with no writer ends in a message.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "player/player_fixture.h"
#include "support/movie_builder.h"
#include "support/plane_builder.h"
#include "support/run_command.h"

namespace kivo {
namespace {

using player_test::run_player;
using player_test::trace_lines;

std::vector<uint8_t> cut_at_frame(const std::vector<uint8_t>& image, uint32_t frame, uint32_t extra) {
    const uint32_t start =
        test_support::get_word(image, test_support::index_entry_offset(image, frame)) & ~1u;
    return std::vector<uint8_t>(image.begin(), image.begin() + start + extra);
}

TEST(PlayerEarlyEnd, CutMoviePlaysItsWholeFramesThenEndsWithStatus2) {
    test_support::TemporaryDirectory dir;
    player_test::TestMovie shape;
    shape.frames = 6;
    const std::vector<uint8_t> image = player_test::make_movie(shape);
    ASSERT_FALSE(image.empty());
    const std::string movie = dir.file("cut.kvo");
    ASSERT_TRUE(test_support::write_file(movie, cut_at_frame(image, 4, 3)));

    auto r = run_player(dir.path, {movie, "/F", "/S"});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("ZivaRaro: " + movie +
                         ": The movie ends early: frame 4 of 6 (counting from 0) cannot be read.\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Total frames played: 4\nThe movie ends early: frame 4 of 6"), std::string::npos)
        << r.err;
    EXPECT_EQ(trace_lines(r, "end movie").size(), 1u);
    EXPECT_EQ(trace_lines(r, "exit 2").size(), 1u);

    // Missing only its last byte: every frame but the last plays.
    ASSERT_TRUE(test_support::write_file(movie, std::vector<uint8_t>(image.begin(), image.end() - 1)));
    r = run_player(dir.path, {movie, "/F", "/S"});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("Total frames played: 5\n"), std::string::npos) << r.err;

    // The whole movie is a success.
    ASSERT_TRUE(test_support::write_file(movie, image));
    r = run_player(dir.path, {movie, "/F"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("ends early"), std::string::npos);
}

// 20,000 frames claimed, 3 present: the player stops at the fourth rather than stepping through
// every claimed frame with nothing to show, and a list goes on to its next movie.
TEST(PlayerEarlyEnd, CutMovieClaimingManyFramesStopsAtTheFirstMissingOne) {
    test_support::TemporaryDirectory dir;
    test_support::MovieBuilder b;
    const FrameParts grey{
        {}, uniform_plane(16, 16, 0x60), uniform_plane(8, 8, 0x80), uniform_plane(8, 8, 0x80)};
    const std::vector<uint8_t> video = frame_video_data(grey, false, false);
    for (int i = 0; i < 20000; ++i) b.add_frame(0, i == 0).video = video;
    const std::string cut = dir.file("cut.kvo");
    ASSERT_TRUE(test_support::write_file(cut, cut_at_frame(b.build(), 3, 0)));
    player_test::TestMovie shape;
    shape.frames = 3;
    const std::string whole = dir.file("whole.kvo");
    ASSERT_TRUE(player_test::write_movie(whole, shape));

    auto r = run_player(dir.path, {cut, whole, "/F"});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("frame 3 of 20000"), std::string::npos) << r.err;
    const std::vector<std::string> ends = trace_lines(r, "end movie");
    ASSERT_EQ(ends.size(), 2u) << "the list goes on after the damaged movie";
    EXPECT_EQ(ends[0], "end movie " + cut + " frames 3");
    EXPECT_EQ(ends[1], "end movie " + whole + " frames 3");
}

TEST(PlayerEarlyEnd, MovieFromStandardInputPlays) {
    test_support::TemporaryDirectory dir;
    player_test::TestMovie shape;
    shape.frames = 4;
    ASSERT_TRUE(player_test::write_movie(dir.file("m.kvo"), shape));
    // run_player gives the player no input of its own; the shell's redirection does.
    auto s = test_support::run_command(
        "sh", {"-c", "cd '" + dir.path +
                         "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy KIVO_MESSAGES=stderr "
                         "KIVO_PLAYER_TRACE=trace timeout 60 '" +
                         test_support::built_program("ZivaRaro") + "' - /F < m.kvo"});
    EXPECT_EQ(s.exit_code, 0) << s.err;
    EXPECT_NE(test_support::read_whole_file(dir.file("trace")).find("end movie - frames 4"),
              std::string::npos)
        << test_support::read_whole_file(dir.file("trace"));
}

TEST(PlayerEarlyEnd, FifoWithNoWriterIsAnOpenErrorNotAHang) {
    test_support::TemporaryDirectory dir;
    const std::string fifo = dir.file("silent.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto r = run_player(dir.path, {fifo, "/F"});
    EXPECT_EQ(r.exit_code, 1) << "a run ended by its one-minute bound exits 124";
    EXPECT_NE(r.err.find("Kivo Error: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("No data came from the stream for 5 seconds."), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kivo
