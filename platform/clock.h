#pragma once
// The clocks behind the millisecond timer. Tests can install their own sources.
#include <cstdint>

namespace kivo::platform {

struct ClockSources {
    // Counts per second of the performance counter; 0 = no performance counter.
    uint64_t (*counter_frequency)();
    uint64_t (*counter_value)();
    // Milliseconds since an arbitrary start, wrapping at 2^32.
    uint32_t (*tick_count)();
    uint32_t (*multimedia_time)();
};

// Null restores the system's sources: CLOCK_MONOTONIC_RAW nanoseconds as the counter,
// CLOCK_MONOTONIC_COARSE milliseconds as the tick count, CLOCK_MONOTONIC milliseconds as the
// multimedia time.
void install_clock_sources(const ClockSources* sources);

uint64_t counter_frequency();
uint64_t counter_value();
uint32_t tick_count();
uint32_t multimedia_time();

// Timer-resolution requests: the system timer is already fine-grained here, so they only count.
void begin_timer_resolution();
void end_timer_resolution();
int timer_resolution_requests();

}  // namespace kivo::platform
