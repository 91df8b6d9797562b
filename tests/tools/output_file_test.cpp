// The files the tools write: which kinds of target are replaced, which are written in place, and
// what is never written at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/run_command.h"
#include "tools/output_file.h"

namespace kivo::tools {
namespace {

using test_support::read_whole_file;
using test_support::TemporaryDirectory;
using test_support::write_text_file;

std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

mode_t permissions_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

mode_t kind_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & S_IFMT;
}

TEST(OutputFile, ARegularFileIsReplacedWholeOnlyWhenCommitted) {
    TemporaryDirectory dir;
    const mode_t old_mask = umask(022);
    {
        OutputFile out(dir.file("new.bin"));
        out.write("fresh");
        EXPECT_FALSE(std::filesystem::exists(dir.file("new.bin")))
            << "nothing under the real name before the end";
        EXPECT_EQ(names_in(dir.path).size(), 1u) << "the temporary lies beside the target";
        out.commit();
    }
    EXPECT_EQ(read_whole_file(dir.file("new.bin")), "fresh");
    EXPECT_EQ(permissions_of(dir.file("new.bin")), 0644u) << "a new file as the creation mask allows";
    umask(old_mask);

    // An existing file keeps its permissions; its bytes stay as they were until the commit.
    ASSERT_TRUE(write_text_file(dir.file("old.bin"), "old contents"));
    ASSERT_EQ(chmod(dir.file("old.bin").c_str(), 0640), 0);
    {
        OutputFile out(dir.file("old.bin"));
        out.write(std::string(200000, 'n'));  // past the pieces the file is written in
        EXPECT_EQ(read_whole_file(dir.file("old.bin")), "old contents");
        const char head[] = "HEAD";
        ASSERT_TRUE(out.seekable());
        out.write_at(0, head, 4);
        out.commit();
    }
    EXPECT_EQ(read_whole_file(dir.file("old.bin")), "HEAD" + std::string(199996, 'n'));
    EXPECT_EQ(permissions_of(dir.file("old.bin")), 0640u);

    // An output given up (a failed run) leaves the target untouched and no temporary.
    { OutputFile(dir.file("old.bin")).write("half of it"); }
    EXPECT_EQ(read_whole_file(dir.file("old.bin")).size(), 200000u);
    EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"new.bin", "old.bin"}));

    // A program keeps the permissions it had and may be run by whoever may read it.
    {
        OutputFile out(dir.file("old.bin"), true);
        out.commit();
    }
    EXPECT_EQ(permissions_of(dir.file("old.bin")), 0750u);

    // A file we may not write is not replaced either (root may write anything).
    ASSERT_EQ(chmod(dir.file("new.bin").c_str(), 0444), 0);
    if (access(dir.file("new.bin").c_str(), W_OK) != 0) {
        EXPECT_THROW(OutputFile(dir.file("new.bin")), std::runtime_error);
        EXPECT_EQ(read_whole_file(dir.file("new.bin")), "fresh");
    }
}

TEST(OutputFile, TwoWritersOfOneTargetNeverShareATemporary) {
    TemporaryDirectory dir;
    OutputFile first(dir.file("out"));
    OutputFile second(dir.file("out"));
    first.write("first");
    second.write("second");
    EXPECT_EQ(names_in(dir.path).size(), 2u);
    first.commit();
    EXPECT_EQ(read_whole_file(dir.file("out")), "first");
    second.commit();
    EXPECT_EQ(read_whole_file(dir.file("out")), "second");
    EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"out"}));
}

TEST(OutputFile, DevicesFifosAndLinksAreWrittenNotReplaced) {
    TemporaryDirectory dir;
    {
        OutputFile out("/dev/null");
        EXPECT_FALSE(out.seekable());
        out.write("gone");
        out.commit();
    }
    EXPECT_EQ(kind_of("/dev/null"), static_cast<mode_t>(S_IFCHR));

    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = read_whole_file(dir.file("fifo")); });
    {
        OutputFile out(dir.file("fifo"));
        out.write("through the pipe");
        out.commit();
    }
    reader.join();
    EXPECT_EQ(received, "through the pipe");
    EXPECT_EQ(kind_of(dir.file("fifo")), static_cast<mode_t>(S_IFIFO));

    // A link stays a link (also a relative one, also one that points at nothing yet); its target
    // gets the bytes, replaced under a temporary beside the target.
    std::filesystem::create_directory(dir.file("sub"));
    ASSERT_TRUE(write_text_file(dir.file("sub/target"), "before"));
    std::filesystem::create_symlink("sub/target", dir.file("link"));
    std::filesystem::create_symlink("link", dir.file("link-to-link"));
    std::filesystem::create_symlink("not-yet", dir.file("sub/dangling"));
    for (const char* name : {"link", "link-to-link"}) {
        OutputFile out(dir.file(name));
        out.write(name);
        EXPECT_EQ(names_in(dir.file("sub")).size(), 3u) << "the temporary is beside the target";
        out.commit();
        EXPECT_EQ(kind_of(dir.file(name)), static_cast<mode_t>(S_IFLNK));
        EXPECT_EQ(read_whole_file(dir.file("sub/target")), name);
    }
    {
        OutputFile out(dir.file("sub/dangling"));
        out.write("made");
        out.commit();
    }
    EXPECT_EQ(kind_of(dir.file("sub/dangling")), static_cast<mode_t>(S_IFLNK));
    EXPECT_EQ(read_whole_file(dir.file("sub/not-yet")), "made");
    EXPECT_EQ(names_in(dir.file("sub")), (std::set<std::string>{"target", "dangling", "not-yet"}));

    // Nothing replaces a directory.
    EXPECT_THROW(OutputFile(dir.file("sub")), std::runtime_error);
}

TEST(OutputFile, AnInputIsNeverWrittenUnderAnyName) {
    TemporaryDirectory dir;
    ASSERT_TRUE(write_text_file(dir.file("movie"), "the input"));
    ASSERT_EQ(link(dir.file("movie").c_str(), dir.file("hard").c_str()), 0);
    std::filesystem::create_symlink("movie", dir.file("soft"));
    std::filesystem::create_directory(dir.file("sub"));
    protect_input(dir.file("movie"));
    for (const std::string& name :
         {dir.file("movie"), dir.file("hard"), dir.file("soft"), dir.file("sub/../movie")}) {
        try {
            OutputFile out(name);
            ADD_FAILURE() << name << " was opened for writing";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("is the same file as the input " + dir.file("movie")),
                      std::string::npos)
                << e.what();
        }
    }
    EXPECT_EQ(read_whole_file(dir.file("movie")), "the input");
    EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"movie", "hard", "soft", "sub"}));
    // Another file is written as usual.
    {
        OutputFile out(dir.file("other"));
        out.commit();
    }
    EXPECT_TRUE(std::filesystem::exists(dir.file("other")));
    forget_inputs();
}

}  // namespace
}  // namespace kivo::tools
