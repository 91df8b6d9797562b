#include "platform/sync.h"

#include "platform/win32/system_headers.h"

namespace kivo::platform {

// The records are the system's objects themselves: a handle stands for each.
struct Mutex;
struct Event;
struct Semaphore;

namespace {

HANDLE handle_of(const void* object) { return const_cast<void*>(object); }

template <typename T>
T* object_of(HANDLE handle) {
    return static_cast<T*>(handle);
}

}  // namespace

Mutex* mutex_create() { return object_of<Mutex>(CreateMutexA(nullptr, FALSE, nullptr)); }

void mutex_close(Mutex* mutex) {
    if (mutex != nullptr) CloseHandle(handle_of(mutex));
}

int mutex_lock(Mutex* mutex, uint32_t timeout_ms) {
    if (mutex == nullptr) return 0;
    // An abandoned mutex (its owner ended holding it) is still handed over.
    const DWORD got = WaitForSingleObject(handle_of(mutex), timeout_ms);
    return got == WAIT_OBJECT_0 || got == WAIT_ABANDONED ? 1 : 0;
}

void mutex_unlock(Mutex* mutex) {
    if (mutex != nullptr) ReleaseMutex(handle_of(mutex));
}

int mutex_wait_any(Mutex* const* mutexes, int count, uint32_t timeout_ms) {
    if (mutexes == nullptr || count <= 0 || count > WAIT_ANY_LIMIT) return -1;
    HANDLE handles[WAIT_ANY_LIMIT];
    for (int i = 0; i < count; i++) {
        if (mutexes[i] == nullptr) return -1;
        handles[i] = handle_of(mutexes[i]);
    }
    // The system reports the lowest index among those free, as the list's order asks.
    const DWORD got = WaitForMultipleObjects(static_cast<DWORD>(count), handles, FALSE, timeout_ms);
    const DWORD n = static_cast<DWORD>(count);
    if (got >= WAIT_OBJECT_0 && got < WAIT_OBJECT_0 + n) return static_cast<int>(got - WAIT_OBJECT_0);
    if (got >= WAIT_ABANDONED_0 && got < WAIT_ABANDONED_0 + n)
        return static_cast<int>(got - WAIT_ABANDONED_0);
    return -1;
}

void mutex_lock_both(Mutex* first, Mutex* second) {
    if (first == nullptr && second == nullptr) return;
    if (first == nullptr || second == nullptr || first == second) {
        // The system refuses a wait for all that names one handle twice; a recursive mutex is
        // simply taken as often as it is named.
        if (first != nullptr) mutex_lock(first, WAIT_FOREVER);
        if (second != nullptr) mutex_lock(second, WAIT_FOREVER);
        return;
    }
    HANDLE both[2] = {handle_of(first), handle_of(second)};
    WaitForMultipleObjects(2, both, TRUE, INFINITE);
}

Event* event_create() { return object_of<Event>(CreateEventA(nullptr, FALSE, FALSE, nullptr)); }

void event_close(Event* event) {
    if (event != nullptr) CloseHandle(handle_of(event));
}

void event_set(Event* event) {
    if (event != nullptr) SetEvent(handle_of(event));
}

int event_wait(Event* event, uint32_t timeout_ms) {
    if (event == nullptr) return 0;
    return WaitForSingleObject(handle_of(event), timeout_ms) == WAIT_OBJECT_0 ? 1 : 0;
}

Semaphore* semaphore_create(uint32_t initial_count, uint32_t maximum_count) {
    if (maximum_count == 0 || initial_count > maximum_count || maximum_count > 0x7FFFFFFFu) return nullptr;
    return object_of<Semaphore>(CreateSemaphoreA(nullptr, static_cast<LONG>(initial_count),
                                                 static_cast<LONG>(maximum_count), nullptr));
}

void semaphore_close(Semaphore* semaphore) {
    if (semaphore != nullptr) CloseHandle(handle_of(semaphore));
}

int semaphore_release(Semaphore* semaphore, uint32_t count) {
    if (semaphore == nullptr || count == 0 || count > 0x7FFFFFFFu) return 0;
    // The system leaves the count as it was when the release would pass the ceiling.
    return ReleaseSemaphore(handle_of(semaphore), static_cast<LONG>(count), nullptr) ? 1 : 0;
}

int semaphore_wait(Semaphore* semaphore, uint32_t timeout_ms) {
    if (semaphore == nullptr) return 0;
    return WaitForSingleObject(handle_of(semaphore), timeout_ms) == WAIT_OBJECT_0 ? 1 : 0;
}

}  // namespace kivo::platform
