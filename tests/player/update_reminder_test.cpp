// The update reminder's dates, and the reminder run in a folder where the tools program lives.
#include <gtest/gtest.h>

#include <filesystem>

#include "player/update_reminder.h"
#include "player_fixture.h"
#include "support/run_command.h"

namespace kivo {
namespace {

using platform::CalendarDate;

TEST(UpdateReminderDates, TwoMonthsAndAWeekEarlier) {
    EXPECT_EQ(date_text(two_months_ago({2008, 4, 12})), "2008-02-12");
    EXPECT_EQ(date_text(two_months_ago({2026, 1, 31})), "2025-11-31");  // the same day number
    EXPECT_EQ(date_text(two_months_ago({2026, 2, 5})), "2025-12-05");
    EXPECT_EQ(date_text(a_week_ago({2026, 3, 5})), "2026-02-28");  // whatever February's length
    EXPECT_EQ(date_text(a_week_ago({2026, 3, 8})), "2026-03-01");
    EXPECT_EQ(date_text(a_week_ago({2026, 3, 7})), "2026-02-30");
    EXPECT_EQ(date_text(a_week_ago({2026, 1, 2})), "2025-12-25");
}

TEST(UpdateReminderDates, DueOnlyOnceThePlayerIsTwoMonthsOldAndAWeekHasPassed) {
    EXPECT_FALSE(reminder_due({2008, 4, 12}, BUILD_DATE));  // two months ago is the build date
    EXPECT_TRUE(reminder_due({2008, 4, 13}, BUILD_DATE));
    EXPECT_FALSE(reminder_due({2008, 1, 1}, BUILD_DATE));
    EXPECT_TRUE(reminder_due({2026, 3, 5}, "2026-02-27"));
    EXPECT_FALSE(reminder_due({2026, 3, 5}, "2026-02-28"));  // exactly a week: not yet
    EXPECT_FALSE(reminder_due({2026, 3, 5}, "2026-03-05"));
    // Only 14 characters of the stored value count; junk compares as text.
    EXPECT_FALSE(reminder_due({2026, 3, 5}, "2026-03-01-and-more"));
    EXPECT_TRUE(reminder_due({2026, 3, 5}, ""));
}

TEST(UpdateReminderDates, Pages) {
    EXPECT_EQ(update_page(false), std::string(DEFAULT_WEB_SITE) + "/scripts/kivover.asp?ver=1.9e");
    EXPECT_EQ(update_page(true), std::string(DEFAULT_WEB_SITE) + "/scripts/kivover.asp?win64&ver=1.9e");
    if (sizeof(void*) == 8) {
        EXPECT_EQ(is_wow64(), 0);  // a 64-bit player never runs under the 32-bit layer
    }
}

// The whole reminder: a copy of the player beside the tools program asks once, stores today, and
// plays on after the answer No (the only answer without a display).
TEST(UpdateReminder, AsksOnceBesideTheToolsProgram) {
    test_support::TemporaryDirectory dir;
    const std::string copy = dir.file("ZivaRaro");
    std::filesystem::copy_file(test_support::built_program("ZivaRaro"), copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    ASSERT_TRUE(player_test::write_movie(dir.file("m.kvo"), player_test::TestMovie{.frames = 2}));

    // Without the tools program nothing is asked.
    player_test::PlayerRun run = player_test::run_player(dir.path, {"m", "/F"}, {}, copy);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err.find(REMINDER_TITLE), std::string::npos);

    ASSERT_TRUE(test_support::write_text_file(dir.file(TOOLS_PROGRAM_NAME), ""));
    run = player_test::run_player(dir.path, {"m", "/F", "/S"}, {}, copy);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err.rfind(std::string(REMINDER_TITLE) + ": " + REMINDER_QUESTION + "\n", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("Total frames played: 2"), std::string::npos);
    const std::string profile = test_support::read_whole_file(dir.file("kivo/profile.ini"));
    EXPECT_NE(profile.find(std::string(PROFILE_LAST_CHECK_KEY) + "=" + date_text(platform::local_date())),
              std::string::npos)
        << profile;

    // Asked today already.
    run = player_test::run_player(dir.path, {"m", "/F"}, {}, copy);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err.find(REMINDER_TITLE), std::string::npos);
}

}  // namespace
}  // namespace kivo
