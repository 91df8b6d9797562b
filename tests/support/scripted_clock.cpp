#include "support/scripted_clock.h"

#include "base/timer.h"
#include "platform/clock.h"

namespace kivo::test_support {
namespace {

uint64_t frequency() { return 1000; }
uint64_t counter() { return ScriptedClock::ms.load(); }
uint32_t milliseconds() { return ScriptedClock::ms.load(); }

const platform::ClockSources sources{frequency, counter, milliseconds, milliseconds};

}  // namespace

void ScriptedClock::install() {
    // The timer counts from its first call: make that call at 0 so that it reads ms itself.
    ms = 0;
    platform::install_clock_sources(&sources);
    reset_ms_timer();
    ms_timer();
    ms = 1000;
}

void ScriptedClock::remove() {
    platform::install_clock_sources(nullptr);
    reset_ms_timer();
}

}  // namespace kivo::test_support
