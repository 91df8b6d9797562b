/*
 * Answers small questions about the desktop session through the C library, SDL and uname.
 */
#include "platform/desktop.h"

#include <SDL.h>
#include <sys/utsname.h>

#include <cstring>
#include <ctime>

namespace kivo::platform {

CalendarDate local_date() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    if (localtime_r(&now, &parts) == nullptr) return CalendarDate{1970, 1, 1};
    return CalendarDate{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday};
}

void hold_system_screen_saver(bool hold) {
    // Without SDL video the request is dropped, not remembered for later.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
    if (hold)
        SDL_DisableScreenSaver();
    else
        SDL_EnableScreenSaver();
}

bool running_32_bit_on_64_bit() {
    if (sizeof(void*) != 4) return false;
    utsname name{};
    if (uname(&name) != 0) return false;
    // A machine name such as "x86_64" matches; "i686" does not.
    return std::strstr(name.machine, "64") != nullptr;
}

}  // namespace kivo::platform
