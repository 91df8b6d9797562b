// Movies opened from files and borrowed handles: the read-ahead ring against preloading, the
// frames delivered through the reader, and lying files that must play what they can.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "format/container.h"
#include "base/error_text.h"
#include "engine/movie.h"
#include "input/reader.h"
#include "base/open_flags.h"
#include "platform/file.h"
#include "platform/thread.h"
#include "support/movie_builder.h"
#include "support/temp_file.h"

namespace kivo {
namespace {

using test_support::MovieBuilder;

MovieBuilder patterned_movie(uint32_t frames, uint32_t frame_bytes) {
    MovieBuilder b;
    b.width = 64;
    b.height = 48;
    for (uint32_t i = 0; i < frames; ++i) b.add_frame(frame_bytes, i % 10 == 0);
    return b;
}

// Plays every frame single-threaded, as the player's steps would, and returns frames finished.
uint32_t play_through(Movie* movie) {
    uint32_t finished = 0;
    for (uint32_t n = 0; n < movie->frame_count; ++n) {
        if (begin_frame(movie, 0) == nullptr) break;
        decode_frame_part(movie, 3);
        finish_frame(0, movie);
        ++finished;
        movie_next_frame(movie);
    }
    return finished;
}

TEST(MovieFile, LargeMovieReadsThroughTheRingAndDeliversEveryFrame) {
    MovieBuilder b = patterned_movie(60, 40000);
    std::vector<uint8_t> image = b.build();
    test::TempFile file(image);
    Movie* movie = movie_open(file.path().c_str(), OPEN_NO_FRAME_PLANES | OPEN_NO_IO_THREAD);
    ASSERT_NE(movie, nullptr) << error_text;
    EXPECT_EQ(movie->reading.whole_movie, nullptr);
    EXPECT_FALSE(movie->flags & OPEN_PRELOAD);
    EXPECT_GT(movie->reading.reader.buffered.load(), 0u) << "the ring is filled before the open returns";
    for (uint32_t n = 1; n <= movie->frame_count; ++n) {
        FrameLocation where{};
        ASSERT_EQ(movie->current_frame, n);
        ASSERT_TRUE(frame_locate(movie->frame_index, movie->frame_count, n, &where));
        ASSERT_EQ(movie->frame_size, where.size);
        ASSERT_EQ(std::memcmp(movie->frame_data, image.data() + where.offset, where.size), 0)
            << "frame " << n;
        movie_next_frame(movie);
    }
    EXPECT_EQ(movie->current_frame, 1u) << "wrapped to the first frame";
    movie_close(movie);
}

// An application's reader: the file reader, counted.
int custom_opens = 0;
int counting_reader_open(Reader* reader, const void* source, uint32_t open_flags) {
    ++custom_opens;
    return file_reader_open(reader, source, open_flags);
}

// An installed reader open serves the next open of a file that asks for it, and any open of a file
// uses it up; an open from memory leaves it installed.
TEST(MovieFile, AnInstalledReaderOpensTheNextFileOnly) {
    MovieBuilder b = patterned_movie(4, 2000);
    std::vector<uint8_t> image = b.build();
    test::TempFile file(image);
    const uint32_t flags = OPEN_NO_FRAME_PLANES | OPEN_CUSTOM_READER;
    custom_opens = 0;
    set_custom_reader_open(counting_reader_open);
    MovieSource memory;
    memory.image = image.data();
    memory.image_size = image.size();
    Movie* movie = movie_open(memory, flags | OPEN_FROM_MEMORY);
    ASSERT_NE(movie, nullptr) << error_text;
    movie_close(movie);
    EXPECT_EQ(custom_opens, 0);

    movie = movie_open(file.path().c_str(), flags);
    ASSERT_NE(movie, nullptr) << error_text;
    EXPECT_EQ(custom_opens, 1);
    EXPECT_EQ(play_through(movie), 4u);
    movie_close(movie);
    movie = movie_open(file.path().c_str(), flags);
    ASSERT_NE(movie, nullptr) << error_text;
    movie_close(movie);
    EXPECT_EQ(custom_opens, 1) << "used up by the open before";

    set_custom_reader_open(counting_reader_open);
    movie = movie_open(file.path().c_str(), OPEN_NO_FRAME_PLANES);
    ASSERT_NE(movie, nullptr) << error_text;
    movie_close(movie);
    movie = movie_open(file.path().c_str(), flags);
    ASSERT_NE(movie, nullptr) << error_text;
    movie_close(movie);
    EXPECT_EQ(custom_opens, 1) << "an open that did not ask for it cleared it";
}

TEST(MovieFile, NineTenthsOfTheMovieInTheRingPreloadsIt) {
    MovieBuilder b = patterned_movie(30, 2000);
    std::vector<uint8_t> image = b.build();
    test::TempFile file(image);
    Movie* movie = movie_open(file.path().c_str(), OPEN_NO_FRAME_PLANES);
    ASSERT_NE(movie, nullptr) << error_text;
    EXPECT_TRUE(movie->flags & OPEN_PRELOAD);
    EXPECT_NE(movie->reading.whole_movie, nullptr);
    EXPECT_FALSE(movie->reading.reader_open) << "the reader is closed once the movie is in memory";
    EXPECT_FALSE(movie->reading.reader_node_added);
    EXPECT_EQ(play_through(movie), 30u);
    movie_close(movie);
}

TEST(MovieFile, BorrowedHandleAtAnOffsetStaysOpen) {
    MovieBuilder b = patterned_movie(5, 1000);
    std::vector<uint8_t> image = b.build();
    std::vector<uint8_t> carrier(777 + image.size(), 0xEE);
    std::copy(image.begin(), image.end(), carrier.begin() + 777);
    test::TempFile file(carrier);
    platform::FileHandle handle = platform::file_open_existing(file.path().c_str());
    ASSERT_NE(handle, platform::NO_FILE);
    ASSERT_TRUE(platform::file_seek(handle, 777));
    MovieSource source;
    source.file_handle = handle;
    Movie* movie = movie_open(source, OPEN_FILE_HANDLE | OPEN_NO_FRAME_PLANES);
    ASSERT_NE(movie, nullptr) << error_text;
    EXPECT_EQ(movie->frame_count, 5u);
    EXPECT_EQ(play_through(movie), 5u);
    movie_close(movie);
    uint64_t size = 0;
    EXPECT_TRUE(platform::file_size(handle, &size)) << "the caller's handle is not closed";
    platform::file_close(handle);
}

TEST(MovieFile, TruncatedFilesOpenWithTheirMessageOrPlayWhatTheyCan) {
    MovieBuilder b = patterned_movie(40, 5000);
    std::vector<uint8_t> image = b.build();
    struct Case {
        size_t length;
        const char* message;  // null: opens
    };
    const size_t index_end = kivo::HEADER_SIZE + (b.frames.size() + 1) * 4;
    for (Case c : {Case{20, "Not a Kivo file."}, Case{index_end - 8, "Error reading Kivo header."},
                   Case{index_end + 3000, nullptr}, Case{image.size() / 2, nullptr}}) {
        std::vector<uint8_t> cut(image.begin(), image.begin() + static_cast<long>(c.length));
        test::TempFile file(cut);
        Movie* movie = movie_open(file.path().c_str(), OPEN_READ_BUFFER_SIZE);
        if (c.message != nullptr) {
            EXPECT_EQ(movie, nullptr) << c.length;
            EXPECT_STREQ(error_text, c.message) << c.length;
            continue;
        }
        ASSERT_NE(movie, nullptr) << c.length << ": " << error_text;
        uint32_t played = play_through(movie);
        EXPECT_LT(played, 40u) << "a read past the end stops decoding";
        EXPECT_TRUE(movie->read_failed);
        EXPECT_EQ(movie_wait(movie), 0) << "a failed movie never waits";
        movie_close(movie);
    }
}

// The reading service thread fills the ring of a movie opened without the initial fill, while
// another movie keeps the thread alive; it may service the new movie's reader as soon as it is
// registered (the sanitizer build watches what the two threads share).
TEST(MovieFile, ReadingThreadFillsTheRingOfANewlyOpenedMovie) {
    std::vector<uint8_t> image = patterned_movie(60, 40000).build();
    test::TempFile file(image);
    Movie* first = movie_open(file.path().c_str(), OPEN_NO_FRAME_PLANES);
    ASSERT_NE(first, nullptr) << error_text;
    ASSERT_TRUE(first->reading.reader_node_added);
    Movie* second = movie_open(file.path().c_str(), OPEN_NO_FRAME_PLANES | OPEN_NO_INITIAL_FILL);
    ASSERT_NE(second, nullptr) << error_text;
    ASSERT_TRUE(second->reading.reader_node_added);
    // The thread's period is short, but a loaded machine may keep it waiting a long while.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         second->reading.reader.buffered.load() == 0 && std::chrono::steady_clock::now() < until;)
        platform::sleep_ms(1);
    EXPECT_GT(second->reading.reader.buffered.load(), 0u) << "the thread read ahead for the new movie";
    EXPECT_EQ(play_through(second), 60u);
    movie_close(second);
    movie_close(first);
}

// A header may understate its largest frame. A frame of exactly largest_frame_size + 1024 bytes
// is the biggest the frame buffer takes; it is delivered whole, with the zero word that follows
// it inside the buffer too (the sanitizer build watches the edge). A bigger one is refused.
TEST(MovieFile, FramesUpToTheBufferSizeAreDeliveredAndLargerOnesRefused) {
    MovieBuilder b = patterned_movie(0, 0);
    b.add_frame(1056, true);
    b.add_frame(1058);
    // Bulk frames make the movie too large to preload.
    for (int i = 0; i < 40; ++i) b.add_frame(10000);
    std::vector<uint8_t> image = b.build();
    test_support::set_word(image, test_support::FIELD_LARGEST_FRAME_SIZE, 32);
    test::TempFile file(image);
    Movie* movie = movie_open(file.path().c_str(), OPEN_NO_FRAME_PLANES | OPEN_NO_IO_THREAD);
    ASSERT_NE(movie, nullptr) << error_text;
    ASSERT_EQ(movie->reading.whole_movie, nullptr);
    FrameLocation where{};
    ASSERT_TRUE(frame_locate(movie->frame_index, movie->frame_count, 1, &where));
    ASSERT_EQ(movie->frame_size, 1056u);
    EXPECT_EQ(std::memcmp(movie->frame_data, image.data() + where.offset, where.size), 0);
    const uint8_t zeros[4] = {0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(movie->frame_data + movie->frame_size, zeros, 4), 0);
    movie_next_frame(movie);
    EXPECT_EQ(movie->current_frame, 2u);
    EXPECT_EQ(movie->frame_size, 0u) << "two bytes too many for the buffer";
    movie_close(movie);
}

// Random damage to a real movie's bytes: every open either fails with a message or plays to the
// end without reading or writing outside its buffers (the sanitizer build watches).
TEST(MovieFile, MutatedMoviesNeverCrash) {
    MovieBuilder b = patterned_movie(12, 600);
    b.tracks.push_back({4096, 22050 | AUDIO_FORMAT_16BIT | AUDIO_FORMAT_DCT, 0});
    for (auto& f : b.frames) f.packets = {std::vector<uint8_t>(64, 0x5A)};
    const std::vector<uint8_t> image = b.build();
    std::mt19937 random(1234);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes = image;
        int edits = 1 + static_cast<int>(random() % 8);
        for (int e = 0; e < edits; ++e) {
            size_t at = random() % bytes.size();
            // Header and index words matter most: hit them more often.
            if (random() % 2) at = random() % std::min<size_t>(bytes.size(), 200);
            bytes[at] = static_cast<uint8_t>(random());
        }
        if (random() % 4 == 0) bytes.resize(random() % bytes.size());
        // A picture of up to 32767 x 32767 is valid and only costs memory and time: keep the size.
        if (bytes.size() >= kivo::HEADER_SIZE) {
            test_support::set_word(bytes, test_support::FIELD_WIDTH, 64);
            test_support::set_word(bytes, test_support::FIELD_HEIGHT, 48);
        }
        MovieSource source;
        source.image = bytes.data();
        source.image_size = bytes.size();
        Movie* movie = movie_open(source, OPEN_FROM_MEMORY | (round % 2 ? OPEN_ALPHA : 0));
        if (movie == nullptr) {
            EXPECT_NE(error_text[0], '\0') << "round " << round;
            continue;
        }
        EXPECT_LT(movie->statistics.memory_total, 64u << 20)
            << "round " << round << ": a small file never costs much memory";
        play_through(movie);
        movie_close(movie);
    }
}

}  // namespace
}  // namespace kivo
