/*
 * Drives the wave output through its slot operations against a fake device that returns buffers
 * only when told to. A round is `ready`, which picks a free buffer and notices an underrun, then
 * `get_space`, then `commit`. Commits are held back until a start threshold is reached, then
 * written together; from there each commit goes to the device at once. The tests compare the
 * fake's record of writes, volumes and opens with the output's own state.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "fakes.h"
#include "sound/waveout.h"

namespace kivo {
namespace {

using test::FakeWaveOut;

struct WaveOutTest : ::testing::Test {
    FakeWaveOut wave;
    SoundTrack slot{};

    ~WaveOutTest() override {
        if (slot.operations.close) slot.operations.close(&slot);
    }
    void open(uint32_t rate, uint32_t bits, uint32_t channels, const SoundMovieLength* movie = nullptr) {
        ASSERT_EQ(waveout_sound_open(&slot, rate, bits, channels, 0, movie), 1);
    }
    // One ready / get_space / commit round of `bytes` bytes; false when the output was not ready.
    bool commit(uint32_t bytes) {
        if (!slot.operations.ready(&slot)) return false;
        uint8_t* address = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(slot.operations.get_space(&slot, &address, &size), 1);
        // The whole buffer is offered each time, even when the caller then commits less.
        EXPECT_EQ(size, waveout_state(&slot)->buffer_size);
        return slot.operations.commit(&slot, bytes) == 1;
    }
};

TEST_F(WaveOutTest, WritesNothingUntilHalfASecondIsCommittedThenQueuesInOrder) {
    open(44100, 16, 2);
    const uint32_t size = waveout_state(&slot)->buffer_size;  // 11040; threshold 88224 = 7.99 buffers
    // 44100 frames of 4 bytes are 176400 bytes a second. Seven buffers hold 77280 bytes, still
    // below 88224; the eighth makes 88320, so all eight are written at once.
    for (int i = 0; i < 7; i++) ASSERT_TRUE(commit(size));
    EXPECT_TRUE(wave.written.empty());
    EXPECT_EQ(waveout_state(&slot)->started, 0u);
    ASSERT_TRUE(commit(size));
    ASSERT_EQ(wave.written.size(), 8u);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(wave.written[i], waveout_state(&slot)->headers[i]);
        EXPECT_EQ(wave.written_lengths[i], size);
    }
    // Once playing, every commit goes straight out with its own length.
    ASSERT_TRUE(commit(1000));
    ASSERT_EQ(wave.written.size(), 9u);
    EXPECT_EQ(wave.written[8], waveout_state(&slot)->headers[8]);
    EXPECT_EQ(wave.written_lengths[8], 1000u);
}

TEST_F(WaveOutTest, ShortMovieStartsWhenAllItsSoundIsCommitted) {
    SoundMovieLength movie{5, 25, 1};  // 0.2 s: 35280 bytes
    open(44100, 16, 2, &movie);
    // 0.2 s at 176400 bytes a second is 35280, less than the usual half second, so it becomes the
    // threshold. Three buffers of 11040 make 33120, and the last 2160 bytes reach it exactly.
    EXPECT_EQ(waveout_state(&slot)->start_threshold, 35280u);
    const uint32_t size = waveout_state(&slot)->buffer_size;
    for (int i = 0; i < 3; i++) ASSERT_TRUE(commit(size));
    EXPECT_TRUE(wave.written.empty());
    ASSERT_TRUE(commit(35280 - 3 * size));
    ASSERT_EQ(wave.written.size(), 4u);
    // The short last buffer plays only what was put in it.
    EXPECT_EQ(wave.written_lengths[3], 35280 - 3 * size);
}

TEST_F(WaveOutTest, UnderrunIsReportedOnceAndFillingStartsOverFromBufferZero) {
    open(22050, 8, 1);
    const uint32_t size = waveout_state(&slot)->buffer_size;
    for (int i = 0; i < 8; i++) ASSERT_TRUE(commit(size));
    ASSERT_EQ(wave.written.size(), 8u);
    EXPECT_EQ(sound_track_take_underrun(&slot), 0u);

    wave.play_one();  // some buffers back: still playing, no underrun
    ASSERT_TRUE(slot.operations.ready(&slot));
    EXPECT_EQ(sound_track_take_underrun(&slot), 0u);
    // Committed directly, because `ready` has already picked the buffer and the `commit` helper
    // would ask it again.
    ASSERT_TRUE(slot.operations.commit(&slot, size));
    EXPECT_EQ(wave.written.size(), 9u);

    wave.play_all();  // every buffer back: ran dry
    ASSERT_TRUE(slot.operations.ready(&slot));
    // Taking the underrun also clears it, so the second call gives 0.
    EXPECT_EQ(sound_track_take_underrun(&slot), 1u);
    EXPECT_EQ(sound_track_take_underrun(&slot), 0u);
    EXPECT_EQ(waveout_state(&slot)->chosen, 0);
    EXPECT_EQ(waveout_state(&slot)->started, 0u);
    ASSERT_TRUE(slot.operations.commit(&slot, size));
    EXPECT_EQ(wave.written.size(), 9u);  // filling again
    // `written` keeps its history, so the eight refilled buffers appear as entries 9 to 16, all
    // added when the last of them is committed.
    for (int i = 1; i < 8; i++) ASSERT_TRUE(commit(size));
    ASSERT_EQ(wave.written.size(), 17u);
    EXPECT_EQ(wave.written[9], waveout_state(&slot)->headers[0]);
    EXPECT_EQ(wave.written[16], waveout_state(&slot)->headers[7]);
}

TEST_F(WaveOutTest, ReadyRefusesWhileEveryBufferIsQueued) {
    open(22050, 16, 1);
    const uint32_t size = waveout_state(&slot)->buffer_size;
    // Sixteen commits with nothing played back leave no free buffer. get_space and commit must
    // then refuse as well, since the device still holds every one of them.
    for (int i = 0; i < 16; i++) ASSERT_TRUE(commit(size));
    EXPECT_EQ(slot.operations.ready(&slot), 0);
    uint8_t* address = nullptr;
    uint32_t bytes = 0;
    EXPECT_EQ(slot.operations.get_space(&slot, &address, &bytes), 0);
    EXPECT_EQ(slot.operations.commit(&slot, size), 0);
    // The oldest write used buffer 0, so that is the one that comes free and is chosen next.
    wave.play_one();
    ASSERT_EQ(slot.operations.ready(&slot), 1);
    EXPECT_EQ(waveout_state(&slot)->chosen, 0);
}

TEST_F(WaveOutTest, PauseHoldsTheDeviceAndRefusesData) {
    open(22050, 16, 2);
    // `pause` returns the state it leaves behind: 1 for paused, 0 for running.
    EXPECT_EQ(slot.operations.pause(&slot, 1), 1);
    EXPECT_EQ(wave.pauses, 1);
    EXPECT_EQ(slot.operations.ready(&slot), 0);
    EXPECT_EQ(slot.operations.pause(&slot, 0), 0);
    EXPECT_EQ(wave.restarts, 1);
    EXPECT_EQ(slot.operations.ready(&slot), 1);
}

TEST_F(WaveOutTest, OffClosesTheDeviceAndOnStartsFromSilentEmptyBuffers) {
    open(22050, 8, 1);
    const uint32_t size = waveout_state(&slot)->buffer_size;
    // Eight buffers start playback and the ninth goes straight out, so the device holds queued
    // data when it is switched off. The 0x11 filler would show in the check below if old contents
    // survived.
    for (int i = 0; i < 9; i++) {
        ASSERT_TRUE(slot.operations.ready(&slot));
        uint8_t* address = nullptr;
        uint32_t bytes = 0;
        ASSERT_TRUE(slot.operations.get_space(&slot, &address, &bytes));
        std::memset(address, 0x11, bytes);
        ASSERT_TRUE(slot.operations.commit(&slot, size));
    }
    slot.operations.set_volume(&slot, 1000);
    const uint32_t levels = wave.volumes.back();

    EXPECT_EQ(slot.operations.on_off(&slot, 0), 0);
    EXPECT_EQ(wave.resets, 1);
    EXPECT_EQ(wave.closes, 1);
    EXPECT_EQ(waveout_state(&slot)->memory, nullptr);
    EXPECT_EQ(slot.operations.ready(&slot), 0);
    // Switching off again must not close the device a second time.
    EXPECT_EQ(slot.operations.on_off(&slot, 0), 0);
    EXPECT_EQ(wave.closes, 1);

    EXPECT_EQ(slot.operations.on_off(&slot, 1), 1);
    EXPECT_EQ(wave.opens, 2);
    EXPECT_EQ(waveout_state(&slot)->started, 0u);
    EXPECT_EQ(waveout_state(&slot)->last_written, -1);
    // The reopened device is given the earlier volume without another set_volume call.
    EXPECT_EQ(wave.volumes.back(), levels);
    for (int i = 0; i < WAVE_BUFFER_COUNT; i++) {
        const platform::WaveHeader* header = waveout_state(&slot)->headers[i];
        // Each header must count as done, or `ready` would take its buffer for one still queued.
        // 0x80 is silence in unsigned 8-bit sound.
        EXPECT_TRUE(platform::wave_header_done(header));
        for (uint32_t b = 0; b < size; b++) ASSERT_EQ(header->data[b], 0x80) << "buffer " << i;
    }
    EXPECT_EQ(slot.operations.ready(&slot), 1);
    EXPECT_EQ(waveout_state(&slot)->chosen, 0);
}

TEST_F(WaveOutTest, OpenFailureLeavesNoDeviceOrMemory) {
    wave.fail_open = true;
    EXPECT_EQ(waveout_sound_open(&slot, 44100, 16, 2, 0, nullptr), 0);
    EXPECT_EQ(waveout_state(&slot)->device, nullptr);
    EXPECT_EQ(waveout_state(&slot)->memory, nullptr);
    // Keeps the fixture's destructor from closing it.
    slot.operations.close = nullptr;  // the caller never closes a failed open
}

TEST_F(WaveOutTest, VolumeAndPanReachTheDeviceAsLeftAndRightLevels) {
    open(44100, 16, 2);
    struct Case {
        uint32_t volume, pan, levels;
    };
    // Full scale is 0xFFFF a side; the internal 0x7FFF maps onto it.
    const Case cases[] = {
        {65535, 32768, 0xFFFFFFFC},  {65535, 0, 0x0000FFFF},     {65535, 65536, 0xFFFF0000},
        {65535, 99999, 0xFFFF0000},  {0, 32768, 0x00000000},     {40000, 0, 0x00009C3E},
        {200000, 32767, 0xFFFFFFFF}, {32767, 32767, 0x7FFE7FFE}, {65535, 49152, 0xFFFF7FFE},
    };
    for (const Case& c : cases) {
        slot.operations.set_volume(&slot, c.volume);
        slot.operations.set_pan(&slot, c.pan);
        EXPECT_EQ(wave.volumes.back(), c.levels) << "volume " << c.volume << " pan " << c.pan;
    }
    slot.operations.set_volume(&slot, 65535);
    EXPECT_EQ(waveout_state(&slot)->volume, 0x7FFFu);
    slot.operations.set_volume(&slot, 32768);
    // 32768 * 0x7FFF / 0xFFFF is 16383.75, cut down to 16383.
    EXPECT_EQ(waveout_state(&slot)->volume, 16383u);
    slot.operations.set_pan(&slot, 70000);
    EXPECT_EQ(waveout_state(&slot)->pan, 0x10000u);
}

}  // namespace
}  // namespace kivo
