/*
 * Stores a reason in the calling thread's buffer, cut to 254 bytes; memmove allows text to overlap
 * error_text.
 */
#include "base/error_text.h"

#include <cstring>

namespace kivo {

void set_error_text(const char* text) {
    if (text == nullptr) text = "";
    size_t n = std::strlen(text);
    if (n > static_cast<size_t>(ERROR_TEXT_MAX_LENGTH)) n = ERROR_TEXT_MAX_LENGTH;
    std::memmove(error_text, text, n);
    error_text[n] = '\0';
}

}  // namespace kivo
