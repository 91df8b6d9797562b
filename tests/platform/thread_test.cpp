#include <gtest/gtest.h>

#include <atomic>

#include "platform/thread.h"

namespace kivo::platform {
namespace {

// Written by the test before the thread is resumed; read only by the thread.
struct Handoff {
    uint32_t value = 0;
    uint64_t seen_id = 0;
};

uint32_t report_value(void* argument) {
    auto* h = static_cast<Handoff*>(argument);
    h->seen_id = current_thread_id();
    return h->value;
}

TEST(Thread, SuspendedThreadRunsOnlyAfterResume) {
    Handoff h;
    Thread* t = thread_create(report_value, &h, ThreadStart::suspended);
    ASSERT_NE(t, nullptr);
    // Unsynchronised with the thread: a thread that ran early would read 0 (and race here).
    h.value = 42;
    uint64_t id = thread_id(t);
    thread_resume(t);
    EXPECT_EQ(thread_close(t), 42u);
    EXPECT_EQ(h.seen_id, id);
    EXPECT_NE(id, current_thread_id());
}

TEST(Thread, NeverResumedThreadEndsWithoutRunning) {
    Handoff h;
    h.value = 7;
    Thread* t = thread_create(report_value, &h, ThreadStart::suspended);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(thread_close(t), 0u);
    EXPECT_EQ(h.seen_id, 0u);
}

TEST(Thread, RunningThreadTakesALowerPriority) {
    static std::atomic<bool> release{false};
    release = false;
    auto wait_for_release = [](void*) -> uint32_t {
        while (!release.load()) sleep_ms(1);
        return 5;
    };
    Thread* t = thread_create(wait_for_release, nullptr, ThreadStart::running);
    ASSERT_NE(t, nullptr);
    // Lowering is always allowed; raising may be refused without privileges, but must not fail
    // in any other way.
    EXPECT_EQ(thread_set_priority(t, ThreadPriority::below_normal), 1);
    thread_set_priority(t, ThreadPriority::time_critical);
    release = true;
    EXPECT_EQ(thread_close(t), 5u);
    EXPECT_EQ(thread_create(nullptr, nullptr, ThreadStart::running), nullptr);
    EXPECT_EQ(thread_close(nullptr), 0u);
}

}  // namespace
}  // namespace kivo::platform
