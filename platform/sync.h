#pragma once
// Waitable objects for the library's threads: recursive mutexes with timed waits (and a wait for
// any of several), auto-reset events and counting semaphores. All are created with *_create
// (null when out of memory) and released with *_close (null is ignored).
#include <cstdint>

namespace kivo::platform {

// A time-out meaning "wait as long as it takes".
constexpr uint32_t WAIT_FOREVER = 0xFFFFFFFFu;

// The most mutexes mutex_wait_any accepts at once.
constexpr int WAIT_ANY_LIMIT = 16;

// Recursive for its owner: the owner may take it again and must release it as often. Only the
// owning thread may release it.
struct Mutex;

Mutex* mutex_create();
void mutex_close(Mutex* mutex);

// 1 when the mutex is held afterwards, 0 when the time-out passed first.
int mutex_lock(Mutex* mutex, uint32_t timeout_ms);
void mutex_unlock(Mutex* mutex);

// Takes the first of `mutexes` (in the given order) that is free, trying until the time-out
// passes; returns its index, or -1 on a time-out or when the list is empty, longer than
// WAIT_ANY_LIMIT or holds a null entry.
int mutex_wait_any(Mutex* const* mutexes, int count, uint32_t timeout_ms);

// Waits without limit until both are held, taking them in whichever order they become free
// (never holding one while blocking on the other). Either may be null; the same mutex twice is
// taken twice.
void mutex_lock_both(Mutex* first, Mutex* second);

// An auto-reset event: event_set lets exactly one wait through (now or later), then it is
// clear again.
struct Event;

Event* event_create();
void event_close(Event* event);
void event_set(Event* event);
// 1 when the event was set (and is now clear again), 0 on a time-out.
int event_wait(Event* event, uint32_t timeout_ms);

// A counting semaphore with a ceiling.
struct Semaphore;

Semaphore* semaphore_create(uint32_t initial_count, uint32_t maximum_count);
void semaphore_close(Semaphore* semaphore);
// Adds `count`; 0 (and nothing changes) when that would pass the ceiling.
int semaphore_release(Semaphore* semaphore, uint32_t count);
// 1 when one unit was taken, 0 on a time-out.
int semaphore_wait(Semaphore* semaphore, uint32_t timeout_ms);

}  // namespace kivo::platform
