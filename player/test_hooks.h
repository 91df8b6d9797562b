#pragma once
// Hooks for tests that run the real player: scripted input delivered through the event pump, and
// a trace of what the player did.
//
// KIVO_TEST_INPUT: entries "TRIGGER[+MS]=ACTION" separated by ';'. TRIGGER is "start" (the
// message loop runs), "fN" (N frames have been shown over the run), "end" (the end picture is
// up) or "file:PATH" (PATH exists: a test says when it has seen what it waited for, however long
// that took); MS waits that long after the trigger. ACTION is escape, enter, space, period, key, q, left,
// right, up, down, home, end, pgup, pgdn, 9, 0, m, wheel-up, wheel-down, key:i, click (on the picture's
// centre, or click:X:Y in client pixels), double-click (or double-click:X:Y), move:X:Y, focus-lost,
// focus-gained, key:NAME (any key by the system's name for it: key:F, key:F11) or resize:W:H (the
// window's client area becomes W x H, as if the user had resized it).
//
// KIVO_TEST_HOLD_END: a path; the end picture stays up, past its time, until that path exists.
//
// KIVO_TEST_HOLD_OSD: a path; the n-th message of the on-screen display (counted from 1) stays up,
// past its time, until that path with n appended exists (PATH1, PATH2, ...).
//
// KIVO_PLAYER_TRACE: "1" writes the trace to stderr, any other value names a file it is
// appended to (flushed line by line).

#include <cstdint>

namespace kivo {

// Delivers the scripted input that is due.
void test_input_poll();

// True while KIVO_TEST_HOLD_END names a path that does not exist yet.
bool test_end_picture_held();

// True while KIVO_TEST_HOLD_OSD names a path whose n-th file does not exist yet.
bool test_osd_held(uint32_t n);

// One line of the trace, when tracing.
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kivo
