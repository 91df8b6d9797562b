/*
 * Plays short buffers through the wave output's function table and checks the result codes, the
 * header flags, the count of bytes played and, in the last test, the sound itself. The fixture
 * owns the device, the sample buffers and their headers; open() prepares the headers, the tests
 * write them, and close() resets the device before it unprepares them. Playback runs in real time,
 * so the tests poll for completion with generous limits.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/wave_device.h"
#include "support/audio_capture.h"

namespace kivo::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Polls every 2 ms. The limit only bounds a failure: 50 ms buffers are given 60 seconds so that a
// slow machine still passes.
bool wait_until_done(const WaveHeader* header, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!wave_header_done(header)) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

struct WaveDeviceTest : ::testing::Test {
    const WaveOutFunctions& wave = system_wave_out();
    WaveDevice* device = nullptr;
    // The headers point into these buffers and the device is given the headers' addresses, so
    // neither vector may be resized between open() and close().
    std::vector<std::vector<uint8_t>> buffers;
    std::vector<WaveHeader> headers;

    // A failed ASSERT in here returns from open() only; the calling test goes on.
    void open(uint32_t rate, uint32_t bits, uint32_t channels, int count, uint32_t bytes) {
        WaveFormat format = pcm_wave_format(rate, bits, channels);
        ASSERT_EQ(wave.open(&device, &format), WAVE_OK);
        // Silence is 0x80 in unsigned 8-bit samples and 0 in signed 16-bit ones.
        buffers.assign(count, std::vector<uint8_t>(bytes, bits == 8 ? 0x80 : 0));
        headers.assign(count, WaveHeader{});
        for (int i = 0; i < count; i++) {
            headers[i].data = buffers[i].data();
            headers[i].buffer_length = bytes;
            ASSERT_EQ(wave.prepare_header(device, &headers[i]), WAVE_OK);
        }
    }
    void close() {
        // Makes a second call harmless, as when a test closes the device itself before the
        // destructor does.
        if (!device) return;
        // Must come first: a header still queued makes unprepare_header and close fail with
        // WAVE_ERROR_STILL_PLAYING.
        wave.reset(device);
        for (WaveHeader& h : headers) wave.unprepare_header(device, &h);
        EXPECT_EQ(wave.close(device), WAVE_OK);
        device = nullptr;
    }
    ~WaveDeviceTest() override { close(); }
};

TEST_F(WaveDeviceTest, QueuedBuffersComeBackDoneInOrder) {
    // 800 bytes are 400 mono 16-bit samples, and 400 / 8000 is 50 ms.
    open(8000, 16, 1, 3, 800);  // 50 ms each
    for (WaveHeader& h : headers) {
        ASSERT_EQ(wave.write(device, &h), WAVE_OK);
        EXPECT_FALSE(wave_header_done(&h));
    }
    EXPECT_EQ(wave.write(device, &headers[0]), WAVE_ERROR_STILL_PLAYING);
    EXPECT_EQ(wave.unprepare_header(device, &headers[0]), WAVE_ERROR_STILL_PLAYING);
    EXPECT_EQ(wave.close(device), WAVE_ERROR_STILL_PLAYING);
    ASSERT_TRUE(wait_until_done(&headers[0], std::chrono::seconds(60)));
    // Later buffers may have advanced by now, so only the total of 2400 bytes is a sure upper
    // bound.
    EXPECT_LT(wave_device_bytes_played(device), 3u * 800u + 1u);
    ASSERT_TRUE(wait_until_done(&headers[2], std::chrono::seconds(60)));
    EXPECT_TRUE(wave_header_done(&headers[1]));
    EXPECT_EQ(wave_device_bytes_played(device), 2400u);
}

TEST_F(WaveDeviceTest, PauseHoldsBuffersAndResetHandsThemBack) {
    open(8000, 8, 1, 2, 400);  // 50 ms each
    ASSERT_EQ(wave.pause(device), WAVE_OK);
    ASSERT_EQ(wave.write(device, &headers[0]), WAVE_OK);
    ASSERT_EQ(wave.write(device, &headers[1]), WAVE_OK);
    // Longer than the 100 ms both buffers hold, so a device that ignored the pause would have
    // finished them.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(wave_header_done(&headers[0]));
    EXPECT_EQ(wave_device_bytes_played(device), 0u);
    ASSERT_EQ(wave.restart(device), WAVE_OK);
    ASSERT_TRUE(wait_until_done(&headers[0], std::chrono::seconds(60)));
    ASSERT_EQ(wave.pause(device), WAVE_OK);
    ASSERT_EQ(wave.reset(device), WAVE_OK);
    EXPECT_TRUE(wave_header_done(&headers[1]));
    EXPECT_EQ(wave_header_flags(&headers[1]) & WAVE_HEADER_QUEUED, 0u);
}

TEST_F(WaveDeviceTest, RefusesWhatItCannotPlay) {
    WaveFormat format = pcm_wave_format(44100, 24, 2);
    EXPECT_EQ(wave.open(&device, &format), WAVE_ERROR_BAD_FORMAT);
    // The failed open leaves device null, so the open() below starts afresh.
    EXPECT_EQ(device, nullptr);
    open(8000, 16, 1, 1, 16);
    WaveHeader unprepared{};
    unprepared.data = buffers[0].data();
    unprepared.buffer_length = 16;
    EXPECT_EQ(wave.write(device, &unprepared), WAVE_ERROR_NOT_PREPARED);
}

TEST_F(WaveDeviceTest, NoAudioDeviceIsAnOrdinaryOpenFailure) {
    kivo::test::NoAudioDevice none;
    WaveFormat format = pcm_wave_format(44100, 16, 2);
    EXPECT_EQ(wave.open(&device, &format), WAVE_ERROR_NO_DEVICE);
    EXPECT_EQ(device, nullptr);
}

// Left and right levels scale each side; full level passes the samples unchanged.
TEST_F(WaveDeviceTest, LevelsScaleEachChannelOfTheCapturedSound) {
    std::vector<uint8_t> captured;
    const int frames = 2205;  // 50 ms
    {
        kivo::test::DiskAudioCapture capture;
        open(44100, 16, 2, 1, frames * 4);
        for (int i = 0; i < frames; i++) {
            // Left runs from 1000 to 3204 and right from -2000 to -4204. No sample is zero, so the
            // search for leading silence stops at the first real frame, and the ramp exposes a
            // lost or shifted frame.
            int16_t left = static_cast<int16_t>(1000 + i);
            int16_t right = static_cast<int16_t>(-2000 - i);
            std::memcpy(&buffers[0][i * 4], &left, 2);
            std::memcpy(&buffers[0][i * 4 + 2], &right, 2);
        }
        // The low 16 bits are the left level and the high 16 bits the right.
        ASSERT_EQ(wave.set_volume(device, 0x8000FFFFu), WAVE_OK);  // left full, right half
        ASSERT_EQ(wave.write(device, &headers[0]), WAVE_OK);
        ASSERT_TRUE(wait_until_done(&headers[0], std::chrono::seconds(60)));
        // The last period still has to leave the audio thread: wait for the whole buffer.
        EXPECT_TRUE(capture.wait_for([&](const std::vector<uint8_t>& bytes) {
            // The capture may begin with silence, which is skipped in whole 4-byte frames and not
            // counted towards the 8820 bytes expected.
            size_t lead = 0;
            while (lead + 4 <= bytes.size() && bytes[lead] == 0 && bytes[lead + 1] == 0 &&
                   bytes[lead + 2] == 0 && bytes[lead + 3] == 0)
                lead += 4;
            return bytes.size() >= lead + frames * 4u;
        }));
        // Closed here because capture is destroyed at the end of this block, before the fixture's
        // destructor would close the device.
        close();
        captured = capture.bytes();
    }
    size_t start = 0;
    while (start + 4 <= captured.size() && captured[start] == 0 && captured[start + 1] == 0 &&
           captured[start + 2] == 0 && captured[start + 3] == 0) {
        start += 4;
    }
    ASSERT_GE(captured.size(), start + frames * 4u);
    for (int i = 0; i < frames; i++) {
        int16_t left, right;
        std::memcpy(&left, &captured[start + i * 4], 2);
        std::memcpy(&right, &captured[start + i * 4 + 2], 2);
        ASSERT_EQ(left, 1000 + i) << "frame " << i;
        // Halving an odd sample may round either way: -2001 gives -1000 here, but -1001 is
        // accepted too.
        ASSERT_NEAR(right, (-2000 - i) / 2, 1) << "frame " << i;
    }
}

}  // namespace
}  // namespace kivo::platform
