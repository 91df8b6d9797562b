#pragma once
// Milliseconds that a test sets by hand, as every clock of the library: the millisecond timer reads
// them exactly, from 1000 on at the start. Worker threads may read them while the test sets them.
#include <atomic>
#include <cstdint>

namespace kivo::test_support {

struct ScriptedClock {
    static inline std::atomic<uint32_t> ms{0};

    // Installs the clock and restarts the millisecond timer at ms = 1000.
    static void install();
    // Gives the system's clocks back.
    static void remove();
};

}  // namespace kivo::test_support
