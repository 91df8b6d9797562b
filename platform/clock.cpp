/*
 * Reads three Linux monotonic clocks through one nanosecond helper and hands them to the shared
 * clock code as a fixed table of functions.
 */
#include "platform/clock.h"

#include <time.h>

#include "platform/back_end.h"

namespace kivo::platform {
namespace {

uint64_t read_ns(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    // Widening the seconds first keeps the product in 64 bits: 2 s and 5 ns give 2000000005.
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t system_frequency() { return 1000000000u; }
uint64_t system_counter() { return read_ns(CLOCK_MONOTONIC_RAW); }
uint32_t system_tick() { return static_cast<uint32_t>(read_ns(CLOCK_MONOTONIC_COARSE) / 1000000u); }
uint32_t system_multimedia() { return static_cast<uint32_t>(read_ns(CLOCK_MONOTONIC) / 1000000u); }

const ClockSources kSystem{system_frequency, system_counter, system_tick, system_multimedia};

}  // namespace

const ClockSources& system_clock_sources() { return kSystem; }

// The system timer is already fine-grained here: the requests are only counted.
void system_timer_resolution(bool) {}

}  // namespace kivo::platform
