#include <gtest/gtest.h>

#include "fakes.h"
#include "sound/silent.h"

namespace kivo {
namespace {

struct SilentTest : ::testing::Test {
    test::ManualClock clock;
    SoundTrack slot{};
    ~SilentTest() override { slot.operations.close(&slot); }

    // Feeds until the output refuses; returns the bytes it took.
    uint64_t feed_all() {
        uint64_t taken = 0;
        while (slot.operations.ready(&slot)) {
            uint8_t* address = nullptr;
            uint32_t bytes = 0;
            if (!slot.operations.get_space(&slot, &address, &bytes)) break;
            slot.operations.commit(&slot, bytes);
            taken += bytes;
        }
        return taken;
    }
};

TEST_F(SilentTest, TakesAPrefillThenSoundAtThePlayedRate) {
    ASSERT_EQ(silent_sound_open(&slot, 44100, 16, 2, 0, nullptr), 1);
    EXPECT_EQ(slot.feed_threshold, 8960u);
    EXPECT_EQ(feed_all(), 106496u);  // 600 ms, then it plays
    clock.advance(100);
    EXPECT_EQ(feed_all(), 17640u);  // 100 ms of 176400 bytes a second
    clock.advance(1000);
    EXPECT_EQ(sound_track_take_underrun(&slot), 0u);
    EXPECT_TRUE(slot.operations.ready(&slot));  // everything played: ran dry
    EXPECT_EQ(sound_track_take_underrun(&slot), 1u);
    EXPECT_EQ(feed_all(), 106496u);  // and fills up again
}

TEST_F(SilentTest, PauseStopsTheClock) {
    ASSERT_EQ(silent_sound_open(&slot, 22050, 8, 1, 0, nullptr), 1);
    feed_all();
    clock.advance(200);
    EXPECT_EQ(slot.operations.pause(&slot, 1), 1);
    EXPECT_FALSE(slot.operations.ready(&slot));
    clock.advance(10000);
    EXPECT_EQ(slot.operations.pause(&slot, 0), 0);
    EXPECT_EQ(feed_all(), 4410u);  // only the 200 ms before the pause were played
    EXPECT_EQ(sound_track_take_underrun(&slot), 0u);
}

TEST_F(SilentTest, OffEmptiesItAndOnPrefillsAgain) {
    SoundMovieLength movie{5, 25, 1};  // 0.2 s
    ASSERT_EQ(silent_sound_open(&slot, 44100, 16, 2, 0, &movie), 1);
    EXPECT_EQ(feed_all(), 106496u);
    EXPECT_EQ(slot.operations.on_off(&slot, 0), 0);
    EXPECT_FALSE(slot.operations.ready(&slot));
    EXPECT_EQ(slot.operations.on_off(&slot, 1), 1);
    // Not playing yet until the 0.2 s prefill is in.
    EXPECT_EQ(feed_all(), 106496u);
    EXPECT_EQ(silent_bytes_committed(&slot), 2u * 106496u);
}

}  // namespace
}  // namespace kivo
