/*
 * Checks the per-thread error text and the millisecond timer. The text tests write through
 * set_error_text and read it back on two threads, also through the display's name for it. The
 * timer tests read no real clock: the fixture installs functions that return FakeClock's values,
 * and each test moves those values by hand between calls to ms_timer. The fixture resets values
 * and timer before each test and removes the sources afterwards, so no state carries over.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "base/error_text.h"
#include "base/timer.h"
#include "display/display_buffer.h"
#include "platform/clock.h"

namespace kivo {
namespace {

TEST(ErrorText, KeepsAtMost254Characters) {
    std::string long_text(300, 'x');
    // Index 253 is the last of the 254 characters kept, so the terminator must come after it.
    long_text[253] = 'y';
    set_error_text(long_text.c_str());
    EXPECT_EQ(std::strlen(error_text), 254u);
    EXPECT_EQ(error_text[253], 'y');
    set_error_text("Error opening file.");
    EXPECT_STREQ(error_text, "Error opening file.");
}

TEST(ErrorText, IsOneTextPerThreadThatTheDisplayBufferSharesToo) {
    set_error_text("Not a Kivo file.");
    std::string seen_at_start, seen_by_display;
    bool display_shares = false;
    std::thread other([&] {
        seen_at_start = error_text;
        set_error_text("No capable blitting style available.");
        seen_by_display = buffer_error_text;
        // Comparing addresses shows that both names share one storage, not merely equal text.
        display_shares = static_cast<const char*>(buffer_error_text) == static_cast<const char*>(error_text);
    });
    // The thread writes its findings into locals of the test, which may be read only once it has
    // been joined.
    other.join();
    EXPECT_EQ(seen_at_start, "") << "a thread starts with no reason";
    EXPECT_EQ(seen_by_display, "No capable blitting style available.");
    EXPECT_TRUE(display_shares);
    EXPECT_STREQ(error_text, "Not a Kivo file.") << "the other thread's failure is its own";
    EXPECT_EQ(static_cast<const char*>(buffer_error_text), static_cast<const char*>(error_text));
}

// A scripted clock: the counter runs at 1 MHz; the tick count is in milliseconds.
struct FakeClock {
    // Static because the clock sources are plain function pointers and carry no object.
    static inline uint64_t frequency = 1000000;
    static inline uint64_t counter = 0;
    static inline uint32_t tick = 0;
    static inline uint32_t multimedia = 0;
    static uint64_t freq() { return frequency; }
    static uint64_t value() { return counter; }
    static uint32_t ticks() { return tick; }
    static uint32_t mm() { return multimedia; }
    static void advance_ms(uint32_t ms) {
        // At 1 MHz a millisecond is 1000 counts, so both clocks move by the same time and agree.
        counter += uint64_t{ms} * 1000;
        tick += ms;
    }
};

class MsTimer : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeClock::frequency = 1000000;
        // A start far from zero shows that the timer subtracts its first reading.
        FakeClock::counter = 5'000'000'000ull;
        FakeClock::tick = 123456;
        FakeClock::multimedia = 777;
        platform::install_clock_sources(&sources_);
        reset_ms_timer();
    }
    void TearDown() override {
        platform::install_clock_sources(nullptr);
        reset_ms_timer();
    }
    platform::ClockSources sources_{FakeClock::freq, FakeClock::value, FakeClock::ticks, FakeClock::mm};
};

TEST_F(MsTimer, FirstCallIsZeroThenFollowsCounter) {
    EXPECT_EQ(ms_timer(), 0u);
    FakeClock::advance_ms(40);
    EXPECT_EQ(ms_timer(), 40u);
    FakeClock::counter += 500;  // half a millisecond, tick unchanged: small drift is tolerated
    EXPECT_EQ(ms_timer(), 40u);
    // The counter is now 1040.5 ms past the start, and the half is dropped.
    FakeClock::advance_ms(1000);
    EXPECT_EQ(ms_timer(), 1040u);
}

TEST_F(MsTimer, CounterJumpFollowsTickCount) {
    EXPECT_EQ(ms_timer(), 0u);
    FakeClock::advance_ms(100);
    EXPECT_EQ(ms_timer(), 100u);
    FakeClock::counter += 5'000'000;  // the counter leaps 5 s ahead; the tick count moves 10 ms
    FakeClock::advance_ms(10);
    // The counter alone would give 5110 ms; the ticks say 110.
    EXPECT_EQ(ms_timer(), 110u);
    FakeClock::advance_ms(10);
    EXPECT_EQ(ms_timer(), 120u);  // the correction stays
}

TEST_F(MsTimer, NeverGoesBackwards) {
    EXPECT_EQ(ms_timer(), 0u);
    FakeClock::advance_ms(1000);
    EXPECT_EQ(ms_timer(), 1000u);
    FakeClock::counter -= 150'000;  // 150 ms back, within the drift allowance
    // The counter now says 850 ms, but the last result is held.
    EXPECT_EQ(ms_timer(), 1000u);
    FakeClock::counter += 150'000;
    FakeClock::advance_ms(5);
    EXPECT_EQ(ms_timer(), 1005u);
}

TEST_F(MsTimer, WithoutCounterUsesMultimediaTime) {
    FakeClock::frequency = 0;
    // The multimedia time is returned as it is, not counted from the first call.
    EXPECT_EQ(ms_timer(), 777u);
    FakeClock::multimedia = 800;
    EXPECT_EQ(ms_timer(), 800u);
}

}  // namespace
}  // namespace kivo
