/*
 * Checks how the process picks its sound back end and when that choice becomes fixed. A selector
 * given to set_sound_system returns its back end's open function, which sound_track_open then
 * uses; after one successful open, a different system is refused. The choice is shared by the
 * whole process, so the fixture resets it on both sides of each test, with fakes in place of the
 * wave and DirectSound devices.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fakes.h"
#include "support/run_command.h"
#include "sound/directsound.h"
#include "sound/silent.h"
#include "sound/sound_system.h"
#include "sound/waveout.h"

namespace kivo {
namespace {

SoundOpen refusing_selector(void*) { return nullptr; }

struct SelectionTest : ::testing::Test {
    test::FakeWaveOut wave;
    test::FakeSoundDevice device;
    // Both fakes are built before this body runs and destroyed after the destructor's body, so the
    // two resets happen while the devices still exist.
    SelectionTest() { reset_sound_system(); }
    ~SelectionTest() override { reset_sound_system(); }
};

TEST_F(SelectionTest, SameSystemTwiceSucceedsAndNullIsRefused) {
    EXPECT_EQ(set_sound_system(nullptr), 0);
    EXPECT_EQ(set_sound_system(sound_system_waveout), 1);
    EXPECT_EQ(set_sound_system(sound_system_waveout), 1);
    EXPECT_EQ(current_sound_open(), waveout_sound_open);
}

TEST_F(SelectionTest, SwitchingIsRefusedOnceAnOutputWasOpenedEvenAfterItClosed) {
    ASSERT_EQ(set_sound_system(sound_system_silent), 1);
    ASSERT_EQ(set_sound_system(sound_system_waveout), 1);  // nothing opened yet: allowed
    SoundTrack slot{};
    ASSERT_EQ(sound_track_open(&slot, 22050, 16, 1, 0, nullptr), 1);
    EXPECT_EQ(sound_outputs_opened(), 1u);
    slot.operations.close(&slot);
    // Closing the track does not lift the refusal; only choosing the current system again still
    // succeeds.
    EXPECT_EQ(set_sound_system(sound_system_directsound), 0);
    EXPECT_EQ(current_sound_system(), sound_system_waveout);
    EXPECT_EQ(current_sound_open(), waveout_sound_open);
    EXPECT_EQ(set_sound_system(sound_system_waveout), 1);
}

TEST_F(SelectionTest, SelectorWithoutABackEndKeepsThePreviousOpenFunction) {
    EXPECT_EQ(set_sound_system(refusing_selector), 0);
    EXPECT_EQ(current_sound_open(), nullptr);
    ASSERT_EQ(set_sound_system(sound_system_silent), 1);
    // With silent already chosen the call succeeds: the selector is recorded as current, but its
    // null result does not replace silent's open function. With no earlier choice, as above, the
    // same selector gives 0.
    EXPECT_EQ(set_sound_system(refusing_selector), 1);
    EXPECT_EQ(current_sound_system(), refusing_selector);
    EXPECT_EQ(current_sound_open(), silent_sound_open);
}

TEST_F(SelectionTest, FailedOpenIsNotCounted) {
    wave.fail_open = true;
    ASSERT_EQ(set_sound_system(sound_system_waveout), 1);
    SoundTrack slot{};
    EXPECT_EQ(sound_track_open(&slot, 22050, 16, 1, 0, nullptr), 0);
    EXPECT_EQ(sound_outputs_opened(), 0u);
    // The count is still 0, so switching remains allowed.
    EXPECT_EQ(set_sound_system(sound_system_silent), 1);
}

TEST_F(SelectionTest, DirectSoundWithACallersDeviceHoldsItOnlyWhileTracksAreOpen) {
    SoundOpen open = sound_system_directsound(device.parameter());
    ASSERT_EQ(open, directsound_sound_open);
    EXPECT_EQ(directsound_holders(), 0u);
    SoundTrack first{}, second{};
    ASSERT_EQ(open(&first, 44100, 16, 2, 0, nullptr), 1);
    ASSERT_EQ(open(&second, 22050, 8, 1, 0, nullptr), 1);
    EXPECT_EQ(directsound_holders(), 2u);
    EXPECT_EQ(directsound_open_outputs(), 2u);
    first.operations.close(&first);
    // A repeated close must not give up the hold that `second` still has, or the device could be
    // let go with a track open.
    first.operations.close(&first);  // a second close does nothing
    EXPECT_EQ(directsound_open_outputs(), 1u);
    second.operations.close(&second);
    EXPECT_EQ(directsound_holders(), 0u);
    EXPECT_EQ(directsound_open_outputs(), 0u);
    EXPECT_EQ(directsound_object(), &device.handle.interface);  // a caller's device is never released
}

TEST_F(SelectionTest, NamesOfTheCommandLine) {
    EXPECT_EQ(sound_system_by_name("waveout"), sound_system_waveout);
    EXPECT_EQ(sound_system_by_name("directsound"), sound_system_directsound);
    EXPECT_EQ(sound_system_by_name("silent"), sound_system_silent);
    EXPECT_EQ(sound_system_by_name("WaveOut"), nullptr);
    EXPECT_EQ(sound_system_by_name(nullptr), nullptr);
}

TEST_F(SelectionTest, TheBackEndTableFeedsTheLookupTheHelpAndTheReadme) {
    ASSERT_EQ(SOUND_BACKEND_COUNT, 3u);
    for (size_t i = 0; i < SOUND_BACKEND_COUNT; ++i) {
        const SoundBackend& b = SOUND_BACKENDS[i];
        // The table's `open` is the selector that goes to set_sound_system, not the function that
        // opens a track.
        EXPECT_EQ(sound_system_by_name(b.name), b.open) << b.name;
        EXPECT_NE(std::string(b.description), "") << b.name;
        for (size_t j = 0; j < i; ++j) EXPECT_STRNE(SOUND_BACKENDS[j].name, b.name);
    }
    EXPECT_EQ(sound_backend_names(", ", " or "), "waveout, directsound or silent");
    const char* source_dir = std::getenv("KIVO_SOURCE_DIR");
    // Must stop the test here, because building a std::string from a null pointer is undefined.
    ASSERT_NE(source_dir, nullptr) << "KIVO_SOURCE_DIR names the source tree";
    const std::string readme = test_support::read_whole_file(std::string(source_dir) + "/README.md");
    // With "|" as both separators the text looked for is [--sound waveout|directsound|silent], so
    // adding, renaming or reordering a back end means changing the README too.
    EXPECT_NE(readme.find("[--sound " + sound_backend_names("|", "|") + "]"), std::string::npos)
        << "the README's kivo bench line names other back ends than the table";
}

}  // namespace
}  // namespace kivo
