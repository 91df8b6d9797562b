#pragma once
// Hooks for tests that run the real player: scripted input delivered through the event pump, and
// a trace of what the player did.
//
// KIVO_TEST_INPUT: entries "TRIGGER[+MS]=ACTION" separated by ';'. TRIGGER is "start" (the
// message loop runs), "fN" (N frames have been shown over the run) or "end" (the end picture is
// up); MS waits that long after the trigger. ACTION is escape, enter, space, period, key, click
// (on the picture's centre, or click:X:Y in client pixels), move:X:Y, focus-lost or focus-gained.
//
// KIVO_PLAYER_TRACE: "1" writes the trace to stderr, any other value names a file it is
// appended to (flushed line by line).

namespace kivo {

// Delivers the scripted input that is due.
void test_input_poll();

// One line of the trace, when tracing.
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kivo
