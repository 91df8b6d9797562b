/*
 * Builds blocking primitives with optional time-outs on the C++ standard library. Mutexes wrap a
 * recursive timed lock, while events and semaphores pair a guarded value with a condition variable
 * and share one wait helper. A successful wait consumes what it waited for before the guard is
 * released, so two threads cannot take the same signal or unit.
 */
#include "platform/sync.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

namespace kivo::platform {

struct Mutex {
    std::recursive_timed_mutex lock;
};

struct Event {
    std::mutex guard;
    std::condition_variable changed;
    bool set = false;
};

struct Semaphore {
    std::mutex guard;
    std::condition_variable changed;
    uint32_t count = 0;
    uint32_t maximum = 0;
};

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadline_after(uint32_t timeout_ms) {
    return Clock::now() + std::chrono::milliseconds(timeout_ms);
}

// Waits on `changed` until `ready` holds or the time-out passes; true when ready.
template <typename Ready>
bool wait_for(std::condition_variable& changed, std::unique_lock<std::mutex>& hold, uint32_t timeout_ms,
              Ready ready) {
    // WAIT_FOREVER must be handled before any deadline is computed, since as a plain number it
    // would end after about 49.7 days. Both branches recheck the condition after a wake-up, so
    // spurious ones are harmless.
    if (timeout_ms == WAIT_FOREVER) {
        changed.wait(hold, ready);
        return true;
    }
    return changed.wait_until(hold, deadline_after(timeout_ms), ready);
}

}  // namespace

Mutex* mutex_create() { return new (std::nothrow) Mutex; }

void mutex_close(Mutex* mutex) { delete mutex; }

int mutex_lock(Mutex* mutex, uint32_t timeout_ms) {
    if (mutex == nullptr) return 0;
    if (timeout_ms == WAIT_FOREVER) {
        mutex->lock.lock();
        return 1;
    }
    if (mutex->lock.try_lock()) return 1;
    if (timeout_ms == 0) return 0;
    return mutex->lock.try_lock_for(std::chrono::milliseconds(timeout_ms)) ? 1 : 0;
}

void mutex_unlock(Mutex* mutex) {
    if (mutex != nullptr) mutex->lock.unlock();
}

// Polls instead of blocking, because a standard mutex cannot be waited on as one of a group. Every
// pass restarts at index 0, so the lowest free index wins, and a mutex the caller already holds
// counts as free. The deadline is checked after a pass, so a time-out of 0 still tries each one
// once.
int mutex_wait_any(Mutex* const* mutexes, int count, uint32_t timeout_ms) {
    if (mutexes == nullptr || count <= 0 || count > WAIT_ANY_LIMIT) return -1;
    for (int i = 0; i < count; i++) {
        if (mutexes[i] == nullptr) return -1;
    }
    bool forever = timeout_ms == WAIT_FOREVER;
    Clock::time_point deadline = forever ? Clock::time_point::max() : deadline_after(timeout_ms);
    for (;;) {
        for (int i = 0; i < count; i++) {
            if (mutexes[i]->lock.try_lock()) return i;
        }
        if (!forever && Clock::now() >= deadline) return -1;
        std::this_thread::yield();
    }
}

void mutex_lock_both(Mutex* first, Mutex* second) {
    if (first == nullptr && second == nullptr) return;
    if (first == nullptr || second == nullptr) {
        mutex_lock(first != nullptr ? first : second, WAIT_FOREVER);
        return;
    }
    if (first == second) {
        first->lock.lock();
        first->lock.lock();
        return;
    }
    // std::lock backs off and retries when one is taken, so callers naming the same pair in
    // opposite order cannot deadlock.
    std::lock(first->lock, second->lock);
}

Event* event_create() { return new (std::nothrow) Event; }

void event_close(Event* event) { delete event; }

// The flag is not a count: two sets before a wait let only one wait through. Waking one thread is
// enough, as the first to see the flag clears it.
void event_set(Event* event) {
    if (event == nullptr) return;
    std::lock_guard<std::mutex> hold(event->guard);
    event->set = true;
    event->changed.notify_one();
}

int event_wait(Event* event, uint32_t timeout_ms) {
    if (event == nullptr) return 0;
    std::unique_lock<std::mutex> hold(event->guard);
    if (!wait_for(event->changed, hold, timeout_ms, [event] { return event->set; })) return 0;
    event->set = false;
    return 1;
}

Semaphore* semaphore_create(uint32_t initial_count, uint32_t maximum_count) {
    if (maximum_count == 0 || initial_count > maximum_count) return nullptr;
    auto* s = new (std::nothrow) Semaphore;
    if (s == nullptr) return nullptr;
    s->count = initial_count;
    s->maximum = maximum_count;
    return s;
}

void semaphore_close(Semaphore* semaphore) { delete semaphore; }

int semaphore_release(Semaphore* semaphore, uint32_t count) {
    if (semaphore == nullptr || count == 0) return 0;
    std::lock_guard<std::mutex> hold(semaphore->guard);
    // Subtracting cannot wrap because count never exceeds maximum, whereas adding could. With 8 of
    // 10 in use as the count, releasing 3 fails since 3 > 2.
    if (count > semaphore->maximum - semaphore->count) return 0;
    semaphore->count += count;
    if (count == 1) {
        semaphore->changed.notify_one();
    } else {
        semaphore->changed.notify_all();
    }
    return 1;
}

int semaphore_wait(Semaphore* semaphore, uint32_t timeout_ms) {
    if (semaphore == nullptr) return 0;
    std::unique_lock<std::mutex> hold(semaphore->guard);
    if (!wait_for(semaphore->changed, hold, timeout_ms, [semaphore] { return semaphore->count > 0; }))
        return 0;
    semaphore->count -= 1;
    return 1;
}

}  // namespace kivo::platform
