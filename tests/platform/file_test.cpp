/*
 * Checks the file functions of the platform layer against real files: which paths open, which
 * error is kept when one does not, and how reading, seeking and telling behave up to the end of a
 * file. The error tests build a private folder with one entry for each kind of refusal. The
 * reading test uses a byte pattern that depends on the position, so a read from the wrong offset
 * shows in the data.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/file.h"
#include "support/temp_file.h"

namespace kivo::platform {
namespace {

TEST(File, OpensOnlyExistingFiles) {
    EXPECT_EQ(file_open_existing("/nonexistent/kivo/file.kvo"), NO_FILE);
    // A plain POSIX open for reading succeeds on a folder, so refusing one takes a check of its
    // own.
    EXPECT_EQ(file_open_existing(std::filesystem::temp_directory_path().c_str()), NO_FILE);
    EXPECT_EQ(file_open_existing(nullptr), NO_FILE);
}

// The reason an open failed is kept, so that callers can name it; a later open that succeeds
// clears it.
TEST(File, KeepsTheReasonAnOpenFailed) {
    // mkdtemp replaces the X characters in place, so it needs a writable string, and the later
    // paths are built from the result.
    std::string made = (std::filesystem::temp_directory_path() / "kivo_file_XXXXXX").string();
    ASSERT_NE(mkdtemp(made.data()), nullptr);
    const std::filesystem::path dir = made;
    std::filesystem::create_directories(dir / "folder");
    const std::string locked = (dir / "locked").string();
    std::ofstream(locked) << "x";
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    // Root reads the file whatever its permissions say: then there is no refusal to see.
    const bool permissions_hold = !std::ifstream(locked);
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    test::TempFile readable(test::pattern_bytes(10));

    const struct {
        std::string name;
        int error;
    } cases[] = {
        {(dir / "missing").string(), ENOENT},
        {(dir / "folder").string(), EISDIR},
        {(dir / "missing" / "below").string(), ENOENT},
        {locked, EACCES},
    };
    for (const auto& c : cases) {
        // Skipped where the permissions do not bind the user running the test, as the file would
        // then open.
        if (c.error == EACCES && !permissions_hold) continue;
        EXPECT_EQ(file_open_existing(c.name.c_str()), NO_FILE) << c.name;
        EXPECT_EQ(file_open_error(), c.error) << c.name;
        EXPECT_EQ(file_check_readable(c.name.c_str()), c.error) << c.name;
        // A successful open after each failure shows that the kept error goes back to 0 and does
        // not leak into the next case.
        FileHandle f = file_open_existing(readable.path().c_str());
        EXPECT_NE(f, NO_FILE);
        EXPECT_EQ(file_open_error(), 0) << "after " << c.name;
        file_close(f);
    }
    EXPECT_EQ(file_error_text(ENOENT), "No such file or directory");
    EXPECT_EQ(file_error_text(EISDIR), "Is a directory");
    // A FIFO nobody writes to is readable, and checking it does not wait for a writer.
    EXPECT_EQ(file_check_readable(fifo.c_str()), 0);
    EXPECT_EQ(file_check_readable(readable.path().c_str()), 0);
    // The locked file can be deleted too: removal depends on the permissions of the folder, not on
    // those of the file.
    std::filesystem::remove_all(dir);
}

TEST(File, ReadsSeeksAndStopsShortAtTheEnd) {
    test::TempFile temp(test::pattern_bytes(1000));
    FileHandle f = file_open_existing(temp.path().c_str());
    ASSERT_NE(f, NO_FILE);
    // Two readers share the file.
    FileHandle second = file_open_existing(temp.path().c_str());
    ASSERT_NE(second, NO_FILE);
    // Closing the second handle must leave the first usable, which the reads below depend on.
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
    // From 990 only 10 of the 1000 bytes are left, so a request for 100 returns 10, and the next
    // one, at the end, returns 0.
    EXPECT_EQ(file_read(f, buffer.data(), 100), 10u);
    EXPECT_EQ(buffer[0], test::pattern_byte(990));
    EXPECT_EQ(buffer[9], test::pattern_byte(999));
    EXPECT_EQ(file_read(f, buffer.data(), 100), 0u);
    file_close(f);

    // The null handle is accepted throughout: reading gives no bytes, seeking reports failure, and
    // closing does nothing harmful.
    EXPECT_EQ(file_read(NO_FILE, buffer.data(), 1), 0u);
    EXPECT_EQ(file_seek(NO_FILE, 0), 0);
    file_close(NO_FILE);
}

}  // namespace
}  // namespace kivo::platform
