#pragma once
// Inside the platform layer only: what each back end (platform/ on Linux, platform/win32/ on
// Windows) gives the files both share (platform/*_common.cpp), and the helpers those files give
// the back ends.
#include <cstdint>
#include <new>

#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/thread.h"

namespace kivo::platform {

// ---- Given by each back end ----

// The system's own clocks, used whenever no test has installed others.
const ClockSources& system_clock_sources();
// Asks the system for a fine-grained timer (true) or lets go of one request for it (false).
void system_timer_resolution(bool fine);

// Shows the system's message box and returns once it is closed; false when it could not be shown.
bool system_message_box(const char* title, const char* text, MessageIcon icon);
// The system's box with Yes and No: 1 for Yes, 0 for No, SYSTEM_BOX_FAILED when it could not be shown.
constexpr int SYSTEM_BOX_FAILED = -1;
int system_question_box(const char* title, const char* text);

// ---- Given by the shared files ----

// Milliseconds of real time, whatever clock a test installed: bounded waits on the system's own
// objects (streams, pipes) are measured in the time those objects wait in. Wraps at 2^32.
uint32_t real_time_ms();

// A thread record holding what the thread is to run; null for no function or when memory is short.
// Record is the back end's Thread.
template <class Record>
Record* new_thread_record(ThreadFunction function, void* argument) {
    if (function == nullptr) return nullptr;
    auto* record = new (std::nothrow) Record;
    if (record == nullptr) return nullptr;
    record->function = function;
    record->argument = argument;
    return record;
}

}  // namespace kivo::platform
