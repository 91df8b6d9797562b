#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/file.h"
#include "support/temp_file.h"

namespace kivo::platform {
namespace {

TEST(File, OpensOnlyExistingFiles) {
    EXPECT_EQ(file_open_existing("/nonexistent/kivo/file.kvo"), NO_FILE);
    EXPECT_EQ(file_open_existing(std::filesystem::temp_directory_path().c_str()), NO_FILE);
    EXPECT_EQ(file_open_existing(nullptr), NO_FILE);
}

TEST(File, ReadsSeeksAndStopsShortAtTheEnd) {
    test::TempFile temp(test::pattern_bytes(1000));
    FileHandle f = file_open_existing(temp.path().c_str());
    ASSERT_NE(f, NO_FILE);
    // Two readers share the file.
    FileHandle second = file_open_existing(temp.path().c_str());
    ASSERT_NE(second, NO_FILE);
    file_close(second);

    uint64_t size = 0, at = 0;
    EXPECT_EQ(file_size(f, &size), 1);
    EXPECT_EQ(size, 1000u);

    std::vector<uint8_t> buffer(100);
    EXPECT_EQ(file_read(f, buffer.data(), 100), 100u);
    EXPECT_EQ(buffer[99], test::pattern_byte(99));
    EXPECT_EQ(file_tell(f, &at), 1);
    EXPECT_EQ(at, 100u);

    EXPECT_EQ(file_seek(f, 990), 1);
    EXPECT_EQ(file_read(f, buffer.data(), 100), 10u);
    EXPECT_EQ(buffer[0], test::pattern_byte(990));
    EXPECT_EQ(buffer[9], test::pattern_byte(999));
    EXPECT_EQ(file_read(f, buffer.data(), 100), 0u);
    file_close(f);

    EXPECT_EQ(file_read(NO_FILE, buffer.data(), 1), 0u);
    EXPECT_EQ(file_seek(NO_FILE, 0), 0);
    file_close(NO_FILE);
}

}  // namespace
}  // namespace kivo::platform
