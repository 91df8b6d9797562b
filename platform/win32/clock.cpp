#include "platform/clock.h"

#include "platform/win32/system_headers.h"
#include <mmsystem.h>

#include <atomic>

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

std::atomic<const ClockSources*> installed{&kSystem};
std::atomic<int> resolution_requests{0};

}  // namespace

const ClockSources& system_clock_sources() { return kSystem; }

void install_clock_sources(const ClockSources* sources) {
    installed.store(sources != nullptr ? sources : &kSystem);
}

uint64_t counter_frequency() { return installed.load()->counter_frequency(); }
uint64_t counter_value() { return installed.load()->counter_value(); }
uint32_t tick_count() { return installed.load()->tick_count(); }
uint32_t multimedia_time() { return installed.load()->multimedia_time(); }

// A 1 ms system timer while anyone asks for it; the system counts the requests too.
void begin_timer_resolution() {
    timeBeginPeriod(1);
    resolution_requests.fetch_add(1);
}
void end_timer_resolution() {
    timeEndPeriod(1);
    resolution_requests.fetch_sub(1);
}
int timer_resolution_requests() { return resolution_requests.load(); }

}  // namespace kivo::platform
