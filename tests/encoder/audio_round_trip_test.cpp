// Sound coded by the encoder and decoded by our audio decoder, packet by packet as the frame
// stepping feeds it, must come back as the sound that went in.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "audio/audio_decoder.h"
#include "encoder/audio_encoder.h"

namespace kivo::encoder {
namespace {

// A logarithmic sweep from 100 Hz to 8 kHz at half of full scale; the second channel runs the
// other way so the two differ.
std::vector<int16_t> sweep(uint32_t rate, int channels, double seconds) {
    const size_t frames = static_cast<size_t>(rate * seconds);
    std::vector<int16_t> samples(frames * static_cast<size_t>(channels));
    // The cap keeps the sweep below half the sample rate: at 11025 Hz it ends at 4410 Hz, while
    // from 22050 Hz upwards it reaches the full 8000.
    const double f0 = 100, f1 = std::min(8000.0, rate * 0.4);
    // Growth rate chosen so that f0 * exp(k * seconds) equals f1 at the end.
    const double k = std::log(f1 / f0) / seconds;
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        // The phase is the integral of the changing frequency. Multiplying the momentary frequency
        // by t instead would sweep at the wrong speed. The line below does the same for a
        // frequency falling from f1 to f0.
        const double up = 2 * std::numbers::pi * f0 * (std::exp(k * t) - 1) / k;
        const double down = 2 * std::numbers::pi * f1 * (1 - std::exp(-k * t)) / k;
        samples[i * channels] = static_cast<int16_t>(16000 * std::sin(up));
        if (channels == 2) {
            samples[i * channels + 1] = static_cast<int16_t>(12000 * std::sin(down));
        }
    }
    return samples;
}

// Decodes the packets of frames 0 .. frame_count - 1 the way the frame stepping does.
std::vector<int16_t> decode_packets(AudioEncoder& encoder, const AudioTrackSettings& settings,
                                    uint32_t frame_count, uint32_t rate_num, uint32_t rate_den) {
    // The rate is narrowed to 16 bits, so it must stay below 65536. The flag has to match the kind
    // the encoder was given.
    AudioDecoder* decoder = audio_decoder_open(static_cast<uint16_t>(settings.sample_rate),
                                               static_cast<uint32_t>(settings.channels),
                                               settings.kind == AudioKind::DCT ? AUDIO_DECODER_DCT : 0);
    EXPECT_NE(decoder, nullptr);
    std::vector<int16_t> decoded;
    for (uint32_t f = 0; f < frame_count; ++f) {
        // Frames are asked for in ascending order, and one decoder serves them all, so anything it
        // carries from block to block survives packet borders. An empty packet means the frame
        // brings no sound.
        const std::vector<uint8_t> packet = encoder.packet_for_frame(f, rate_num, rate_den);
        if (packet.empty()) {
            continue;
        }
        // A packet opens with the number of decoded bytes it yields, as four bytes with the lowest
        // first. The coded blocks follow.
        uint32_t wanted = uint32_t{packet[0]} | uint32_t{packet[1]} << 8 | uint32_t{packet[2]} << 16 |
                          uint32_t{packet[3]} << 24;
        EXPECT_EQ(wanted % static_cast<uint32_t>(encoder.block_step() * 2), 0u) << "whole blocks per packet";
        const uint8_t* p = packet.data() + 4;
        const uint8_t* end = packet.data() + packet.size();
        while (wanted > 0) {
            const int16_t* samples = nullptr;
            uint32_t bytes = 0;
            const uint8_t* next = nullptr;
            audio_decoder_decode_block(decoder, p, end, &samples, &bytes, &next);
            // Taking no more than was announced keeps the unsigned count from wrapping below zero,
            // which would keep the loop running. The samples are copied before the next block is
            // decoded.
            const uint32_t take = std::min(bytes, wanted);
            decoded.insert(decoded.end(), samples, samples + take / 2);
            wanted -= take;
            EXPECT_GT(next, p);
            p = next;
        }
        EXPECT_EQ(p, end) << "a packet holds exactly its blocks";
    }
    audio_decoder_close(decoder);
    return decoded;
}

// Compares position by position over the shorter length, so a delay of even one sample counts as
// noise. Signal power 1000 times the noise gives 30 dB. The noise is held at 1 or more so that a
// perfect copy does not divide by zero.
double snr_db(const std::vector<int16_t>& original, const std::vector<int16_t>& decoded) {
    double signal = 0, noise = 0;
    for (size_t i = 0; i < original.size() && i < decoded.size(); ++i) {
        signal += double(original[i]) * original[i];
        const double d = double(original[i]) - decoded[i];
        noise += d * d;
    }
    return 10 * std::log10(signal / std::max(noise, 1.0));
}

struct AudioCase {
    uint32_t rate;
    int channels;
    AudioKind kind;
};

// Has no state of its own and just carries the parameter to the test.
class EncoderAudioRoundTrip : public testing::TestWithParam<AudioCase> {};

TEST_P(EncoderAudioRoundTrip, SweepComesBackAbove30Decibels) {
    const AudioCase c = GetParam();
    AudioTrackSettings settings;
    settings.sample_rate = c.rate;
    settings.channels = c.channels;
    settings.kind = c.kind;
    const std::vector<int16_t> original = sweep(c.rate, c.channels, 1.0);
    AudioEncoder encoder(settings, original);
    // 25 frames a second for a second of sound.
    const std::vector<int16_t> decoded = decode_packets(encoder, settings, 25, 25, 1);
    // Whole blocks may run past the end of the sound, so a longer result is fine. A shorter one
    // must stop the test here, because snr_db would skip the missing tail without a word.
    ASSERT_GE(decoded.size(), original.size());
    const double snr = snr_db(original, decoded);
    EXPECT_GE(snr, 30.0) << "rate " << c.rate << " channels " << c.channels;
    RecordProperty("snr_db", std::to_string(snr));
}

INSTANTIATE_TEST_SUITE_P(
    KindsRatesChannels, EncoderAudioRoundTrip,
    testing::Values(AudioCase{22050, 1, AudioKind::DCT}, AudioCase{44100, 2, AudioKind::DCT},
                    AudioCase{44100, 1, AudioKind::REAL_DFT}, AudioCase{22050, 2, AudioKind::REAL_DFT},
                    AudioCase{44100, 2, AudioKind::REAL_DFT}, AudioCase{22050, 2, AudioKind::DCT},
                    AudioCase{11025, 1, AudioKind::DCT}),
    [](const auto& name_info) {
        // Yields names such as Dct22050Mono. GoogleTest needs them unique, so two cases may not
        // agree in kind, rate and channels.
        return std::string(name_info.param.kind == AudioKind::DCT ? "Dct" : "RealDft") +
               std::to_string(name_info.param.rate) + (name_info.param.channels == 2 ? "Stereo" : "Mono");
    });

// Reads just the announced sizes, without decoding, and checks after each frame how far the sound
// has got.
TEST(EncoderAudio, PacketsKeepSoundInStepWithTheFrames) {
    AudioTrackSettings settings;
    settings.sample_rate = 44100;
    settings.channels = 2;
    AudioEncoder encoder(settings, sweep(44100, 2, 2.0));
    uint64_t decoded_values = 0;
    for (uint32_t f = 0; f < 50; ++f) {
        const std::vector<uint8_t> packet = encoder.packet_for_frame(f, 25, 1);
        if (!packet.empty()) {
            decoded_values +=
                (uint32_t{packet[0]} | uint32_t{packet[1]} << 8 | uint32_t{packet[2]} << 16) / 2;
        }
        // Never behind the frame's end, never a whole block ahead of it.
        const uint64_t due = (uint64_t{f} + 1) * 44100 * 2 / 25;
        // Counts are 16-bit values over both channels. Frame 0 needs 44100 * 2 / 25 = 3528 of
        // them, and frame 49 needs 176400, which is the whole two seconds.
        EXPECT_GE(decoded_values, due) << "frame " << f;
        EXPECT_LT(decoded_values, due + static_cast<uint64_t>(encoder.block_step())) << "frame " << f;
    }
}

TEST(EncoderAudio, TrackTableWordsFitWhatThePlayerAccepts) {
    for (int bits : {8, 16}) {
        for (int channels : {1, 2}) {
            for (uint32_t rate : {8000u, 22050u, 44100u, 48000u}) {
                AudioTrackSettings s;
                s.sample_rate = rate;
                s.channels = channels;
                s.bits = bits;
                const uint32_t size = audio_buffer_size(s);
                // Adds a quarter and rounds up to a multiple of 256: a size of 1000 gives 1250,
                // then 1280.
                const uint32_t ring = ((size * 5) / 4 + 255) & ~255u;
                // The limit is two seconds at the track's own sample width, while the decoded
                // sound takes 16 bits. With 8-bit tracks this is the tight bound: at 8000 Hz mono
                // the ring may have 16000 bytes, so the size must lie between 11984 and about
                // 12800.
                EXPECT_LE(ring, static_cast<uint32_t>(channels * bits) * rate * 2 / 8);
                // At least three quarters of a second of decoded sound.
                EXPECT_GE(size, rate * static_cast<uint32_t>(channels) * 2 * 3 / 4 - 16);
                const uint32_t format = audio_format_word(s);
                // The low 16 bits hold the rate, and single high bits mark stereo and 16-bit
                // sound. Of the two kind bits, settings with the default kind must set 0x10000000
                // and leave 0x80000000 clear.
                EXPECT_EQ(format & 0xFFFF, rate);
                EXPECT_EQ((format & 0x20000000) != 0, channels == 2);
                EXPECT_EQ((format & 0x40000000) != 0, bits == 16);
                EXPECT_EQ(format & 0x90000000, 0x10000000u);
            }
        }
    }
    // For the other kind the two bits swap.
    AudioTrackSettings rdft;
    rdft.kind = AudioKind::REAL_DFT;
    EXPECT_EQ(audio_format_word(rdft) & 0x90000000, 0x80000000u);
}

}  // namespace
}  // namespace kivo::encoder
