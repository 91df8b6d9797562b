#pragma once
// Threads for the library's own workers: created suspended or running, with best-effort
// priorities, plus sleeping and yielding.
#include <cstdint>

namespace kivo::platform {

struct Thread;

// The thread's work; its result becomes the thread's exit code.
using ThreadFunction = uint32_t (*)(void* argument);

enum class ThreadStart { running, suspended };

// Relative priorities; applied as a per-thread nice offset from the process's own value.
// Lowering a priority always works, raising one needs privileges and is silently skipped.
enum class ThreadPriority { lowest, below_normal, normal, above_normal, highest, time_critical };

// Null when the system refuses a new thread. A suspended thread runs nothing until thread_resume.
Thread* thread_create(ThreadFunction function, void* argument, ThreadStart start);

// Lets a suspended thread run its function; a running thread is unaffected.
void thread_resume(Thread* thread);

// 1 when the system took the new priority, 0 when it was refused or the thread has ended.
int thread_set_priority(Thread* thread, ThreadPriority priority);

// The system's id of the thread (the same value current_thread_id gives inside it).
uint64_t thread_id(const Thread* thread);
uint64_t current_thread_id();

// Waits until the thread has ended and releases it. A thread that was never resumed ends
// without running its function. Null is ignored. Returns the exit code (0 for a thread that
// never ran).
uint32_t thread_close(Thread* thread);

// Sleeps at least ms milliseconds; 0 only gives up the rest of the time slice.
void sleep_ms(uint32_t ms);
void yield_thread();

}  // namespace kivo::platform
