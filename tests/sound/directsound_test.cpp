/*
 * Drives the DirectSound output through its table of operations against a fake device whose
 * cursors and clock move only when a test moves them. A test opens a slot, then repeats ready,
 * get_space and commit; once the prefill is committed the buffer plays, and from then on grants
 * follow from the play cursor, the write offset and the age of the last cursor reading. The
 * selected device and the counts of open outputs and holders are read without a slot, so they
 * outlive a single test, and each test has to leave its output closed for the next one to select
 * its own device.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "fakes.h"
#include "sound/directsound.h"

namespace kivo {
namespace {

using test::FakeBuffer;
using test::FakeSoundDevice;
using test::ManualClock;

// The destructor's body runs before the members are destroyed, so the output is closed while the
// fake device and the clock still exist. The slot starts zeroed, which leaves close null if a test
// never opens it.
struct DirectSoundTest : ::testing::Test {
    ManualClock clock;
    FakeSoundDevice device;
    SoundTrack slot{};
    SoundOpen open_function = nullptr;

    DirectSoundTest() { open_function = sound_system_directsound(device.parameter()); }
    ~DirectSoundTest() override {
        if (slot.operations.close) slot.operations.close(&slot);
    }
    // Needs a successful open first, since back() on an empty list is undefined. The fake stays
    // readable after the output has released it.
    FakeBuffer& buffer() { return *device.buffers.back(); }
    DirectSoundState& state() { return *directsound_state(&slot); }

    // A failed ASSERT in a helper returns from the helper alone; the test that called it goes on.
    void open(uint32_t rate, uint32_t bits, uint32_t channels, const SoundMovieLength* movie = nullptr) {
        ASSERT_NE(open_function, nullptr);
        ASSERT_EQ(open_function(&slot, rate, bits, channels, 0, movie), 1);
    }
    // Returns 0 when space is refused. ASSERT macros cannot be used here because the function
    // returns a value, so callers compare the result instead.
    uint32_t grant() {
        uint8_t* address = nullptr;
        uint32_t bytes = 0;
        if (!slot.operations.get_space(&slot, &address, &bytes)) return 0;
        return bytes;
    }
    // Prefills the whole buffer in two commits, which starts playing with the cursors at 0.
    void start_playing() {
        ASSERT_EQ(slot.operations.ready(&slot), 1);
        uint32_t first = grant();
        ASSERT_EQ(first, state().prefill);
        // A partial commit must neither start the buffer nor lose its place: the next grant is the
        // prefill less these 1000 bytes.
        ASSERT_EQ(slot.operations.commit(&slot, 1000), 1);
        EXPECT_EQ(state().playing, 0u);
        ASSERT_EQ(slot.operations.ready(&slot), 1);
        ASSERT_EQ(grant(), state().prefill - 1000);
        ASSERT_EQ(slot.operations.commit(&slot, state().prefill - 1000), 1);
        ASSERT_EQ(state().playing, 1u);
        ASSERT_EQ(buffer().plays, 1);
    }
    // The tests mostly keep the write cursor 2048 bytes ahead of the play cursor, as a device does
    // for the stretch it is about to play.
    void move_cursors(uint32_t play, uint32_t write) {
        buffer().play_cursor = play;
        buffer().write_cursor = write;
    }
};

TEST_F(DirectSoundTest, OpenCreatesASilentLoopingBufferWithItsControlsApplied) {
    open(44100, 16, 2);
    ASSERT_EQ(device.buffers.size(), 1u);
    EXPECT_EQ(buffer().data.size(), 106496u);
    EXPECT_TRUE(std::all_of(buffer().data.begin(), buffer().data.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(buffer().format.samples_per_second, 44100u);
    EXPECT_EQ(buffer().format.block_align, 4u);
    EXPECT_EQ(buffer().frequencies, std::vector<uint32_t>{44100});
    EXPECT_EQ(buffer().pans, std::vector<int32_t>{0});
    EXPECT_EQ(buffer().volumes, std::vector<int32_t>{0});
    EXPECT_EQ(slot.sound_on, 1u);
    EXPECT_EQ(directsound_open_outputs(), 1u);
    EXPECT_EQ(directsound_holders(), 1u);
    // A caller's device is used as it is: no level, no primary format.
    EXPECT_EQ(device.level, 0u);
    EXPECT_EQ(device.primaries_created, 0);
}

// Eight-bit PCM is unsigned, so its silence is the midpoint 0x80; zero bytes would be the lowest
// sample value.
TEST_F(DirectSoundTest, EightBitBufferIsFilledWith0x80) {
    open(22050, 8, 1);
    EXPECT_TRUE(std::all_of(buffer().data.begin(), buffer().data.end(), [](uint8_t b) { return b == 0x80; }));
}

TEST_F(DirectSoundTest, PrefillIsOneGrantAndPlayingStartsWhenAllOfItIsCommitted) {
    open(44100, 16, 2);
    start_playing();
    // Without a movie length the prefill is the whole buffer, so the write offset has wrapped from
    // 106496 back to 0.
    EXPECT_EQ(state().write_offset, 0u);
    EXPECT_EQ(state().lock_size, 0u);
}

TEST_F(DirectSoundTest, ShortMoviePrefillsOnlyItsSound) {
    SoundMovieLength movie{5, 25, 1};  // 0.2 s
    open(44100, 16, 2, &movie);
    // 5 frames at 25/1 a second last 0.2 s, and 0.2 s of 176400 bytes a second is 35280 bytes.
    EXPECT_EQ(state().prefill, 35280u);
    start_playing();
}

TEST_F(DirectSoundTest, FreshReadingIsUsedWithoutAskingTheDevice) {
    open(44100, 16, 2);
    start_playing();
    move_cursors(20000, 22048);
    clock.advance(20);
    int reads = buffer().position_reads;
    ASSERT_EQ(slot.operations.ready(&slot), 1);
    // A reading 20 ms old is too old to use, and renewing it costs three reads of the position.
    EXPECT_EQ(buffer().position_reads, reads + 3);
    EXPECT_EQ(state().lock_size, 18976u);  // room 20000 less the 1024-byte gap
    EXPECT_EQ(grant(), 18976u);
    ASSERT_EQ(slot.operations.commit(&slot, 8000), 1);

    move_cursors(40000, 42048);  // the device moved on, but the reading is 5 ms old
    clock.advance(5);
    reads = buffer().position_reads;
    ASSERT_EQ(slot.operations.ready(&slot), 1);
    EXPECT_EQ(buffer().position_reads, reads);
    // 20000 less the 8000 bytes committed and the 1024-byte gap is 10976. Asking the device would
    // have given 40000 - 8000 - 1024 = 30976.
    EXPECT_EQ(state().lock_size, 10976u);  // from the stored play cursor 20000
    EXPECT_EQ(sound_track_take_underrun(&slot), 0u);
}

TEST_F(DirectSoundTest, NoGrantBelowAChunkOnceTheLastOneIsUsedUp) {
    open(44100, 16, 2);
    start_playing();
    move_cursors(8000, 10048);  // room 8000: below the 8960-byte chunk
    clock.advance(20);
    EXPECT_EQ(slot.operations.ready(&slot), 0);
}

TEST_F(DirectSoundTest, StarvedPlayCursorWritesSilenceAheadOfTheWriteCursor) {
    open(44100, 16, 2);
    start_playing();
    std::fill(buffer().data.begin(), buffer().data.end(), 0x55);
    move_cursors(100000, 102048);  // room 100000 of 106496: the play cursor overtook the data
    clock.advance(20);
    ASSERT_EQ(slot.operations.ready(&slot), 1);
    EXPECT_EQ(sound_track_take_underrun(&slot), 1u);
    const uint32_t size = 106496, silence = 2 * 8960;
    // 102048 + 17920 = 119968 wraps to 13472, so the silence covers the last 4448 bytes of the
    // buffer and the first 13472.
    EXPECT_EQ(state().write_offset, (102048 + silence) % size);
    for (uint32_t i = 0; i < size; i++) {
        bool in_silence = (i + size - 102048) % size < silence;
        ASSERT_EQ(buffer().data[i], in_silence ? 0 : 0x55) << "byte " << i;
    }
    EXPECT_EQ(state().lock_size, ((100000 + size - state().write_offset) % size - 1024) & ~3u);
}

// Time alone decides here: the cursors move only 20000 and then 10000 bytes, which leaves ample
// sound queued. A gap of 539 ms between readings passes and one of 540 ms counts.
TEST_F(DirectSoundTest, StallOfMoreThan540msCountsAsUnderrun) {
    open(44100, 16, 2);
    start_playing();
    move_cursors(20000, 22048);
    clock.advance(539);
    ASSERT_EQ(slot.operations.ready(&slot), 1);
    EXPECT_EQ(sound_track_take_underrun(&slot), 0u);
    move_cursors(30000, 32048);
    clock.advance(540);
    slot.operations.ready(&slot);
    EXPECT_EQ(sound_track_take_underrun(&slot), 1u);
}

TEST_F(DirectSoundTest, CursorsMovingApartAreDistrusted) {
    open(44100, 16, 2);
    start_playing();
    // Half of the buffer is 53248 bytes. Such a reading gives no grant, counts no underrun and
    // leaves the last accepted cursor as it was.
    move_cursors(60000, 0);  // the play cursor jumped more than half a buffer, the write one not at all
    clock.advance(20);
    EXPECT_EQ(slot.operations.ready(&slot), 0);
    EXPECT_EQ(sound_track_take_underrun(&slot), 0u);
    EXPECT_EQ(state().last_play_cursor, 0u);  // not accepted
}

TEST_F(DirectSoundTest, LostBufferIsRestoredAndLockedAgain) {
    open(44100, 16, 2);
    buffer().lost_locks = 2;
    int locks = buffer().locks;
    ASSERT_EQ(slot.operations.ready(&slot), 1);
    EXPECT_EQ(grant(), state().prefill);
    EXPECT_EQ(buffer().restores, 2);
    // Two locks that report the loss, each followed by a restore, and a third that succeeds.
    EXPECT_EQ(buffer().locks, locks + 3);
}

TEST_F(DirectSoundTest, PauseStopsAPlayingBufferAndResumePlaysIt) {
    open(44100, 16, 2);
    start_playing();
    EXPECT_EQ(slot.operations.pause(&slot, 1), 1);
    EXPECT_EQ(buffer().stops, 1);
    EXPECT_EQ(slot.operations.ready(&slot), 0);
    EXPECT_EQ(slot.operations.pause(&slot, 0), 0);
    // One play from the prefill and one from the resume.
    EXPECT_EQ(buffer().plays, 2);
    EXPECT_EQ(state().paused, 0u);
}

// A pause holds the cursors still: resuming goes on from the sound queued ahead of them, however
// long the pause, while a real stall afterwards still counts.
TEST_F(DirectSoundTest, ResumeAfterALongPauseKeepsTheQueuedSound) {
    open(44100, 16, 2);
    start_playing();
    std::fill(buffer().data.begin(), buffer().data.end(), 0x55);
    move_cursors(20000, 22048);
    clock.advance(20);
    ASSERT_EQ(slot.operations.ready(&slot), 1);
    ASSERT_EQ(grant(), 18976u);
    ASSERT_EQ(slot.operations.commit(&slot, 8000), 1);

    EXPECT_EQ(slot.operations.pause(&slot, 1), 1);
    clock.advance(2000);
    // The resume has to discount the pause; otherwise the 2020 ms since the last reading would
    // pass for a stall and silence would replace the queued sound.
    EXPECT_EQ(slot.operations.pause(&slot, 0), 0);
    clock.advance(20);
    move_cursors(21000, 23048);
    ASSERT_EQ(slot.operations.ready(&slot), 1);
    EXPECT_EQ(sound_track_take_underrun(&slot), 0u);
    EXPECT_EQ(state().write_offset, 8000u);
    EXPECT_EQ(state().lock_size, 11976u);  // room 13000 from the play cursor less the gap
    EXPECT_TRUE(std::all_of(buffer().data.begin(), buffer().data.end(), [](uint8_t b) { return b == 0x55; }))
        << "queued sound was overwritten with silence";

    // Resuming a buffer that was not paused hides no stall.
    clock.advance(540);
    move_cursors(22000, 24048);
    EXPECT_EQ(slot.operations.pause(&slot, 0), 0);
    slot.operations.ready(&slot);
    EXPECT_EQ(sound_track_take_underrun(&slot), 1u);
}

TEST_F(DirectSoundTest, PrefillCompletedDuringAPauseStartsOnResume) {
    open(44100, 16, 2);
    ASSERT_EQ(slot.operations.ready(&slot), 1);
    ASSERT_EQ(grant(), state().prefill);
    EXPECT_EQ(slot.operations.pause(&slot, 1), 1);
    EXPECT_EQ(buffer().stops, 0);  // nothing was playing
    // A grant taken before the pause may still be committed during it; completing the prefill then
    // leaves the start to the resume.
    ASSERT_EQ(slot.operations.commit(&slot, state().prefill), 1);
    EXPECT_EQ(state().playing, 0u);
    EXPECT_EQ(slot.operations.pause(&slot, 0), 0);
    EXPECT_EQ(state().playing, 1u);
    EXPECT_EQ(buffer().plays, 1);
}

TEST_F(DirectSoundTest, OffSilencesAndRewindsOnPrefillsAgain) {
    open(44100, 16, 2);
    start_playing();
    move_cursors(30000, 32048);
    std::fill(buffer().data.begin(), buffer().data.end(), 0x55);
    EXPECT_EQ(slot.operations.on_off(&slot, 0), 0);
    EXPECT_FALSE(buffer().playing);
    EXPECT_EQ(buffer().play_cursor, 0u);
    EXPECT_TRUE(std::all_of(buffer().data.begin(), buffer().data.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(slot.operations.ready(&slot), 0);

    // Turning the sound on does not play by itself: the buffer was emptied, so a full prefill from
    // offset 0 has to come first.
    EXPECT_EQ(slot.operations.on_off(&slot, 1), 1);
    EXPECT_EQ(state().playing, 0u);
    ASSERT_EQ(slot.operations.ready(&slot), 1);
    EXPECT_EQ(grant(), state().prefill);
    EXPECT_EQ(state().write_offset, 0u);
}

TEST_F(DirectSoundTest, VolumeAndPanBecomeHundredthsOfADecibel) {
    open(44100, 16, 2);
    struct Case {
        uint32_t value;
        int32_t expected;
    };
    // Values from 0x7FFF up are full volume, and very small ones stop at the floor of -10000.
    for (Case c : {Case{16384, -1003}, Case{0, -10000}, Case{40000, 0}, Case{0x7FFF, 0}, Case{1, -10000}}) {
        slot.operations.set_volume(&slot, c.value);
        EXPECT_EQ(buffer().volumes.back(), c.expected) << "volume " << c.value;
    }
    // Pan is linear around 32768: 49152 gives (49152 - 32768) * 10000 / 32768 = 5000. 0x7FFF is a
    // fraction of a unit off centre and becomes 0, and values above 65536 are held at 10000.
    for (Case c : {Case{0, -10000}, Case{32768, 0}, Case{49152, 5000}, Case{65536, 10000}, Case{90000, 10000},
                   Case{16384, -5000}, Case{0x7FFF, 0}}) {
        slot.operations.set_pan(&slot, c.value);
        EXPECT_EQ(buffer().pans.back(), c.expected) << "pan " << c.value;
    }
    EXPECT_EQ(buffer().frequencies.back(), 44100u);
}

TEST_F(DirectSoundTest, SpeakerAndChannelTablesAreKeptUpToEightEntries) {
    open(44100, 16, 2);
    uint32_t map[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    uint32_t volumes[10] = {0x7FFF, 16384, 0, 50000, 1, 2, 3, 4, 5, 6};
    size_t applied = buffer().volumes.size();
    // Ten entries are passed to show that the count is cut to the eight the tables keep.
    slot.operations.set_channel_volumes(&slot, map, volumes, 10);
    EXPECT_EQ(state().channel_count, 8u);
    EXPECT_EQ(state().channel_map[7], 7u);
    EXPECT_EQ(state().channel_volumes[0], 0);
    // Channel volumes follow 2000 * log10(value / 0x7FFF), so half is -602, whereas set_volume
    // turns the same 16384 into -1003. Zero has no logarithm and takes the floor of -10000.
    EXPECT_EQ(state().channel_volumes[1], -602);
    EXPECT_EQ(state().channel_volumes[2], -10000);
    EXPECT_EQ(state().channel_volumes[3], 0);
    EXPECT_EQ(state().channel_volumes[4], -9031);
    slot.operations.set_speaker_volumes(&slot, volumes, 3);
    EXPECT_EQ(state().speaker_count, 3u);
    // Speaker volumes are stored as given, not converted as the channel volumes are.
    EXPECT_EQ(state().speaker_volumes[1], 16384u);
    EXPECT_EQ(buffer().volumes.size(), applied + 2);  // both re-applied the controls
}

TEST_F(DirectSoundTest, FailedBufferGivesTheHoldBack) {
    device.fail_buffers = true;
    EXPECT_EQ(open_function(&slot, 44100, 16, 2, 0, nullptr), 0);
    EXPECT_EQ(directsound_holders(), 0u);
    EXPECT_EQ(directsound_open_outputs(), 0u);
    // Keeps the fixture's destructor from closing an output that did not open.
    slot.operations.close = nullptr;
}

TEST_F(DirectSoundTest, AnotherDeviceIsRefusedOnlyWhileOutputsAreOpen) {
    open(44100, 16, 2);
    FakeSoundDevice other;
    EXPECT_EQ(sound_system_directsound(other.parameter()), nullptr);
    // Selecting the device already in use is accepted while its output is open.
    EXPECT_EQ(sound_system_directsound(device.parameter()), directsound_sound_open);
    slot.operations.close(&slot);
    // Cleared so that the destructor does not close the slot a second time.
    slot.operations.close = nullptr;
    EXPECT_TRUE(buffer().released);
    EXPECT_EQ(directsound_open_outputs(), 0u);
    EXPECT_EQ(directsound_holders(), 0u);
    EXPECT_EQ(sound_system_directsound(other.parameter()), directsound_sound_open);
    EXPECT_EQ(directsound_object(), &other.handle.interface);
}

}  // namespace
}  // namespace kivo
