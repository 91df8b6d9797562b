/*
 * Checks the mutex, event and semaphore by what their calls return: 1 for acquired, 0 for a wait
 * that timed out, and for mutex_wait_any the index taken or -1. A mutex belongs to the thread that
 * locked it, so the mutex tests use a second thread to see whether it is really held. Every
 * successful lock is matched by an unlock on the same thread before the mutex is closed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/sync.h"
#include "platform/thread.h"

namespace kivo::platform {
namespace {

// Closes the mutex even when a failed ASSERT returns from the test early.
struct MutexDeleter {
    void operator()(Mutex* m) const { mutex_close(m); }
};
using MutexPtr = std::unique_ptr<Mutex, MutexDeleter>;

TEST(Mutex, RecursiveForItsOwnerTimedForOthers) {
    MutexPtr m(mutex_create());
    ASSERT_TRUE(m);
    EXPECT_EQ(mutex_lock(m.get(), 0), 1);
    EXPECT_EQ(mutex_lock(m.get(), 0), 1);
    std::thread([&] {
        EXPECT_EQ(mutex_lock(m.get(), 0), 0);
        EXPECT_EQ(mutex_lock(m.get(), 20), 0);
    }).join();
    mutex_unlock(m.get());
    std::thread([&] { EXPECT_EQ(mutex_lock(m.get(), 0), 0); }).join();  // still held once
    // The lock count goes 2, 1, 0: only this second unlock lets another thread in.
    mutex_unlock(m.get());
    std::thread([&] {
        EXPECT_EQ(mutex_lock(m.get(), 0), 1);
        mutex_unlock(m.get());
    }).join();
}

TEST(Mutex, WaitAnyTakesTheFirstFreeInOrder) {
    MutexPtr a(mutex_create()), b(mutex_create()), c(mutex_create());
    Mutex* list[3] = {a.get(), b.get(), c.get()};
    // 1: the holder has a and c; 2: it may release c; 3: it may release a.
    std::atomic<int> phase{0};
    std::thread holder([&] {
        mutex_lock(a.get(), WAIT_FOREVER);
        mutex_lock(c.get(), WAIT_FOREVER);
        phase = 1;
        while (phase != 2) sleep_ms(1);
        mutex_unlock(c.get());  // c comes free while b is held by the test
        while (phase != 3) sleep_ms(1);
        mutex_unlock(a.get());
    });
    while (phase != 1) sleep_ms(1);
    EXPECT_EQ(mutex_wait_any(list, 3, 0), 1);      // a is taken, b is free
    EXPECT_EQ(mutex_wait_any(list + 1, 1, 0), 0);  // b again: recursive for the owner
    // The result is a position in the array passed in, so c is 1 here although it is 2 in list.
    Mutex* taken[2] = {a.get(), c.get()};
    EXPECT_EQ(mutex_wait_any(taken, 2, 5), -1);  // both held elsewhere: time-out
    phase = 2;
    EXPECT_EQ(mutex_wait_any(taken, 2, 10000), 1);  // c, once released
    phase = 3;
    holder.join();
    mutex_unlock(c.get());
    // b was taken twice, by the waits that returned 1 and 0, so it needs two unlocks.
    mutex_unlock(b.get());
    mutex_unlock(b.get());

    Mutex* with_null[2] = {a.get(), nullptr};
    // a is free by now, so the -1 comes from the null entry and not from a time-out.
    EXPECT_EQ(mutex_wait_any(with_null, 2, 0), -1);
    EXPECT_EQ(mutex_wait_any(list, 0, 0), -1);
    Mutex* too_many[WAIT_ANY_LIMIT + 1];
    for (Mutex*& m : too_many) m = a.get();
    EXPECT_EQ(mutex_wait_any(too_many, WAIT_ANY_LIMIT + 1, 0), -1);
    EXPECT_EQ(mutex_wait_any(too_many, WAIT_ANY_LIMIT, 0), 0);
    mutex_unlock(a.get());
}

TEST(Mutex, LockBothNeverBlocksHoldingOne) {
    MutexPtr a(mutex_create()), b(mutex_create());
    std::atomic<bool> both_held{false}, waiting{false};
    mutex_lock(b.get(), WAIT_FOREVER);
    std::thread locker([&] {
        waiting = true;
        mutex_lock_both(a.get(), b.get());
        both_held = true;
        mutex_unlock(a.get());
        mutex_unlock(b.get());
    });
    // The locker waits for b; it must not keep a while doing so, or this would time out.
    while (!waiting) sleep_ms(1);
    // waiting is set just before the call, so this gives the locker time to get into
    // mutex_lock_both.
    sleep_ms(20);
    EXPECT_EQ(mutex_lock(a.get(), 5000), 1);
    EXPECT_FALSE(both_held.load());
    mutex_unlock(a.get());
    mutex_unlock(b.get());
    locker.join();
    EXPECT_TRUE(both_held.load());

    mutex_lock_both(a.get(), nullptr);  // one missing: just the other
    std::thread([&] { EXPECT_EQ(mutex_lock(a.get(), 0), 0); }).join();
    mutex_unlock(a.get());
}

TEST(Event, AutoResetLetsOneWaitThrough) {
    Event* e = event_create();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(event_wait(e, 0), 0);
    event_set(e);
    event_set(e);  // not counted: still one wait
    EXPECT_EQ(event_wait(e, 0), 1);
    EXPECT_EQ(event_wait(e, 5), 0);

    std::thread setter([e] {
        sleep_ms(5);
        event_set(e);
    });
    EXPECT_EQ(event_wait(e, WAIT_FOREVER), 1);
    setter.join();
    event_close(e);
}

TEST(Semaphore, CountsUpToItsCeiling) {
    EXPECT_EQ(semaphore_create(3, 2), nullptr);
    EXPECT_EQ(semaphore_create(0, 0), nullptr);
    Semaphore* s = semaphore_create(1, 2);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(semaphore_wait(s, 0), 1);
    EXPECT_EQ(semaphore_wait(s, 0), 0);
    // The count goes from 0 to 2, its ceiling. The refused release below leaves it at 2, so
    // exactly two waits succeed.
    EXPECT_EQ(semaphore_release(s, 2), 1);
    EXPECT_EQ(semaphore_release(s, 1), 0);  // would pass the ceiling
    EXPECT_EQ(semaphore_wait(s, 0), 1);
    EXPECT_EQ(semaphore_wait(s, 0), 1);
    EXPECT_EQ(semaphore_wait(s, 5), 0);

    std::thread waiter([s] { EXPECT_EQ(semaphore_wait(s, WAIT_FOREVER), 1); });
    // Works whether or not the waiter is already blocked, since the count keeps the release.
    EXPECT_EQ(semaphore_release(s, 1), 1);
    waiter.join();
    semaphore_close(s);
}

}  // namespace
}  // namespace kivo::platform
