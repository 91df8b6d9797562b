/*
 * Checks the processor count, the executable's path, the profile file and the message boxes
 * against the real file system, environment and stderr. The profile tests share a fixture that
 * points XDG_CONFIG_HOME at a temporary directory and puts the old value back afterwards. They
 * compare both what profile_read returns and the exact text of the file, so a change in layout
 * fails them too.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/message_box.h"
#include "platform/profile.h"
#include "platform/system.h"
#include "support/run_command.h"

namespace kivo::platform {
namespace {

TEST(System, ProcessorCountAndExecutablePath) {
    EXPECT_GE(processor_count(), 1);
    std::string path = executable_path();
    // This is the name of the test binary itself, so renaming that target means changing it here.
    EXPECT_EQ(std::filesystem::path(path).filename(), "test_platform");
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

// Points the profile at a fresh directory for the length of a test.
class Profile : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        had_old_ = old != nullptr;
        // Copied at once, because the setenv below may invalidate the pointer getenv returned.
        if (had_old_) old_ = old;
        setenv("XDG_CONFIG_HOME", dir_.path.c_str(), 1);
    }
    void TearDown() override {
        if (had_old_) {
            setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
        } else {
            // An unset variable is removed again rather than left as an empty string.
            unsetenv("XDG_CONFIG_HOME");
        }
    }
    test_support::TemporaryDirectory dir_;
    bool had_old_ = false;
    std::string old_;
};

TEST_F(Profile, WritesAndReadsKeysOfSections) {
    EXPECT_EQ(profile_path(), dir_.path + "/kivo/profile.ini");
    EXPECT_EQ(profile_read("Zelto Video Tools", "KivoQuickPlay", "none"), "none");  // no file yet

    ASSERT_TRUE(profile_write("Zelto Video Tools", "KivoQuickPlay", "/L3 /S"));
    ASSERT_TRUE(profile_write("Other", "Key", "1"));
    ASSERT_TRUE(profile_write("Zelto Video Tools", "LastVersionCheckDate", "20240101"));
    // A second write replaces the value in place: the key stays ahead of LastVersionCheckDate,
    // which was written before this call.
    ASSERT_TRUE(profile_write("Zelto Video Tools", "KivoQuickPlay", "/P"));

    EXPECT_EQ(profile_read("Zelto Video Tools", "KivoQuickPlay", ""), "/P");
    EXPECT_EQ(profile_read("zelto video tools", "kivoquickplay", ""), "/P");  // names ignore case
    EXPECT_EQ(profile_read("Zelto Video Tools", "LastVersionCheckDate", ""), "20240101");
    EXPECT_EQ(profile_read("Other", "Key", ""), "1");
    // The key exists only in the other section, so the default comes back.
    EXPECT_EQ(profile_read("Other", "KivoQuickPlay", "absent"), "absent");

    EXPECT_EQ(test_support::read_whole_file(profile_path()),
              "[Zelto Video Tools]\nKivoQuickPlay=/P\nLastVersionCheckDate=20240101\n\n[Other]\nKey=1\n");
    // Only the profile itself is left in its directory: the temporary file was renamed.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path + "/kivo")) {
        (void)entry;
        files++;
    }
    EXPECT_EQ(files, 1);
}

TEST_F(Profile, KeepsLinesItDoesNotKnow) {
    // The file is written here without profile_write, so its directory has to be made first.
    std::filesystem::create_directories(dir_.path + "/kivo");
    ASSERT_TRUE(test_support::write_text_file(profile_path(),
                                              "; a comment\n[Zelto Video Tools]\n  KivoQuickPlay = /Z \n"
                                              "odd line\n\n[Next]\nA=B\n"));
    // Reading trims the spaces around key and value, while the line in the file keeps them.
    EXPECT_EQ(profile_read("Zelto Video Tools", "KivoQuickPlay", ""), "/Z");
    // The line feed becomes a space, so a value cannot spill into a line of its own. The new key
    // goes after the section's last non-blank line, ahead of the blank line before [Next].
    ASSERT_TRUE(profile_write("Zelto Video Tools", "New", "x\ny"));
    EXPECT_EQ(test_support::read_whole_file(profile_path()),
              "; a comment\n[Zelto Video Tools]\n  KivoQuickPlay = /Z \nodd line\nNew=x y\n\n[Next]\nA=B\n");
}

TEST_F(Profile, RelativeConfigHomeFallsBackToHome) {
    // A relative path is ignored in favour of HOME. TearDown restores the variable even when the
    // test is skipped.
    setenv("XDG_CONFIG_HOME", "relative/dir", 1);
    const char* home = std::getenv("HOME");
    if (home == nullptr) GTEST_SKIP() << "no HOME";
    EXPECT_EQ(profile_path(), std::string(home) + "/.config/kivo/profile.ini");
}

TEST(MessageBox, GoesToStderrWhenForced) {
    setenv("KIVO_MESSAGES", "stderr", 1);
    EXPECT_TRUE(messages_to_stderr());
    testing::internal::CaptureStderr();
    message_box("Kivo Error", "Not a Kivo file.", MessageIcon::ERROR);
    // Text that already ends in a line feed gets no second one.
    message_box("Title", "ends with a line feed\n", MessageIcon::INFORMATION);
    bool answer = question_box("Kivo Video Player", "Check for a newer version?");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(answer);  // no one to answer: no
    EXPECT_EQ(err,
              "Kivo Error: Not a Kivo file.\nTitle: ends with a line feed\n"
              "Kivo Video Player: Check for a newer version?\n");
}

}  // namespace
}  // namespace kivo::platform
