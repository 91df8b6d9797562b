#pragma once
// A sound output for tests: it takes whatever the movie core feeds it into a byte vector, plays
// nothing, and lets a test refuse data, fake an underrun or watch pause and on/off calls.
#include <cstdint>
#include <vector>

#include "sound/sound_track.h"

namespace kivo::test_support {

struct TestSoundOutput {
    // Every open made through test_sound_system, in order.
    static std::vector<TestSoundOutput*>& opened();
    static void reset();

    SoundTrack* slot = nullptr;
    uint32_t sample_rate = 0;
    uint32_t bits = 0;
    uint32_t channels = 0;
    bool accepting = true;
    bool on = true;
    bool paused = false;
    bool closed = false;
    int pause_calls = 0;
    int on_off_calls = 0;
    std::vector<uint8_t> received;
    uint8_t region[4096] = {};
};

// The selector to give set_sound_system. Opens refuse when fail_next_open is set.
SoundOpen test_sound_system(void* parameter);
extern bool fail_next_open;

// The output behind a slot opened by test_sound_system.
TestSoundOutput* test_output_of(SoundTrack* slot);

}  // namespace kivo::test_support
