// The back ends on the real SDL devices, with the played sound captured to a file.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fakes.h"
#include "platform/sound_buffer.h"
#include "sound/directsound.h"
#include "sound/sound_feed.h"
#include "sound/waveout.h"
#include "support/audio_capture.h"

namespace kivo {
namespace {

using Clock = std::chrono::steady_clock;

// Samples that never settle into a pattern, so a gap, a repeat or a lost block cannot line up.
std::vector<int16_t> noise_signal(size_t samples) {
    // The size must be at least 1, because the first sample is overwritten below.
    std::vector<int16_t> signal(samples);
    uint32_t state = 12345;
    for (size_t i = 0; i < samples; i++) {
        // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on each run and a
        // failure can be repeated.
        state = state * 1103515245u + 12345u;
        // The upper half is taken because the low bits of such a generator repeat after a few
        // steps; the lowest one merely alternates.
        signal[i] = static_cast<int16_t>(state >> 16);
    }
    signal[0] = 0x4321;  // not silence in either sample size
    return signal;
}

// Eight-bit sound is unsigned around 0x80, so the high byte is kept and shifted by 128: 0x4321
// gives 0xC3, and -1 (0xFFFF) gives 0x7F after the cast drops the carry. Sixteen-bit samples go
// out low byte first, 0x4321 as 0x21, 0x43.
std::vector<uint8_t> as_output_bytes(const std::vector<int16_t>& signal, uint32_t bits) {
    std::vector<uint8_t> bytes;
    for (int16_t s : signal) {
        auto u = static_cast<uint16_t>(s);
        if (bits == 8) {
            bytes.push_back(static_cast<uint8_t>((u >> 8) + 128));
        } else {
            bytes.push_back(static_cast<uint8_t>(u));
            bytes.push_back(static_cast<uint8_t>(u >> 8));
        }
    }
    return bytes;
}

// Plays the signal the way the movie core does: a decoder fills a ring, the feed empties it into
// the output every few milliseconds; near the end whatever is left goes out.
void feed_signal(SoundTrack* slot, const std::vector<int16_t>& signal) {
    std::vector<uint8_t> ring;
    // Two seconds of 16-bit samples, whatever the output's size: 44100 Hz stereo gives 352800
    // bytes. The slot must be open already, since its rate and channels are read here.
    test::attach_ring(slot, ring, slot->sample_rate * slot->channels * 2 * 2);
    size_t pushed = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        // Sixteen bytes stay free because a write position that caught up with the read position
        // would look like an empty ring. As no push goes beyond this limit, the subtraction cannot
        // wrap below zero.
        uint32_t free_bytes = slot->ring_size - sound_ring_used(slot) - 16;
        size_t count = std::min<size_t>(free_bytes / 2, signal.size() - pushed);
        test::push_samples(slot, signal.data() + pushed, static_cast<uint32_t>(count));
        pushed += count;
        const bool all_decoded = pushed == signal.size();
        // The flag says whether more sound is still to come. It turns false in the same round that
        // pushes the last sample, which lets the feed hand over a remainder it would otherwise
        // hold back.
        sound_track_feed(slot, !all_decoded);
        if (all_decoded && sound_ring_used(slot) == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The loop also ends when its 30 seconds are over; bytes left in the ring tell that case from
    // a normal finish.
    ASSERT_EQ(sound_ring_used(slot), 0u) << "the output stopped taking sound";
}

// An empty ring only means that the output has taken the sound, so this polls the headers until
// the done flag is set on the whole set. After 60 seconds it returns without failing, and the
// caller's check of the captured bytes decides.
void wait_until_waveout_played(SoundTrack* slot) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    for (;;) {
        bool all_done = true;
        for (int i = 0; i < WAVE_BUFFER_COUNT; i++)
            all_done &= platform::wave_header_done(waveout_state(slot)->headers[i]);
        if (all_done || Clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The frame count sets the length of the signal: 22050 Hz mono with 10 frames is 22050 * 10 / 25 =
// 8820 samples, or 0.4 s.
struct WaveCase {
    uint32_t rate, bits, channels, frames;  // frames of a 25/1 movie
};

// Gives names such as 44100Hz_16bit_2ch. The frame count is left out, so two cases of one suite
// must differ in rate, bits or channels, as the test names have to be unique.
std::string case_name(const ::testing::TestParamInfo<WaveCase>& info) {
    const WaveCase& c = info.param;
    return std::to_string(c.rate) + "Hz_" + std::to_string(c.bits) + "bit_" + std::to_string(c.channels) +
           "ch";
}

class WaveOutCapture : public ::testing::TestWithParam<WaveCase> {};

TEST_P(WaveOutCapture, PlaysTheFedSoundInOrderWithoutGaps) {
    const WaveCase c = GetParam();
    const auto signal = noise_signal(static_cast<size_t>(c.rate) * c.channels * c.frames / 25);
    std::vector<uint8_t> captured;
    {
        // The capture comes before the open and outlives the close, so the device's whole life
        // falls inside it.
        test::DiskAudioCapture capture;
        SoundTrack slot{};
        SoundMovieLength movie{c.frames, 25, 1};
        ASSERT_EQ(waveout_sound_open(&slot, c.rate, c.bits, c.channels, 0, &movie), 1);
        feed_signal(&slot, signal);
        wait_until_waveout_played(&slot);
        // Checked before the wait below, so that only an underrun during the feeding or playing of
        // the signal is counted.
        EXPECT_EQ(sound_track_take_underrun(&slot), 0u);
        // The last period still has to leave the audio thread.
        const auto expected = as_output_bytes(signal, c.bits);
        EXPECT_TRUE(capture.wait_for([&](const std::vector<uint8_t>& bytes) {
            return static_cast<bool>(test::captured_signal(bytes, expected, c.bits == 8 ? 0x80 : 0));
        }));
        // The bytes are copied after the close, so the final comparison also covers what reached
        // the file while the output shut down.
        slot.operations.close(&slot);
        captured = capture.bytes();
    }
    EXPECT_TRUE(test::captured_signal(captured, as_output_bytes(signal, c.bits), c.bits == 8 ? 0x80 : 0));
}

INSTANTIATE_TEST_SUITE_P(Formats, WaveOutCapture,
                         ::testing::Values(WaveCase{44100, 16, 2, 25}, WaveCase{22050, 8, 1, 10},
                                           WaveCase{11025, 16, 1, 3}),
                         case_name);

class DirectSoundCapture : public ::testing::TestWithParam<WaveCase> {};

// Here the back end makes its own device, since null is passed instead of one. Besides the
// captured sound, the test checks the device's format and that closing the only track gives the
// device up.
TEST_P(DirectSoundCapture, PlaysTheFedSoundInOrderWithoutGaps) {
    const WaveCase c = GetParam();
    const auto signal = noise_signal(static_cast<size_t>(c.rate) * c.channels * c.frames / 25);
    std::vector<uint8_t> captured;
    {
        test::DiskAudioCapture capture;
        SoundOpen open = sound_system_directsound(nullptr);
        ASSERT_EQ(open, directsound_sound_open);
        SoundTrack slot{};
        SoundMovieLength movie{c.frames, 25, 1};
        ASSERT_EQ(open(&slot, c.rate, c.bits, c.channels, 0, &movie), 1);
        // The first track sets the device's primary format to its own, so nothing is resampled.
        platform::SoundDevice* device = directsound_object();
        ASSERT_NE(device, nullptr);
        // The primary buffer is only described by its flag: it takes no size and no format, and
        // its current format is then read back.
        platform::SoundBufferDesc desc{sizeof desc, platform::SOUND_BUFFER_PRIMARY, 0, 0, nullptr};
        platform::SoundBuffer* primary = nullptr;
        ASSERT_EQ(device->operations->create_buffer(device, &desc, &primary), platform::SOUND_OK);
        platform::WaveFormat format{};
        primary->operations->get_format(primary, &format);
        // This reference belongs to the test and is given back at once, before the track is fed.
        primary->operations->release(primary);
        EXPECT_EQ(format.samples_per_second, c.rate);
        EXPECT_EQ(format.bits_per_sample, c.bits);
        EXPECT_EQ(format.channels, c.channels);

        feed_signal(&slot, signal);
        EXPECT_EQ(sound_track_take_underrun(&slot), 0u);
        // Let the buffer play out its last 600 ms, however long the audio thread takes.
        const auto expected = as_output_bytes(signal, c.bits);
        EXPECT_TRUE(capture.wait_for([&](const std::vector<uint8_t>& bytes) {
            return static_cast<bool>(test::captured_signal(bytes, expected, c.bits == 8 ? 0x80 : 0));
        }));
        slot.operations.close(&slot);
        EXPECT_EQ(directsound_holders(), 0u);
        // The last holder is gone, so the back end must no longer keep a device object.
        EXPECT_EQ(directsound_object(), nullptr);
        captured = capture.bytes();
    }
    EXPECT_TRUE(test::captured_signal(captured, as_output_bytes(signal, c.bits), c.bits == 8 ? 0x80 : 0));
}

INSTANTIATE_TEST_SUITE_P(Formats, DirectSoundCapture,
                         ::testing::Values(WaveCase{44100, 16, 2, 25}, WaveCase{22050, 8, 1, 10},
                                           WaveCase{11025, 16, 1, 3}),
                         case_name);

// A refused open must leave no memory, hold or device behind. The direct call at the end shows
// that the missing driver is what makes device creation fail.
TEST(NoAudioDevice, BothOutputsFailToOpenAndLeaveNothingBehind) {
    test::NoAudioDevice none;
    SoundTrack slot{};
    EXPECT_EQ(waveout_sound_open(&slot, 44100, 16, 2, 0, nullptr), 0);
    EXPECT_EQ(waveout_state(&slot)->memory, nullptr);
    EXPECT_EQ(sound_system_directsound(nullptr), nullptr);
    EXPECT_EQ(directsound_holders(), 0u);
    platform::SoundDevice* device = nullptr;
    EXPECT_EQ(platform::sound_device_create(&device), platform::SOUND_ERROR_NO_DRIVER);
    EXPECT_EQ(device, nullptr);
}

}  // namespace
}  // namespace kivo
