/*
 * Checks a fixed-size ring of window events through push, pop and removal by window. Each event
 * carries a distinct key, so the keys popped at the end show both which events survived and in
 * what order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/window_event_ring.h"

namespace kivo::platform {
namespace {

// Windows are told apart by address alone; the ring never looks inside one.
Window* fake_window(uintptr_t n) { return reinterpret_cast<Window*>(n * 64); }

WindowEvent message(uintptr_t window, uint32_t key) {
    WindowEvent event{};
    event.message = WindowMessage::key_down;
    event.window = fake_window(window);
    event.key = key;
    return event;
}

// Pops until the ring reports empty, so a comparison catches missing, extra and reordered events,
// and the next push starts from an empty ring.
template <int Size>
std::vector<uint32_t> drain(WindowEventRing<Size>& ring) {
    std::vector<uint32_t> keys;
    WindowEvent event;
    while (ring.pop(&event)) keys.push_back(event.key);
    return keys;
}

TEST(WindowEventRing, HandsOutOldestFirstAcrossTheWrap) {
    WindowEventRing<4> ring;
    WindowEvent event;
    EXPECT_FALSE(ring.pop(&event));
    for (uint32_t key = 1; key <= 3; ++key) ring.push(message(1, key));
    for (uint32_t key = 1; key <= 2; ++key) {
        ASSERT_TRUE(ring.pop(&event));
        EXPECT_EQ(event.key, key);
    }
    for (uint32_t key = 4; key <= 6; ++key) ring.push(message(1, key));  // past the end: full, nothing lost
    EXPECT_EQ(drain(ring), (std::vector<uint32_t>{3, 4, 5, 6}));
    EXPECT_FALSE(ring.pop(&event));
}

TEST(WindowEventRing, FullRingDropsTheOldestForTheNewest) {
    WindowEventRing<3> ring;
    // Five pushes into three places: 4 displaces 1 and 5 displaces 2, leaving 3, 4, 5.
    for (uint32_t key = 1; key <= 5; ++key) ring.push(message(1, key));
    EXPECT_EQ(drain(ring), (std::vector<uint32_t>{3, 4, 5}));
}

TEST(WindowEventRing, DroppingAWindowKeepsTheOthersInOrder) {
    WindowEventRing<4> ring;
    WindowEvent event;
    ring.push(message(1, 1));
    ASSERT_TRUE(ring.pop(&event));  // the messages below then wrap past the end
    // Even keys go to window 2 and odd keys to window 3, so the removed events 2 and 4 lie between
    // kept ones.
    for (uint32_t key = 2; key <= 5; ++key) ring.push(message(key % 2 == 0 ? 2 : 3, key));
    ring.drop_messages_of(fake_window(2));
    EXPECT_EQ(drain(ring), (std::vector<uint32_t>{3, 5}));
    // A push after the removal must come out alone, with no removed event reappearing.
    ring.push(message(3, 6));
    EXPECT_EQ(drain(ring), (std::vector<uint32_t>{6}));
}

}  // namespace
}  // namespace kivo::platform
