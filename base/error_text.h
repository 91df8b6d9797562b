#pragma once
// The one place where a failed library operation leaves its reason: the movie core, the container
// and the display buffer (as buffer_error_text) all write here.

namespace kivo {

constexpr int ERROR_TEXT_SIZE = 256;
constexpr int ERROR_TEXT_MAX_LENGTH = 254;

// Read directly by callers; always terminated. Each thread has its own, so a failure on one
// thread never changes the reason another thread is about to show.
inline thread_local char error_text[ERROR_TEXT_SIZE];

void set_error_text(const char* text);

}  // namespace kivo
