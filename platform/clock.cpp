#include "platform/clock.h"

#include <time.h>

#include <atomic>

namespace kivo::platform {
namespace {

uint64_t read_ns(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t system_frequency() { return 1000000000u; }
uint64_t system_counter() { return read_ns(CLOCK_MONOTONIC_RAW); }
uint32_t system_tick() { return static_cast<uint32_t>(read_ns(CLOCK_MONOTONIC_COARSE) / 1000000u); }
uint32_t system_multimedia() { return static_cast<uint32_t>(read_ns(CLOCK_MONOTONIC) / 1000000u); }

const ClockSources kSystem{system_frequency, system_counter, system_tick, system_multimedia};

std::atomic<const ClockSources*> installed{&kSystem};
std::atomic<int> resolution_requests{0};

}  // namespace

void install_clock_sources(const ClockSources* sources) {
    installed.store(sources != nullptr ? sources : &kSystem);
}

uint64_t counter_frequency() { return installed.load()->counter_frequency(); }
uint64_t counter_value() { return installed.load()->counter_value(); }
uint32_t tick_count() { return installed.load()->tick_count(); }
uint32_t multimedia_time() { return installed.load()->multimedia_time(); }

void begin_timer_resolution() { resolution_requests.fetch_add(1); }
void end_timer_resolution() { resolution_requests.fetch_sub(1); }
int timer_resolution_requests() { return resolution_requests.load(); }

}  // namespace kivo::platform
