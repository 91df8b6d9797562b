#pragma once
// Facts and services of the user's desktop session the player needs besides its window.

namespace kivo::platform {

struct CalendarDate {
    int year, month, day;  // month and day from 1
};

// Today in the local time zone.
CalendarDate local_date();

// Keeps the system's own screen saver and display power saving off (true) or lets them run again.
void hold_system_screen_saver(bool hold);

// True for a 32-bit program running on a 64-bit kernel.
bool running_32_bit_on_64_bit();

}  // namespace kivo::platform
