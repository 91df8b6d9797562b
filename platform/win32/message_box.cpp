#include "platform/message_box.h"

#include "platform/win32/system_headers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kivo::platform {
namespace {

void print_box(const char* title, const char* text) {
    size_t n = std::strlen(text);
    std::fprintf(stderr, "%s: %s%s", title, text, n > 0 && text[n - 1] == '\n' ? "" : "\n");
    std::fflush(stderr);
}

UINT icon_flags(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::ERROR:
            return MB_ICONERROR;
        case MessageIcon::WARNING:
            return MB_ICONWARNING;
        default:
            return MB_ICONINFORMATION;
    }
}

}  // namespace

bool messages_to_stderr() {
    const char* v = std::getenv("KIVO_MESSAGES");
    return v != nullptr && std::strcmp(v, "stderr") == 0;
}

void message_box(const char* title, const char* text, MessageIcon icon) {
    if (title == nullptr) title = "";
    if (text == nullptr) text = "";
    if (!messages_to_stderr() &&
        MessageBoxA(nullptr, text, title, MB_OK | MB_SETFOREGROUND | icon_flags(icon)) != 0)
        return;
    print_box(title, text);
}

bool question_box(const char* title, const char* text) {
    if (title == nullptr) title = "";
    if (text == nullptr) text = "";
    if (!messages_to_stderr()) {
        const int pressed = MessageBoxA(nullptr, text, title, MB_YESNO | MB_SETFOREGROUND | MB_ICONQUESTION);
        if (pressed != 0) return pressed == IDYES;
    }
    print_box(title, text);
    return false;
}

}  // namespace kivo::platform
