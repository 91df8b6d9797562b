/*
 * Drives a sound device and its buffers through their operation tables and checks both the answers
 * and the sound that comes out. The first tests cover locking, cursors, control ranges and the
 * primary format by return values alone. The capture tests fill buffers with known samples, play
 * them, wait until enough output has been captured, and compare it sample by sample. Buffers have
 * to be released before their device, and the capture has to exist before the device is opened;
 * the fixtures keep both orders.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/sound_buffer.h"
#include "support/audio_capture.h"

namespace kivo::platform {
namespace {

constexpr uint32_t ALL_CONTROLS = SOUND_BUFFER_CTRL_FREQUENCY | SOUND_BUFFER_CTRL_PAN |
                                  SOUND_BUFFER_CTRL_VOLUME | SOUND_BUFFER_GLOBAL_FOCUS |
                                  SOUND_BUFFER_GET_CURRENT_POSITION2;

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

struct SoundBufferTest : ::testing::Test {
    SoundDevice* device = nullptr;
    std::vector<SoundBuffer*> buffers;

    void SetUp() override { ASSERT_EQ(sound_device_create(&device), SOUND_OK); }
    void TearDown() override {
        // Buffers go before the device that made them. The device's release must then answer 0,
        // which shows that no reference to it is left.
        for (SoundBuffer* b : buffers) b->operations->release(b);
        if (device) {
            EXPECT_EQ(device->operations->release(device), 0u);
        }
    }
    SoundBuffer* create(uint32_t rate, uint32_t bits, uint32_t channels, uint32_t bytes,
                        uint32_t flags = ALL_CONTROLS) {
        WaveFormat format = pcm_wave_format(rate, bits, channels);
        // The first field is the size of the description itself, then come the flags, the buffer's
        // length in bytes, a zero and the format.
        SoundBufferDesc desc{sizeof desc, flags, bytes, 0, &format};
        SoundBuffer* buffer = nullptr;
        EXPECT_EQ(device->operations->create_buffer(device, &desc, &buffer), SOUND_OK);
        // Only a buffer that was really made is kept for release; a caller gets null after a
        // failure.
        if (buffer) buffers.push_back(buffer);
        return buffer;
    }
    // Writes `data` at `offset` through a lock, as an application does.
    void write(SoundBuffer* buffer, uint32_t offset, const std::vector<uint8_t>& data) {
        // A lock that runs past the end comes back as two regions, the second at the start of the
        // buffer, so the data is split at first_bytes. Without a wrap the second pointer is null
        // and must not be copied to. The unlock gets back the same pointers and sizes.
        void* first = nullptr;
        void* second = nullptr;
        uint32_t first_bytes = 0, second_bytes = 0;
        ASSERT_EQ(buffer->operations->lock(buffer, offset, static_cast<uint32_t>(data.size()), &first,
                                           &first_bytes, &second, &second_bytes, 0),
                  SOUND_OK);
        std::memcpy(first, data.data(), first_bytes);
        if (second) std::memcpy(second, data.data() + first_bytes, second_bytes);
        ASSERT_EQ(buffer->operations->unlock(buffer, first, first_bytes, second, second_bytes), SOUND_OK);
    }
};

TEST_F(SoundBufferTest, LockHandsOutTwoRegionsWhenItWrapsAndRefusesOutsideTheBuffer) {
    SoundBuffer* buffer = create(44100, 16, 2, 4096);
    void* first = nullptr;
    void* second = nullptr;
    uint32_t first_bytes = 0, second_bytes = 0;
    ASSERT_EQ(buffer->operations->lock(buffer, 4000, 200, &first, &first_bytes, &second, &second_bytes, 0),
              SOUND_OK);
    // From 4000 there are 4096 - 4000 = 96 bytes to the end; the other 200 - 96 = 104 come from
    // the start.
    EXPECT_EQ(first_bytes, 96u);
    EXPECT_EQ(second_bytes, 104u);
    // The second region begins at the buffer's first byte, so the distance between the two is the
    // lock's offset.
    EXPECT_EQ(static_cast<uint8_t*>(first) - static_cast<uint8_t*>(second), 4000);
    EXPECT_EQ(buffer->operations->unlock(buffer, first, first_bytes, second, second_bytes), SOUND_OK);
    ASSERT_EQ(buffer->operations->lock(buffer, 0, 4096, &first, &first_bytes, &second, &second_bytes, 0),
              SOUND_OK);
    EXPECT_EQ(first_bytes, 4096u);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(buffer->operations->unlock(buffer, first, first_bytes, nullptr, 0), SOUND_OK);
    struct Case {
        uint32_t offset, bytes;
    };
    // An offset at the very end, an empty lock, and one byte more than the buffer holds.
    for (Case c : {Case{4096, 4}, Case{0, 0}, Case{0, 4097}}) {
        EXPECT_EQ(buffer->operations->lock(buffer, c.offset, c.bytes, &first, &first_bytes, &second,
                                           &second_bytes, 0),
                  SOUND_ERROR_INVALID)
            << c.offset << " " << c.bytes;
    }
    // Memory that never came from a lock of this buffer must be refused on unlock.
    uint8_t outside[4];
    EXPECT_EQ(buffer->operations->unlock(buffer, outside, 4, nullptr, 0), SOUND_ERROR_INVALID);
}

TEST_F(SoundBufferTest, PlayingMovesThePlayCursorWithTheWriteCursorALittleAhead) {
    // 44100 frames of 4 bytes, two channels of 16 bits.
    const uint32_t size = 176400;  // one second
    SoundBuffer* buffer = create(44100, 16, 2, size);
    // A value the call would not report, so that an output left untouched is noticed.
    uint32_t status = 99;
    ASSERT_EQ(buffer->operations->get_status(buffer, &status), SOUND_OK);
    EXPECT_EQ(status, 0u);
    ASSERT_EQ(buffer->operations->play(buffer, 0, 0, SOUND_PLAY_LOOPING), SOUND_OK);
    buffer->operations->get_status(buffer, &status);
    EXPECT_EQ(status, SOUND_STATUS_PLAYING | SOUND_STATUS_LOOPING);
    uint32_t play = 0, write = 0;
    // Playback starts with some delay, so the cursor is polled, for about a second at least, until
    // it leaves 0.
    for (int i = 0; i < 500 && play == 0; i++) {
        sleep_ms(2);
        buffer->operations->get_current_position(buffer, &play, &write);
    }
    EXPECT_GT(play, 0u);
    // The cursor moves in whole frames of 4 bytes.
    EXPECT_EQ(play % 4, 0u);
    // Adding the size first keeps the unsigned subtraction from going below zero after a wrap:
    // play 176000 and write 400 give 800.
    uint32_t ahead = (write + size - play) % size;
    EXPECT_GT(ahead, 0u);
    EXPECT_LE(ahead, 8192u);

    ASSERT_EQ(buffer->operations->stop(buffer), SOUND_OK);
    buffer->operations->get_status(buffer, &status);
    EXPECT_EQ(status, 0u);
    uint32_t stopped_play = 0, stopped_write = 0;
    buffer->operations->get_current_position(buffer, &stopped_play, &stopped_write);
    // Long enough for a cursor that was still moving to show it. In a stopped buffer the write
    // cursor also falls back onto the play cursor.
    sleep_ms(40);
    buffer->operations->get_current_position(buffer, &play, &write);
    EXPECT_EQ(play, stopped_play);
    EXPECT_EQ(write, play);
    // 1002 lies inside a frame and is rounded down to 1000, the frame's start. The buffer's own
    // size is already outside, as offsets end at size - 1.
    ASSERT_EQ(buffer->operations->set_current_position(buffer, 1002), SOUND_OK);
    buffer->operations->get_current_position(buffer, &play, &write);
    EXPECT_EQ(play, 1000u);
    EXPECT_EQ(buffer->operations->set_current_position(buffer, size), SOUND_ERROR_INVALID);
}

TEST_F(SoundBufferTest, ControlsKeepToTheirRanges) {
    SoundBuffer* buffer = create(22050, 8, 1, 4410);
    const SoundBufferOperations* ops = buffer->operations;
    EXPECT_EQ(ops->set_volume(buffer, 0), SOUND_OK);
    EXPECT_EQ(ops->set_volume(buffer, -10000), SOUND_OK);
    EXPECT_EQ(ops->set_volume(buffer, 1), SOUND_ERROR_INVALID);
    EXPECT_EQ(ops->set_volume(buffer, -10001), SOUND_ERROR_INVALID);
    EXPECT_EQ(ops->set_pan(buffer, 10000), SOUND_OK);
    EXPECT_EQ(ops->set_pan(buffer, 10001), SOUND_ERROR_INVALID);
    // 0 is accepted as a special case although it lies below the lowest frequency; 99 is refused.
    EXPECT_EQ(ops->set_frequency(buffer, 0), SOUND_OK);
    EXPECT_EQ(ops->set_frequency(buffer, 99), SOUND_ERROR_INVALID);
    EXPECT_EQ(ops->set_frequency(buffer, 200000), SOUND_OK);
    // Made without control flags, so even a volume that is in range must fail. Error codes are
    // negative.
    SoundBuffer* plain = create(22050, 8, 1, 4410, 0);
    EXPECT_LT(plain->operations->set_volume(plain, 0), 0);

    WaveFormat odd = pcm_wave_format(44100, 16, 2);
    // A frame has 4 bytes, and 4098 leaves 2 over.
    SoundBufferDesc desc{sizeof desc, ALL_CONTROLS, 4098, 0, &odd};  // not whole frames
    SoundBuffer* refused = nullptr;
    EXPECT_EQ(device->operations->create_buffer(device, &desc, &refused), SOUND_ERROR_INVALID);
    EXPECT_EQ(refused, nullptr);
}

TEST_F(SoundBufferTest, PrimaryFormatNeedsThePriorityLevel) {
    // A primary buffer is asked for with no length and no format; the last part of the test shows
    // that a length is refused.
    SoundBufferDesc desc{sizeof desc, SOUND_BUFFER_PRIMARY, 0, 0, nullptr};
    SoundBuffer* primary = nullptr;
    ASSERT_EQ(device->operations->create_buffer(device, &desc, &primary), SOUND_OK);
    // Made without create(), so it is handed to TearDown by hand.
    buffers.push_back(primary);
    WaveFormat format{};
    ASSERT_EQ(primary->operations->get_format(primary, &format), SOUND_OK);
    EXPECT_EQ(format.samples_per_second, 44100u);
    EXPECT_EQ(format.bits_per_sample, 16u);
    EXPECT_EQ(format.channels, 2u);
    WaveFormat wanted = pcm_wave_format(22050, 8, 1);
    // Refused at the level the device starts with; the same call succeeds once the priority level
    // is set.
    EXPECT_EQ(primary->operations->set_format(primary, &wanted), SOUND_ERROR_PRIORITY_NEEDED);
    ASSERT_EQ(device->operations->set_cooperative_level(device, nullptr, SOUND_LEVEL_PRIORITY), SOUND_OK);
    ASSERT_EQ(primary->operations->set_format(primary, &wanted), SOUND_OK);
    primary->operations->get_format(primary, &format);
    EXPECT_EQ(format.samples_per_second, 22050u);
    EXPECT_EQ(format.bits_per_sample, 8u);
    EXPECT_EQ(format.channels, 1u);
    SoundBufferDesc sized{sizeof sized, SOUND_BUFFER_PRIMARY, 4096, 0, nullptr};
    SoundBuffer* refused = nullptr;
    EXPECT_EQ(device->operations->create_buffer(device, &sized, &refused), SOUND_ERROR_INVALID);
}

// Copies instead of casting the byte pointer, which keeps clear of alignment and aliasing rules.
// An odd last byte, as a capture still growing may have, is dropped.
std::vector<int16_t> samples_of(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> samples(bytes.size() / 2);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Index of the first sample that is not 0, or the size if all is silent. The test data therefore
// has to begin with a nonzero sample, or the start would be found too late.
size_t first_sound(const std::vector<int16_t>& samples) {
    size_t i = 0;
    while (i < samples.size() && samples[i] == 0) i++;
    return i;
}

struct SoundBufferCapture : SoundBufferTest {
    kivo::test::DiskAudioCapture capture;  // before the device: it opens in SetUp
    // Releases everything first, so that the output is complete before it is read. The emptied
    // list and the null device keep TearDown from releasing them again.
    std::vector<uint8_t> stop_and_capture() {
        for (SoundBuffer* b : buffers) b->operations->release(b);
        buffers.clear();
        EXPECT_EQ(device->operations->release(device), 0u);
        device = nullptr;
        return capture.bytes();
    }
};

TEST_F(SoundBufferCapture, LoopingBufferPlaysItsBytesInOrderRoundAndRound) {
    const uint32_t frames = 2205;  // 50 ms at the primary format
    std::vector<uint8_t> data(frames * 4);
    for (uint32_t i = 0; i < frames * 2; i++) {
        // Gives 4410 different values, none of them 0: the last is 1 + 4409 * 13 = 57318, below
        // 65536, and is stored as -8218. A lost, repeated or swapped sample therefore shows.
        int16_t s = static_cast<int16_t>(1 + i * 13);
        std::memcpy(&data[i * 2], &s, 2);
    }
    SoundBuffer* buffer = create(44100, 16, 2, frames * 4);
    write(buffer, 0, data);
    ASSERT_EQ(buffer->operations->play(buffer, 0, 0, SOUND_PLAY_LOOPING), SOUND_OK);
    std::vector<int16_t> expected = samples_of(data);
    // Three rounds after the first sound.
    EXPECT_TRUE(capture.wait_for([&](const std::vector<uint8_t>& bytes) {
        std::vector<int16_t> so_far = samples_of(bytes);
        // While all is silent, first_sound() equals the size, so the condition cannot hold before
        // sound arrives.
        return so_far.size() >= first_sound(so_far) + 3 * expected.size();
    }));
    std::vector<int16_t> captured = samples_of(stop_and_capture());
    size_t start = first_sound(captured);
    ASSERT_GE(captured.size(), start + 3 * expected.size());
    for (size_t i = 0; i < 3 * expected.size(); i++) {
        // The buffer has the output's own format, so the samples must come through unchanged, and
        // the index wraps at each round without a gap.
        ASSERT_EQ(captured[start + i], expected[i % expected.size()]) << "sample " << i;
    }
}

TEST_F(SoundBufferCapture, MonoBufferIsPannedAndResampledIntoTheStereoOutput) {
    const uint32_t samples = 2205;  // 100 ms at 22050 Hz
    std::vector<uint8_t> data(samples * 2);
    for (uint32_t i = 0; i < samples; i++) {
        // Runs from 100 to 2304, never 0, so that the first sample marks the start and each one
        // can be told from its neighbours.
        int16_t s = static_cast<int16_t>(100 + i);
        std::memcpy(&data[i * 2], &s, 2);
    }
    SoundBuffer* buffer = create(22050, 16, 1, samples * 2);
    write(buffer, 0, data);
    ASSERT_EQ(buffer->operations->set_pan(buffer, SOUND_PAN_LEFT), SOUND_OK);
    ASSERT_EQ(buffer->operations->play(buffer, 0, 0, 0), SOUND_OK);  // once, not looping
    uint32_t status = 1;
    // Played to its end and stopped, then some silence after it.
    EXPECT_TRUE(capture.wait_for([&](const std::vector<uint8_t>& bytes) {
        buffer->operations->get_status(buffer, &status);
        std::vector<int16_t> so_far = samples_of(bytes);
        // One mono sample becomes two stereo frames at twice the rate, so 2205 samples give 8820
        // output samples. Strictly more are awaited, because the one after the end is read too.
        return status == 0 && so_far.size() > first_sound(so_far) + samples * 4;
    }));
    EXPECT_EQ(status, 0u);
    std::vector<int16_t> captured = samples_of(stop_and_capture());
    size_t start = first_sound(captured);
    // Output samples alternate left and right, so an even index puts the first sound in the left
    // channel.
    ASSERT_EQ(start % 2, 0u);
    ASSERT_GE(captured.size(), start + samples * 4);
    for (uint32_t i = 0; i < samples * 2; i++) {
        // Each sample is held for two frames: frames 0 and 1 are both 100, frames 2 and 3 both
        // 101. Panned fully left, the right channel stays 0.
        ASSERT_EQ(captured[start + 2 * i], 100 + static_cast<int>(i / 2)) << "frame " << i;
        ASSERT_EQ(captured[start + 2 * i + 1], 0) << "frame " << i;
    }
    EXPECT_EQ(captured[start + samples * 4], 0);  // nothing after the end
}

TEST_F(SoundBufferCapture, BuffersPlayingTogetherAreSummedAndSilencedByVolume) {
    std::vector<uint8_t> a(4410 * 4), b(4410 * 4), c(4410 * 4);
    for (size_t i = 0; i < a.size(); i += 2) {
        // 1000 and 2000 add up to 3000. The muted 4000 would lift any sum to 4000 or more, so a
        // leak cannot look like a valid value.
        int16_t va = 1000, vb = 2000, vc = 4000;
        std::memcpy(&a[i], &va, 2);
        std::memcpy(&b[i], &vb, 2);
        std::memcpy(&c[i], &vc, 2);
    }
    SoundBuffer* first = create(44100, 16, 2, static_cast<uint32_t>(a.size()));
    SoundBuffer* second = create(44100, 16, 2, static_cast<uint32_t>(b.size()));
    SoundBuffer* muted = create(44100, 16, 2, static_cast<uint32_t>(c.size()));
    write(first, 0, a);
    write(second, 0, b);
    write(muted, 0, c);
    ASSERT_EQ(muted->operations->set_volume(muted, SOUND_VOLUME_MIN), SOUND_OK);
    for (SoundBuffer* buffer : {first, second, muted})
        buffer->operations->play(buffer, 0, 0, SOUND_PLAY_LOOPING);
    auto summed_samples = [](const std::vector<int16_t>& samples) {
        size_t n = 0;
        for (int16_t s : samples) n += s == 3000;
        return n;
    };
    // 4410 samples are 2205 stereo frames, 50 ms in which both audible buffers play together.
    EXPECT_TRUE(capture.wait_for(
        [&](const std::vector<uint8_t>& bytes) { return summed_samples(samples_of(bytes)) > 4410u; }));
    std::vector<int16_t> captured = samples_of(stop_and_capture());
    size_t summed = 0;
    for (int16_t s : captured) {
        // The buffers start and are released one after another, so either may be heard alone at
        // the edges. Other values would mean a wrong sum or a volume that does not silence.
        EXPECT_TRUE(s == 0 || s == 1000 || s == 2000 || s == 3000) << s;
        if (s == 3000) summed++;
    }
    EXPECT_GT(summed, 4410u);
}

}  // namespace
}  // namespace kivo::platform
