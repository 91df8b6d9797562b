// The message boxes as both back ends show them: the system's box unless the messages go to
// stderr or the system cannot show one, and then "TITLE: TEXT" on stderr.
#include <cstdio>
#include <cstring>

#include "platform/back_end.h"
#include "platform/message_box.h"

namespace kivo::platform {
namespace {

void print_box(const char* title, const char* text) {
    size_t n = std::strlen(text);
    std::fprintf(stderr, "%s: %s%s", title, text, n > 0 && text[n - 1] == '\n' ? "" : "\n");
    std::fflush(stderr);
}

}  // namespace

void message_box(const char* title, const char* text, MessageIcon icon) {
    if (title == nullptr) title = "";
    if (text == nullptr) text = "";
    if (!messages_to_stderr() && system_message_box(title, text, icon)) return;
    print_box(title, text);
}

bool question_box(const char* title, const char* text) {
    if (title == nullptr) title = "";
    if (text == nullptr) text = "";
    if (!messages_to_stderr()) {
        const int answer = system_question_box(title, text);
        if (answer != SYSTEM_BOX_FAILED) return answer == 1;
    }
    print_box(title, text);
    return false;
}

}  // namespace kivo::platform
