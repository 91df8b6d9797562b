#include "platform/clock.h"

#include "platform/win32/system_headers.h"
#include <mmsystem.h>

#include "platform/back_end.h"

namespace kivo::platform {
namespace {

uint64_t system_frequency() {
    LARGE_INTEGER f{};
    return QueryPerformanceFrequency(&f) ? static_cast<uint64_t>(f.QuadPart) : 0;
}
uint64_t system_counter() {
    LARGE_INTEGER c{};
    return QueryPerformanceCounter(&c) ? static_cast<uint64_t>(c.QuadPart) : 0;
}
uint32_t system_tick() { return GetTickCount(); }
uint32_t system_multimedia() { return timeGetTime(); }

const ClockSources kSystem{system_frequency, system_counter, system_tick, system_multimedia};

}  // namespace

const ClockSources& system_clock_sources() { return kSystem; }

// A 1 ms system timer while anyone asks for it; the system counts the requests too.
void system_timer_resolution(bool fine) {
    if (fine)
        timeBeginPeriod(1);
    else
        timeEndPeriod(1);
}

}  // namespace kivo::platform
