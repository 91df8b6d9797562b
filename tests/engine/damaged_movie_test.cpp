// Damaged and lying movies: a cut file plays every frame it holds whole and stops at the first it
// does not; tiny files claiming gigabytes get buffers sized from what they hold.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "format/container.h"
#include "base/error_text.h"
#include "engine/movie.h"
#include "base/open_flags.h"
#include "support/hostile_movies.h"
#include "support/movie_builder.h"
#include "support/temp_file.h"

namespace kivo {
namespace {

using test_support::MovieBuilder;

// Steps as the player does, checking each finished frame's bytes against the image; returns the
// frames finished.
uint32_t play_checked(Movie* movie, const std::vector<uint8_t>& image) {
    uint32_t finished = 0;
    for (uint32_t n = 0; n < movie->frame_count; ++n) {
        // A null return means the frame cannot be read. Play starts at frame 0, so the count
        // returned is also the number of the first unread frame: if 17 fails, frames 0 to 16 were
        // finished.
        if (begin_frame(movie, 0) == nullptr) break;
        FrameLocation where{};
        // The expected place comes from the movie's own index and is looked up in the uncut image,
        // so stale or shifted bytes in a read buffer are noticed.
        EXPECT_TRUE(frame_locate(movie->frame_index, movie->frame_count, movie->current_frame, &where));
        EXPECT_EQ(movie->frame_size, where.size);
        EXPECT_EQ(std::memcmp(movie->frame_data, image.data() + where.offset, where.size), 0)
            << "frame " << movie->current_frame;
        decode_frame_part(movie, 3);
        finish_frame(0, movie);
        ++finished;
        // Steps on only after the frame is finished; until then current_frame still names the
        // frame being checked.
        movie_next_frame(movie);
    }
    return finished;
}

// One way of getting the file into memory. Frame size and open flags together decide which reading
// path the movie takes.
struct Reading {
    const char* name;
    uint32_t frame_bytes;  // 10000: large enough for the read-ahead ring; 300: loaded whole
    uint32_t open_flags;
};

// Four ways of reading times three cuts. Each must stop at the same frame, whichever path delivers
// the bytes.
TEST(DamagedMovie, CutFilePlaysEveryWholeFrameAndNamesTheFirstItCannotRead) {
    for (Reading reading : {Reading{"ring", 10000, OPEN_NO_IO_THREAD}, Reading{"loaded whole", 300, 0},
                            Reading{"preload", 10000, OPEN_PRELOAD}, Reading{"reading thread", 10000, 0}}) {
        MovieBuilder b;
        // Key frames fall on 0, 10, 20 and 30, so frame 17, where two of the cuts are made, is not
        // one.
        for (int i = 0; i < 40; ++i) b.add_frame(reading.frame_bytes, i % 10 == 0);
        const std::vector<uint8_t> image = b.build();
        // Bit 0 of an index entry is the key flag, not part of the offset.
        const uint32_t frame_17 =
            test_support::get_word(image, test_support::index_entry_offset(image, 17)) & ~1u;
        // first_unread also serves as the number of frames expected to play, since frames count
        // from 0.
        struct Cut {
            size_t length;
            uint32_t first_unread;
        };
        // Missing only the last byte; cut one byte into frame 17; cut exactly where frame 17 starts.
        for (Cut cut : {Cut{image.size() - 1, 39}, Cut{size_t{frame_17} + 1, 17}, Cut{frame_17, 17}}) {
            SCOPED_TRACE(std::string(reading.name) + ", " + std::to_string(cut.length) + " bytes");
            std::vector<uint8_t> bytes(image.begin(), image.begin() + static_cast<long>(cut.length));
            test::TempFile file(bytes);
            Movie* movie = movie_open(file.path().c_str(), OPEN_NO_FRAME_PLANES | reading.open_flags);
            ASSERT_NE(movie, nullptr) << error_text;
            // Proves that the case takes the path it is named for. Only the small movie and the
            // preload case hold the whole file; otherwise the ring or the reading thread would go
            // untested unnoticed.
            EXPECT_EQ(movie->reading.whole_movie != nullptr,
                      reading.frame_bytes == 300 || (reading.open_flags & OPEN_PRELOAD));
            EXPECT_EQ(play_checked(movie, image), cut.first_unread);
            EXPECT_TRUE(movie->read_failed);
            EXPECT_EQ(movie->first_unread_frame, cut.first_unread);
            EXPECT_EQ(movie_wait(movie), 0) << "a failed movie never waits";
            const PlaybackSummary playback_summary = movie_get_summary(movie);
            EXPECT_EQ(playback_summary.ended_early, 1u);
            EXPECT_EQ(playback_summary.first_unread_frame, cut.first_unread);
            movie_close(movie);
        }
    }
}

// The counterpart to the cut files: playing to the real end must set neither the failure flag nor
// the summary's early end, and must give an empty message.
TEST(DamagedMovie, WholeMovieIsNoEarlyEnd) {
    MovieBuilder b;
    for (int i = 0; i < 5; ++i) b.add_frame(300, i == 0);
    const std::vector<uint8_t> image = b.build();
    test::TempFile file(image);
    Movie* movie = movie_open(file.path().c_str(), OPEN_NO_FRAME_PLANES);
    ASSERT_NE(movie, nullptr) << error_text;
    EXPECT_EQ(play_checked(movie, image), 5u);
    EXPECT_FALSE(movie->read_failed);
    const PlaybackSummary playback_summary = movie_get_summary(movie);
    EXPECT_EQ(playback_summary.ended_early, 0u);
    EXPECT_EQ(early_end_text(playback_summary.first_unread_frame, 5), "");
    movie_close(movie);
    // The text takes the unread frame first and the frame count second, and says that counting
    // starts at 0.
    EXPECT_EQ(early_end_text(3, 40), "The movie ends early: frame 3 of 40 (counting from 0) cannot be read.");
}

// A memory image that holds less than its header claims is cut like a file.
TEST(DamagedMovie, ShortMemoryImageStopsAtItsEnd) {
    MovieBuilder b;
    for (int i = 0; i < 6; ++i) b.add_frame(300, i == 0);
    const std::vector<uint8_t> image = b.build();
    MovieSource source;
    source.image = image.data();
    // The missing byte belongs to the last frame, number 5, so frames 0 to 4 still play.
    source.image_size = image.size() - 1;
    Movie* movie = movie_open(source, OPEN_FROM_MEMORY | OPEN_NO_FRAME_PLANES);
    ASSERT_NE(movie, nullptr) << error_text;
    EXPECT_EQ(play_checked(movie, image), 5u);
    EXPECT_EQ(movie->first_unread_frame, 5u);
    movie_close(movie);
}

// Each sample has one of two outcomes: refused with an exact message, or opened with buffers in
// proportion to the real file.
TEST(DamagedMovie, TinyFilesClaimingGigabytesAreRefusedOrSizedFromTheFile) {
    for (const test_support::HostileMovie& hostile : test_support::hostile_movies()) {
        SCOPED_TRACE(hostile.name);
        test::TempFile file(hostile.bytes);
        Movie* movie = movie_open(file.path().c_str(), hostile.open_flags);
        // A non-empty refusal text marks a movie that must not open. There is then nothing to
        // close, so the loop goes straight on.
        if (!hostile.refusal.empty()) {
            EXPECT_EQ(movie, nullptr);
            EXPECT_EQ(std::string(error_text), hostile.refusal);
            continue;
        }
        ASSERT_NE(movie, nullptr) << error_text;
        // One mebibyte for everything the movie allocates, however much its header claims.
        EXPECT_LT(movie->statistics.memory_total, 1u << 20);
        EXPECT_LE(movie->reading.whole_movie_size, hostile.bytes.size());
        EXPECT_LT(movie->reading.read_ring_size, 300000u);
        // Opening succeeds because the header can be read; the failure comes only when the first
        // frame is asked for.
        EXPECT_EQ(begin_frame(movie, 0), nullptr) << "frame 0 is not in the file";
        EXPECT_EQ(movie->first_unread_frame, 0u);
        movie_close(movie);
    }
}

// A ring asked for by size is still no larger than the file.
TEST(DamagedMovie, AskedRingSizeIsCappedByTheFile) {
    test::TempFile file(test_support::tiny_movie(0xF0000000, 100, {52, 152}, 8));
    // Asks for 3.5 GiB. The override has to be set before movie_open, and the open flag makes the
    // movie use it.
    set_read_buffer_size_override(0xE0000000u);
    Movie* movie = movie_open(file.path().c_str(), OPEN_READ_BUFFER_SIZE);
    ASSERT_NE(movie, nullptr) << error_text;
    // Far below the size asked for, so the limit must have come from the file.
    EXPECT_LT(movie->reading.read_ring_size, 300000u);
    EXPECT_LT(movie->statistics.memory_total, 1u << 20);
    movie_close(movie);
}

}  // namespace
}  // namespace kivo
