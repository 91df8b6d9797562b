/*
 * Runs the platform's threads on Win32: a heap record holds the caller's function and argument,
 * the system handle and two atomic flags, and the new thread starts in a wrapper that reads them
 * from that record. Owner and thread share the record, so it must outlive the thread; thread_close
 * waits for the end before freeing it. A thread created suspended runs its function only after
 * thread_resume, and closing it first makes it end with code 0.
 */
#include "platform/thread.h"

#include "platform/win32/system_headers.h"

#include <atomic>

#include "platform/back_end.h"

namespace kivo::platform {

struct Thread {
    ThreadFunction function = nullptr;
    void* argument = nullptr;
    HANDLE handle = nullptr;
    DWORD id = 0;
    // Set by thread_close for a thread that was never resumed: it then ends without running.
    std::atomic<bool> cancelled{false};
    // Whoever turns this from false to true makes the one ResumeThread call, be it thread_resume
    // or thread_close.
    std::atomic<bool> resumed{false};
};

namespace {

DWORD WINAPI thread_start(void* parameter) {
    auto* t = static_cast<Thread*>(parameter);
    if (t->cancelled.load()) return 0;
    return t->function(t->argument);
}

int system_priority(ThreadPriority priority) {
    switch (priority) {
        case ThreadPriority::lowest:
            return THREAD_PRIORITY_LOWEST;
        case ThreadPriority::below_normal:
            return THREAD_PRIORITY_BELOW_NORMAL;
        case ThreadPriority::normal:
            return THREAD_PRIORITY_NORMAL;
        case ThreadPriority::above_normal:
            return THREAD_PRIORITY_ABOVE_NORMAL;
        case ThreadPriority::highest:
            return THREAD_PRIORITY_HIGHEST;
        case ThreadPriority::time_critical:
            return THREAD_PRIORITY_TIME_CRITICAL;
    }
    return THREAD_PRIORITY_NORMAL;
}

}  // namespace

Thread* thread_create(ThreadFunction function, void* argument, ThreadStart start) {
    auto* t = new_thread_record<Thread>(function, argument);
    if (t == nullptr) return nullptr;
    t->resumed.store(start == ThreadStart::running);
    t->handle = CreateThread(nullptr, 0, thread_start, t,
                             start == ThreadStart::suspended ? CREATE_SUSPENDED : 0, &t->id);
    if (t->handle == nullptr) {
        delete t;
        return nullptr;
    }
    return t;
}

void thread_resume(Thread* thread) {
    if (thread == nullptr) return;
    // Resumed once only: the system counts suspensions, and a second resume must not go negative.
    if (!thread->resumed.exchange(true)) ResumeThread(thread->handle);
}

int thread_set_priority(Thread* thread, ThreadPriority priority) {
    if (thread == nullptr) return 0;
    // A zero timeout only asks: the handle is signalled once the thread has ended.
    if (WaitForSingleObject(thread->handle, 0) == WAIT_OBJECT_0) return 0;
    return SetThreadPriority(thread->handle, system_priority(priority)) ? 1 : 0;
}

uint64_t thread_id(const Thread* thread) { return thread != nullptr ? thread->id : 0; }

uint64_t current_thread_id() { return GetCurrentThreadId(); }

uint32_t thread_close(Thread* thread) {
    if (thread == nullptr) return 0;
    if (!thread->resumed.exchange(true)) {
        // Stored before the resume so that thread_start sees it; without the resume the wait below
        // would never end.
        thread->cancelled.store(true);
        ResumeThread(thread->handle);
    }
    // A thread must not close its own record, as it would wait for itself for ever.
    WaitForSingleObject(thread->handle, INFINITE);
    DWORD code = 0;
    if (!GetExitCodeThread(thread->handle, &code)) code = 0;
    CloseHandle(thread->handle);
    delete thread;
    return code;
}

void sleep_ms(uint32_t ms) { Sleep(ms); }

void yield_thread() { Sleep(0); }

}  // namespace kivo::platform
