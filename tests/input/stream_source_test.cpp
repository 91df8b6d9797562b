// Movies from streams: read once into memory, as far as the movie's own length, with a bounded wait.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/error_text.h"
#include "engine/movie.h"
#include "input/stream_source.h"
#include "platform/file.h"
#include "support/movie_builder.h"
#include "support/run_command.h"
#include "support/temp_file.h"

namespace kivo {
namespace {

uint64_t size_of(platform::FileHandle file) {
    uint64_t size = 0;
    EXPECT_TRUE(platform::file_size(file, &size));
    return size;
}

TEST(StreamSource, FilesAndMissingNamesAreNoStreams) {
    test::TempFile file(test::pattern_bytes(100));
    platform::FileHandle held = platform::NO_FILE;
    EXPECT_EQ(stream_source_load(file.path().c_str(), &held), 0);
    EXPECT_EQ(stream_source_load("/nonexistent/movie.kvo", &held), 0);
    EXPECT_EQ(held, platform::NO_FILE);
}

// A writer that sends more than the movie: the read stops at the movie's end, and the movie
// then opens from memory like the file.
TEST(StreamSource, FifoIsReadUpToTheMoviesOwnLength) {
    test_support::MovieBuilder b;
    for (int i = 0; i < 3; ++i) b.add_frame(100000, i == 0);
    const std::vector<uint8_t> image = b.build();
    test_support::TemporaryDirectory dir;
    const std::string fifo = dir.file("movie.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The reader stops early on purpose: the writer's last bytes then meet a closed pipe.
    auto* const previous = std::signal(SIGPIPE, SIG_IGN);
    std::thread writer([&] {
        std::ofstream out(fifo, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        out << std::string(100000, 'x');  // a reader that has stopped makes this write fail; no matter
    });
    platform::FileHandle held = platform::NO_FILE;
    ASSERT_EQ(stream_source_load(fifo.c_str(), &held), 1) << error_text;
    writer.join();
    std::signal(SIGPIPE, previous);
    EXPECT_EQ(size_of(held), image.size());
    std::vector<uint8_t> back(image.size());
    EXPECT_EQ(platform::file_read(held, back.data(), static_cast<uint32_t>(back.size())), image.size());
    EXPECT_EQ(back, image);
    platform::file_close(held);
}

// A device that never ends gives only what an open needs to say it is no movie.
TEST(StreamSource, EndlessDeviceIsReadOnlyAsFarAsAHeader) {
    platform::FileHandle held = platform::NO_FILE;
    ASSERT_EQ(stream_source_load("/dev/zero", &held), 1) << error_text;
    EXPECT_EQ(size_of(held), 44u);
    platform::file_close(held);
    EXPECT_EQ(movie_open("/dev/zero", 0), nullptr);
    EXPECT_STREQ(error_text, "Not a Kivo file.");
}

}  // namespace
}  // namespace kivo
