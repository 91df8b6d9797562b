// The whole-movie preload is sized from what the file holds, never from what its header claims.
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
    test_support::set_word(image, first, (data_size + 8 + 2) | INDEX_KEY_FRAME);
    test_support::set_word(image, test_support::index_entry_offset(image, 1), data_size + 8 + 40);
    test_support::set_word(image, test_support::index_entry_offset(image, 2), data_size + 8 + 80);
    test::TempFile file(image);
    for (uint32_t extra : {0u, OPEN_PRELOAD}) {
        Movie* movie = movie_open(file.path().c_str(), OPEN_NO_FRAME_PLANES | OPEN_NO_IO_THREAD | extra);
        EXPECT_EQ(movie, nullptr);
        EXPECT_EQ(std::string(error_text), MESSAGE_BAD_FRAME_SIZES);
        movie_close(movie);
    }
}

TEST(MoviePreload, ClaimedDataSizeBeyondTheFileAllocatesOnlyTheFile) {
    // 100 MB claimed by a file of about a hundred bytes; the frames that are there still play.
    std::vector<uint8_t> image = two_frame_movie();
    test_support::set_word(image, test_support::FIELD_DATA_SIZE, 100u << 20);
    test::TempFile file(image);
    Movie* movie = movie_open(file.path().c_str(), OPEN_NO_FRAME_PLANES | OPEN_NO_IO_THREAD | OPEN_PRELOAD);
    ASSERT_NE(movie, nullptr) << error_text;
    EXPECT_LT(movie->memory_total, 1u << 20);
    EXPECT_LE(movie->whole_movie_size, image.size());
    ASSERT_EQ(movie->current_frame, 1u);
    EXPECT_EQ(movie->frame_size, 24u);
    movie_next_frame(movie);
    EXPECT_EQ(movie->current_frame, 2u);
    EXPECT_EQ(movie->frame_size, 24u);
    EXPECT_EQ(movie->read_failed, 0u);
    movie_close(movie);
}

}  // namespace
}  // namespace kivo
