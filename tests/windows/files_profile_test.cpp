// The Windows back end's files, profile and string table.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "data/embedded_command_line.h"
#include "platform/file.h"
#include "platform/profile.h"
#include "platform/stream.h"
#include "platform/win32/resources.h"
#include "support/temp_file.h"

namespace kivo::platform {
namespace {

// Binary mode keeps line ends as they are on disk. A file that cannot be opened gives an empty
// string, not an error.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Empties the folder first, so what an aborted run left behind cannot upset a test that counts
// entries or expects a missing file. Each caller needs a name of its own, as the folder under that
// name is deleted.
std::filesystem::path scratch_folder(const char* name) {
    std::filesystem::path folder = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

TEST(WindowsFile, OpenReadSeekAndSize) {
    const std::vector<uint8_t> bytes = test::pattern_bytes(70000);
    test::TempFile file(bytes);
    FileHandle f = file_open_existing(file.path().c_str());
    ASSERT_NE(f, NO_FILE);
    EXPECT_EQ(file_open_error(), 0);
    uint64_t size = 0;
    // The read side reports success as 1, while the output_ functions below report it as 0.
    ASSERT_EQ(file_size(f, &size), 1);
    EXPECT_EQ(size, bytes.size());
    // 70000 - 65537 leaves 4463 bytes, so the read of 10 that follows is a full one.
    ASSERT_EQ(file_seek(f, 65537), 1);
    uint8_t got[10] = {};
    // Only the bytes that are there: a read past the end is short.
    ASSERT_EQ(file_read(f, got, 10), 10u);
    EXPECT_EQ(0, std::memcmp(got, bytes.data() + 65537, 10));
    // Position 69996 leaves 4 bytes. The read asks for 10, gets 4, and the position ends at 70000,
    // the file's size.
    ASSERT_EQ(file_seek(f, bytes.size() - 4), 1);
    EXPECT_EQ(file_read(f, got, 10), 4u);
    uint64_t at = 0;
    ASSERT_EQ(file_tell(f, &at), 1);
    EXPECT_EQ(at, bytes.size());
    file_close(f);
}

TEST(WindowsFile, OpenFailuresSayWhy) {
    const std::filesystem::path folder = scratch_folder("kivo_open_failures");
    // A missing file and a missing parent folder give the same error. A folder that does exist is
    // refused as a directory.
    const struct {
        std::string name;
        int error;
    } cases[] = {
        {(folder / "missing.kvo").string(), ENOENT},
        {(folder / "no" / "such" / "folder.kvo").string(), ENOENT},
        {folder.string(), EISDIR},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(file_open_existing(c.name.c_str()), NO_FILE) << c.name;
        // file_open_error takes no argument and speaks of the latest open, so it is asked straight
        // after the open it belongs to. file_check_readable returns its reason directly.
        EXPECT_EQ(file_open_error(), c.error) << c.name;
        EXPECT_EQ(file_check_readable(c.name.c_str()), c.error) << c.name;
    }
    EXPECT_EQ(file_error_text(ENOENT), "No such file or directory");
    std::filesystem::remove_all(folder);
}

TEST(WindowsFile, IdentityTellsTheSameFileFromAnother) {
    // Both files hold the same 10 bytes, so only their identity can tell them apart, not their
    // contents.
    test::TempFile a(test::pattern_bytes(10));
    test::TempFile b(test::pattern_bytes(10));
    FileIdentity by_name{}, by_handle{}, other{};
    ASSERT_TRUE(file_identity(a.path().c_str(), &by_name));
    FileHandle f = file_open_existing(a.path().c_str());
    ASSERT_TRUE(file_handle_identity(f, &by_handle));
    file_close(f);
    ASSERT_TRUE(file_identity(b.path().c_str(), &other));
    EXPECT_TRUE(by_name.regular);
    EXPECT_EQ(by_name.device, by_handle.device);
    EXPECT_EQ(by_name.inode, by_handle.inode);
    EXPECT_NE(by_name.inode, other.inode);
    FileIdentity folder{};
    ASSERT_TRUE(file_identity(std::filesystem::temp_directory_path().string().c_str(), &folder));
    EXPECT_FALSE(folder.regular);
}

TEST(WindowsFile, OutputReplacesOnCommitAndLeavesNothingOnDiscard) {
    const std::filesystem::path folder = scratch_folder("kivo_outputs");
    const std::string target = (folder / "out.bin").string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before output_open looks at it.
    std::ofstream(target, std::ios::binary) << "old";

    OutputHandle out;
    ASSERT_EQ(output_open(target.c_str(), false, &out), 0);
    ASSERT_EQ(output_write(&out, "new bytes", 9), 0);
    // Overwrites one byte in place: "new bytes" becomes "New bytes", with the length still 9.
    ASSERT_EQ(output_write_at(&out, 0, "N", 1), 0);
    EXPECT_EQ(read_all(target), "old");  // nothing shows before the commit
    ASSERT_EQ(output_commit(&out), 0);
    EXPECT_EQ(read_all(target), "New bytes");

    OutputHandle dropped;
    ASSERT_EQ(output_open(target.c_str(), false, &dropped), 0);
    ASSERT_EQ(output_write(&dropped, "half", 4), 0);
    output_discard(&dropped);
    EXPECT_EQ(read_all(target), "New bytes");
    // Only out.bin may remain. A second entry would be a temporary that the commit or the discard
    // failed to remove.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        (void)entry;
        entries++;
    }
    EXPECT_EQ(entries, 1) << "a temporary was left beside the target";
    std::filesystem::remove_all(folder);
}

TEST(WindowsFile, MemoryFileReadsBackAndOpensAgainByName) {
    FileHandle memory = memory_file_create("kivo-test");
    ASSERT_NE(memory, NO_FILE);
    const std::vector<uint8_t> bytes = test::pattern_bytes(5000);
    ASSERT_EQ(file_write_all(memory, bytes.data(), static_cast<uint32_t>(bytes.size())), 1);
    const std::string name = file_handle_name(memory);
    ASSERT_FALSE(name.empty());
    // The second handle has a position of its own: it reads all 5000 bytes from the start, though
    // the first handle stands at the end after writing.
    FileHandle again = file_open_existing(name.c_str());
    ASSERT_NE(again, NO_FILE) << name;
    std::vector<uint8_t> got(bytes.size());
    EXPECT_EQ(file_read(again, got.data(), static_cast<uint32_t>(got.size())), bytes.size());
    EXPECT_EQ(got, bytes);
    file_close(again);
    file_close(memory);
    // The file goes with its last handle.
    EXPECT_NE(file_check_readable(name.c_str()), 0);
}

TEST(WindowsProfile, WritesAndReadsTheSystemProfile) {
    const std::string section = "Kivo Test Section";
    // The line break is expected back as a space, so a value always reads as one line.
    ASSERT_TRUE(profile_write(section, "Value", "first\nline"));
    EXPECT_EQ(profile_read(section, "Value", "none"), "first line");
    // Names compare without regard to case; a missing key gives the fallback.
    EXPECT_EQ(profile_read("KIVO TEST SECTION", "value", "none"), "first line");
    EXPECT_EQ(profile_read(section, "Missing", "fallback"), "fallback");
    // A value of 3000 characters must come back whole, so the reader may not cut it at a small
    // fixed buffer.
    const std::string long_value(3000, 'x');
    ASSERT_TRUE(profile_write(section, "Long", long_value));
    EXPECT_EQ(profile_read(section, "Long", ""), long_value);
    EXPECT_FALSE(profile_path().empty());
}

TEST(WindowsResources, StringSixteenIsTheFilledCommandLine) {
    char line[600];
    // The returned count leaves out the terminator, which still needs its byte in the buffer.
    EXPECT_EQ(load_string_resource(16, line, sizeof line), data::EMBEDDED_COMMAND_LINE_SIZE);
    EXPECT_EQ(std::string(line), std::string(data::EMBEDDED_COMMAND_LINE_SIZE, data::EMBEDDED_FILLER));
    // A short buffer gets what fits and its terminator.
    char small[8];
    // Of the 8 bytes, 7 take characters and the last takes the terminator.
    EXPECT_EQ(load_string_resource(16, small, sizeof small), 7u);
    EXPECT_EQ(std::string(small), "~~~~~~~");
    // An id with no string gives 0.
    EXPECT_EQ(load_string_resource(17, line, sizeof line), 0u);

    // This array has room for the characters alone and no terminator, so the string below is built
    // with an explicit length.
    char embedded[data::EMBEDDED_COMMAND_LINE_SIZE];
    data::read_embedded_command_line(embedded, sizeof embedded);
    EXPECT_EQ(std::string(embedded, sizeof embedded), std::string(sizeof embedded, data::EMBEDDED_FILLER));
}

}  // namespace
}  // namespace kivo::platform
