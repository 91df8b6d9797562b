/*
 * Runs a caller's function on a std::thread behind a start gate. The creator and the new thread
 * share one Thread record: the thread publishes its system id, then waits until it is released or
 * cancelled. Priority changes use that id and are measured from the nice value read at the start.
 * thread_close joins the thread and deletes the record, so a handle must not be used after it, and
 * a thread must not close itself.
 */
#include "platform/thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/back_end.h"

namespace kivo::platform {

struct Thread {
    ThreadFunction function = nullptr;
    void* argument = nullptr;
    std::thread worker;

    // The start gate and the facts the creator and the priority calls need.
    std::mutex gate;
    // Serves two waits, the creator's for the id and the thread's for its release, hence
    // notify_all and a predicate on each.
    std::condition_variable changed;
    bool id_known = false;
    bool released = false;
    bool cancelled = false;
    bool finished = false;
    pid_t tid = 0;
    int base_nice = 0;
    uint32_t exit_code = 0;
};

namespace {

pid_t own_tid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

void thread_main(Thread* t) {
    bool run = false;
    {
        std::unique_lock<std::mutex> hold(t->gate);
        t->tid = own_tid();
        // getpriority may return -1 as a real nice value, so only errno tells a failure.
        errno = 0;
        int nice_value = getpriority(PRIO_PROCESS, static_cast<id_t>(t->tid));
        t->base_nice = errno == 0 ? nice_value : 0;
        t->id_known = true;
        t->changed.notify_all();
        // Waiting gives up the gate, which lets the creator read the id and set a priority while
        // the thread is still suspended.
        t->changed.wait(hold, [t] { return t->released || t->cancelled; });
        run = t->released && !t->cancelled;
    }
    uint32_t code = run ? t->function(t->argument) : 0;
    std::lock_guard<std::mutex> hold(t->gate);
    t->exit_code = code;
    t->finished = true;
}

// A higher nice value means less processor time, so lower priorities get positive offsets.
int nice_offset(ThreadPriority priority) {
    switch (priority) {
        case ThreadPriority::lowest:
            return 4;
        case ThreadPriority::below_normal:
            return 2;
        case ThreadPriority::normal:
            return 0;
        case ThreadPriority::above_normal:
            return -2;
        case ThreadPriority::highest:
            return -4;
        case ThreadPriority::time_critical:
            return -10;
    }
    return 0;
}

}  // namespace

Thread* thread_create(ThreadFunction function, void* argument, ThreadStart start) {
    auto* t = new_thread_record<Thread>(function, argument);
    if (t == nullptr) return nullptr;
    // Set before the thread exists, so no lock is needed and a running start passes the gate
    // without thread_resume.
    t->released = start == ThreadStart::running;
    try {
        t->worker = std::thread(thread_main, t);
    } catch (...) {
        delete t;
        return nullptr;
    }
    // The id is needed for priorities, which callers set right after creation.
    std::unique_lock<std::mutex> hold(t->gate);
    t->changed.wait(hold, [t] { return t->id_known; });
    return t;
}

void thread_resume(Thread* thread) {
    if (thread == nullptr) return;
    std::lock_guard<std::mutex> hold(thread->gate);
    thread->released = true;
    thread->changed.notify_all();
}

int thread_set_priority(Thread* thread, ThreadPriority priority) {
    if (thread == nullptr) return 0;
    // Holding the gate keeps the thread from ending, so its id cannot be reused meanwhile.
    std::lock_guard<std::mutex> hold(thread->gate);
    if (thread->finished) return 0;
    // The offset is added to the starting value, so repeated calls do not add up. From a base of
    // 18, lowest gives 22, which is cut to 19.
    int value = thread->base_nice + nice_offset(priority);
    if (value < -20) value = -20;
    if (value > 19) value = 19;
    return setpriority(PRIO_PROCESS, static_cast<id_t>(thread->tid), value) == 0 ? 1 : 0;
}

uint64_t thread_id(const Thread* thread) {
    // Needs no lock: the id is written once, before thread_create returns.
    return thread != nullptr ? static_cast<uint64_t>(thread->tid) : 0;
}

uint64_t current_thread_id() { return static_cast<uint64_t>(own_tid()); }

uint32_t thread_close(Thread* thread) {
    if (thread == nullptr) return 0;
    {
        std::lock_guard<std::mutex> hold(thread->gate);
        if (!thread->released) {
            thread->cancelled = true;
            thread->changed.notify_all();
        }
    }
    // The gate must be free by now, because the thread takes it again to finish; joining while
    // holding it would deadlock.
    if (thread->worker.joinable()) thread->worker.join();
    uint32_t code = thread->exit_code;
    delete thread;
    return code;
}

void sleep_ms(uint32_t ms) {
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void yield_thread() { std::this_thread::yield(); }

}  // namespace kivo::platform
