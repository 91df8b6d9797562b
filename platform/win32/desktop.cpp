#include "platform/desktop.h"

#include "platform/win32/system_headers.h"

namespace kivo::platform {

CalendarDate local_date() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return CalendarDate{now.wYear, now.wMonth, now.wDay};
}

void hold_system_screen_saver(bool hold) {
    // The display stays on while the movie plays; the hold ends with the request.
    SetThreadExecutionState(hold ? ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED : ES_CONTINUOUS);
}

bool running_32_bit_on_64_bit() {
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

}  // namespace kivo::platform
