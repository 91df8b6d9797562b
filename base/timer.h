#pragma once
// The one clock of the whole system: unsigned 32-bit milliseconds, compared by difference so
// that a wrap is harmless.
#include <cstdint>

namespace kivo {

uint32_t ms_timer();

// Forgets the timer's state so the next call is a first call again (tests with their own clocks).
void reset_ms_timer();

}  // namespace kivo
