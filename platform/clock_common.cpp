// The timer's clocks as both back ends keep them: the back end's own sources unless a test
// installed others, and the count of timer-resolution requests.
#include <atomic>
#include <chrono>

#include "platform/back_end.h"
#include "platform/clock.h"

namespace kivo::platform {
namespace {

std::atomic<const ClockSources*> installed{nullptr};
std::atomic<int> resolution_requests{0};

const ClockSources& current() {
    const ClockSources* own = installed.load();
    return own != nullptr ? *own : system_clock_sources();
}

}  // namespace

void install_clock_sources(const ClockSources* sources) { installed.store(sources); }

uint64_t counter_frequency() { return current().counter_frequency(); }
uint64_t counter_value() { return current().counter_value(); }
uint32_t tick_count() { return current().tick_count(); }
uint32_t multimedia_time() { return current().multimedia_time(); }

void begin_timer_resolution() {
    system_timer_resolution(true);
    resolution_requests.fetch_add(1);
}
void end_timer_resolution() {
    system_timer_resolution(false);
    resolution_requests.fetch_sub(1);
}
int timer_resolution_requests() { return resolution_requests.load(); }

uint32_t real_time_ms() {
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

}  // namespace kivo::platform
