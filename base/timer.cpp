#include "base/timer.h"

#include <atomic>

#include "platform/clock.h"

namespace kivo {
namespace {

// Called from every thread; a lost update at most repeats a value, but each field is atomic so
// that no read is torn.
struct TimerState {
    std::atomic<bool> started{false};
    std::atomic<uint64_t> frequency{0};
    std::atomic<uint64_t> origin{0};
    std::atomic<uint32_t> last_value{0};
    std::atomic<uint32_t> last_tick{0};
    std::atomic<uint32_t> correction{0};
};

TimerState state;

}  // namespace

void reset_ms_timer() {
    state.started = false;
    state.frequency = 0;
    state.origin = 0;
    state.last_value = 0;
    state.last_tick = 0;
    state.correction = 0;
}

uint32_t ms_timer() {
    if (!state.started.load(std::memory_order_acquire)) {
        uint64_t frequency = platform::counter_frequency();
        state.frequency = frequency;
        if (frequency == 0) {
            state.started.store(true, std::memory_order_release);
            return platform::multimedia_time();
        }
        state.origin = platform::counter_value();
        state.last_value = 0;
        state.last_tick = platform::tick_count();
        state.correction = 0;
        state.started.store(true, std::memory_order_release);
        return 0;
    }
    uint64_t frequency = state.frequency;
    if (frequency == 0) return platform::multimedia_time();

    uint64_t counter = platform::counter_value();
    uint32_t tick = platform::tick_count();
    uint64_t elapsed = counter - state.origin;
    // elapsed * 1000 / frequency without overflowing for long runs.
    uint64_t whole = elapsed / frequency;
    uint64_t rest = elapsed % frequency;
    uint64_t ms64 = whole * 1000u + rest * 1000u / frequency;
    uint32_t last_value = state.last_value;
    uint32_t ms = static_cast<uint32_t>(ms64) + state.correction;
    int32_t drift = static_cast<int32_t>((tick - state.last_tick) - (ms - last_value));
    if (drift > 200 || drift < -200) {
        // The counter jumped; the tick count is believed.
        state.correction = state.correction + static_cast<uint32_t>(drift);
        ms += static_cast<uint32_t>(drift);
    }
    if (ms - last_value > 0xC0000000u) return last_value;  // would go backwards
    state.last_value = ms;
    state.last_tick = tick;
    return ms;
}

}  // namespace kivo
