#pragma once
// The maker's web site and the reminder, at most once a week once the player is two months old,
// that a newer version may exist.
#include <string>

#include "platform/desktop.h"
#include "platform/window.h"

namespace kivo {

constexpr const char* BUILD_DATE = "2008-02-12";
constexpr const char* PROFILE_LAST_CHECK_KEY = "LastVersionCheckDate";
constexpr const char* PROFILE_WEB_SITE_KEY = "WebSite";
constexpr const char* DEFAULT_WEB_SITE = "https://kivo.example";
// The maker's tools program; the reminder only runs where it is installed beside the player.
constexpr const char* TOOLS_PROGRAM_NAME = "didazuvoda.exe";
constexpr const char* REMINDER_TITLE = "New version check...";
constexpr const char* REMINDER_QUESTION =
    "It's been a while since you checked for a more recent Kivo version.\n\nWould you like to check for a "
    "newer "
    "version of Kivo on the Internet?\n\nIf you choose to check for a new version, Kivo will close to allow "
    "the "
    "update to install.";

// The maker's web site address (profile key "WebSite", else the default), without a final '/'.
std::string web_site_address();
// The page the end picture's click opens.
std::string end_picture_page();
// The update page; win64 adds the marker for a 32-bit player on a 64-bit system.
std::string update_page(bool win64);

// "%04i-%02i-%02i"
std::string date_text(const platform::CalendarDate& date);
// The same day number two months earlier.
platform::CalendarDate two_months_ago(const platform::CalendarDate& today);
// Seven days earlier, counting every earlier month as 30 days long (day + 23 of the previous one).
platform::CalendarDate a_week_ago(const platform::CalendarDate& today);
// Whether the reminder is due today given the last check's date text.
bool reminder_due(const platform::CalendarDate& today, const std::string& last_check);

// 1 when the program must end now (the user chose to look for the update).
int update_reminder(platform::Window* owner);
// The same on a given day (tests).
int update_reminder_on(platform::Window* owner, const platform::CalendarDate& today);

int is_wow64();

}  // namespace kivo
