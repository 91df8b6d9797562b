#pragma once
// The one place where a failed library operation leaves its reason.

namespace kivo {

constexpr int ERROR_TEXT_SIZE = 256;
constexpr int ERROR_TEXT_MAX_LENGTH = 254;

// Read directly by callers; always terminated.
extern char error_text[ERROR_TEXT_SIZE];

void set_error_text(const char* text);

}  // namespace kivo
