/*
 * Builds the web addresses the player opens and decides whether to ask the user to look for an
 * update. update_reminder_on checks that the tools program is present and that both the build and
 * the last check are old enough, then records today and asks; a yes opens the update page and
 * returns 1. Dates are compared as zero-padded year-month-day text, which sorts in calendar order.
 */
#include "player/update_reminder.h"

#include <cstdio>
#include <filesystem>

#include "platform/message_box.h"
#include "platform/profile.h"
#include "platform/system.h"
#include "platform/thread.h"
#include "platform/web_open.h"
#include "player/settings.h"

namespace kivo {
namespace {

// Where the executable lives: its path up to the last separator, at most 256 characters.
std::string executable_folder() {
    std::string path = platform::executable_path();
    size_t cut = path.find_last_of("/\\:");
    if (cut == std::string::npos) return std::string();
    // The separator is kept, so a file name can be appended directly. An empty result makes
    // update_reminder_on return 0.
    path.resize(cut + 1);
    if (path.size() > 256) return std::string();
    return path;
}

}  // namespace

std::string web_site_address() {
    std::string site = platform::profile_read(PROFILE_SECTION, PROFILE_WEB_SITE_KEY, DEFAULT_WEB_SITE);
    if (site.empty()) site = DEFAULT_WEB_SITE;
    while (!site.empty() && site.back() == '/') site.pop_back();
    return site;
}

std::string end_picture_page() { return web_site_address() + "?from=kivoplay&ver=" + PLAYER_VERSION; }

std::string update_page(bool win64) {
    return web_site_address() + "/scripts/kivover.asp?" + (win64 ? "win64&" : "") + "ver=" + PLAYER_VERSION;
}

std::string date_text(const platform::CalendarDate& d) {
    char text[40];
    std::snprintf(text, sizeof text, "%04i-%02i-%02i", d.year, d.month, d.day);
    return text;
}

// The result is only compared as text, so a day the month lacks does no harm: 2008-04-30 gives
// 2008-02-30, which still sorts before March. January becomes month 11 of the year before.
platform::CalendarDate two_months_ago(const platform::CalendarDate& t) {
    if (t.month > 2) return platform::CalendarDate{t.year, t.month - 2, t.day};
    return platform::CalendarDate{t.year - 1, t.month + 10, t.day};
}

platform::CalendarDate a_week_ago(const platform::CalendarDate& t) {
    if (t.day > 7) return platform::CalendarDate{t.year, t.month, t.day - 7};
    // 3 January becomes 26 December of the year before.
    if (t.month == 1) return platform::CalendarDate{t.year - 1, 12, t.day + 23};
    return platform::CalendarDate{t.year, t.month - 1, t.day + 23};
}

bool reminder_due(const platform::CalendarDate& today, const std::string& last_check) {
    // Strictly older: a build of 2008-02-12 first passes on 2008-04-13, not on 2008-04-12.
    if (!(std::string(BUILD_DATE) < date_text(two_months_ago(today)))) return false;
    // After a check on 2008-04-13 the next is due on 2008-04-21, when a week ago is 2008-04-14. An
    // empty text sorts before any date and so counts as due.
    return last_check.substr(0, 14) < date_text(a_week_ago(today));
}

int update_reminder(platform::Window* owner) { return update_reminder_on(owner, platform::local_date()); }

int update_reminder_on(platform::Window* owner, const platform::CalendarDate& today) {
    (void)owner;  // boxes here have no owner window; they are modal to the program all the same
    const std::string folder = executable_folder();
    std::error_code error;
    if (folder.empty() || !std::filesystem::exists(folder + TOOLS_PROGRAM_NAME, error)) return 0;
    const std::string last = platform::profile_read(PROFILE_SECTION, PROFILE_LAST_CHECK_KEY, BUILD_DATE);
    if (!reminder_due(today, last)) return 0;
    const std::string today_text = date_text(today);
    // Written before the question, so a no also puts off the next reminder.
    platform::profile_write(PROFILE_SECTION, PROFILE_LAST_CHECK_KEY, today_text);
    if (!platform::question_box(REMINDER_TITLE, REMINDER_QUESTION)) return 0;
    platform::open_web_address(update_page(is_wow64() == 1).c_str());
    platform::sleep_ms(250);
    platform::profile_write(PROFILE_SECTION, PROFILE_LAST_CHECK_KEY, today_text);
    return 1;
}

int is_wow64() {
    static int answer = -1;
    if (answer < 0) answer = platform::running_32_bit_on_64_bit() ? 1 : 0;
    return answer;
}

}  // namespace kivo
