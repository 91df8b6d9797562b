#pragma once
// Message boxes: an SDL message box when a display is there, otherwise "TITLE: TEXT" on stderr.
// KIVO_MESSAGES=stderr sends every box to stderr.

namespace kivo::platform {

enum class MessageIcon { INFORMATION, WARNING, ERROR };

// Returns when the user has closed the box.
void message_box(const char* title, const char* text, MessageIcon icon);

// A box with Yes and No; true for Yes. Without a display the answer is No.
bool question_box(const char* title, const char* text);

// True when boxes go to stderr (forced, or no display to show them on).
bool messages_to_stderr();

}  // namespace kivo::platform
