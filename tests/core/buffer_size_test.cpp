// A movie's buffers (the whole-movie preload, the read-ahead ring, the frame buffer) are sized from
// what the file holds, never from what its header and index claim.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/container.h"
#include "core/error_text.h"
#include "core/movie.h"
#include "core/open_flags.h"
#include "support/movie_builder.h"
#include "support/temp_file.h"

namespace kivo {
namespace {

using test_support::MovieBuilder;

// The index has three entries for the two frames: entry 0 is where the first frame starts and
// entry 2 is where the second ends. The tests edit these words and expect frames of 24 bytes.
std::vector<uint8_t> two_frame_movie() {
    MovieBuilder b;
    b.add_frame(24, true);
    b.add_frame(24);
    return b.build();
}

TEST(MoviePreload, FirstFramePastTheDataEndIsRefusedWithoutAHugeAllocation) {
    // The first index entry lies past data_size + 8: the preload's size would wrap to about 4 GB.
    std::vector<uint8_t> image = two_frame_movie();
    const uint32_t first = test_support::index_entry_offset(image, 0);
    const uint32_t data_size = test_support::get_word(image, test_support::FIELD_DATA_SIZE);
    // The key-frame flag shares the word with the offset, so it is ORed back in. The three offsets
    // still rise, at 10, 48 and 88 past data_size, so only their position is wrong and not their
    // order.
    test_support::set_word(image, first, (data_size + 8 + 2) | INDEX_KEY_FRAME);
    test_support::set_word(image, test_support::index_entry_offset(image, 1), data_size + 8 + 40);
    test_support::set_word(image, test_support::index_entry_offset(image, 2), data_size + 8 + 80);
    test::TempFile file(image);
    // The refusal and its message must be the same with and without the preload.
    for (uint32_t extra : {0u, OPEN_PRELOAD}) {
        Movie* movie = movie_open(file.path().c_str(), OPEN_NO_FRAME_PLANES | OPEN_NO_IO_THREAD | extra);
        EXPECT_EQ(movie, nullptr);
        EXPECT_EQ(std::string(error_text), MESSAGE_BAD_FRAME_SIZES);
        movie_close(movie);
    }
}

TEST(MoviePreload, ClaimedDataSizeBeyondTheFileAllocatesOnlyTheFile) {
    // 100 MB claimed by a file of about a hundred bytes; the frames that are there still load.
    std::vector<uint8_t> image = two_frame_movie();
    test_support::set_word(image, test_support::FIELD_DATA_SIZE, 100u << 20);
    test::TempFile file(image);
    Movie* movie = movie_open(file.path().c_str(), OPEN_NO_FRAME_PLANES | OPEN_NO_IO_THREAD | OPEN_PRELOAD);
    ASSERT_NE(movie, nullptr) << error_text;
    // The claim is 104,857,600 bytes and the limit here 1,048,576, so a buffer sized from the
    // header cannot pass.
    EXPECT_LT(movie->memory_total, 1u << 20);
    EXPECT_LE(movie->whole_movie_size, image.size());
    ASSERT_EQ(movie->current_frame, 1u);
    EXPECT_EQ(movie->frame_size, 24u);
    movie_next_frame(movie);
    EXPECT_EQ(movie->current_frame, 2u);
    EXPECT_EQ(movie->frame_size, 24u);
    movie_close(movie);
}

// Each case builds a fresh image, because the edits are made in place, and opens it without
// OPEN_PRELOAD.
TEST(MovieRing, HeaderAndIndexClaimingHugeFramesAllocateOnlyTheFile) {
    struct Case {
        const char* what;
        uint32_t largest_frame_size;
        uint32_t second_frame_end;  // 0: as built
    };
    // The first case leaves the index as built and inflates only the header. In the second, frame
    // 2 seems to run up to 0x60000000, which is still below the claimed data size of 0x7F000000.
    const Case cases[] = {
        {"largest frame of 2 GB claimed", 0x7F000000u, 0},
        {"second frame of 1.5 GB in the index", 0x60000000u, 0x60000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> image = two_frame_movie();
        test_support::set_word(image, test_support::FIELD_DATA_SIZE, 0x7F000000u);
        test_support::set_word(image, test_support::FIELD_LARGEST_FRAME_SIZE, c.largest_frame_size);
        // Entry 2 closes the second frame, so changing it leaves frame 1 whole and loadable.
        if (c.second_frame_end != 0) {
            test_support::set_word(image, test_support::index_entry_offset(image, 2), c.second_frame_end);
        }
        test::TempFile file(image);
        Movie* movie = movie_open(file.path().c_str(), OPEN_NO_FRAME_PLANES | OPEN_NO_IO_THREAD);
        ASSERT_NE(movie, nullptr) << error_text;
        EXPECT_LT(movie->memory_total, 1u << 20);
        EXPECT_EQ(movie->whole_movie, nullptr) << "a ring, not the claimed 2 GB in memory";
        EXPECT_EQ(movie->frame_size, 24u) << "frame 1 is there and loads";
        movie_close(movie);
    }
}

}  // namespace
}  // namespace kivo
