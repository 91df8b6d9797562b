/*
 * Shows message and question boxes through MessageBoxA without an owner window, and reads the
 * environment setting that sends messages to stderr.
 */
#include "platform/message_box.h"

#include "platform/win32/system_headers.h"

#include <cstdlib>
#include <cstring>

#include "platform/back_end.h"

namespace kivo::platform {
namespace {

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
    // The match is exact: unset, empty or "STDERR" all give false.
    return v != nullptr && std::strcmp(v, "stderr") == 0;
}

bool system_message_box(const char* title, const char* text, MessageIcon icon) {
    return MessageBoxA(nullptr, text, title, MB_OK | MB_SETFOREGROUND | icon_flags(icon)) != 0;
}

int system_question_box(const char* title, const char* text) {
    const int pressed = MessageBoxA(nullptr, text, title, MB_YESNO | MB_SETFOREGROUND | MB_ICONQUESTION);
    // Zero means the box could not be shown, which must not pass for a No.
    if (pressed == 0) return SYSTEM_BOX_FAILED;
    return pressed == IDYES ? 1 : 0;
}

}  // namespace kivo::platform
