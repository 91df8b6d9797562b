// Random and damaged blocks through the decoder: nothing may read or write outside its buffers
// (the sanitizer build watches), every block yields B − V bytes, the next input position stays
// within the words the block could reach, and the same input gives the same sound.
#include <gtest/gtest.h>

#include <random>

#include "audio/audio_decoder.h"
#include "tests/audio/audio_block_writer.h"
#include "tests/audio/decoder_reference.h"

namespace kivo {
namespace {

using test::AudioBitWriter;
using test::AudioChannelCode;

std::vector<uint8_t> plausible_block(std::mt19937& rng, const AudioDecoder& d) {
    const uint32_t n = d.transform_length;
    std::vector<AudioChannelCode> channels(d.coded_channels);
    for (AudioChannelCode& c : channels) {
        c.coefficient0 = rng() & 0x1FFFFFFF;
        c.coefficient1 = rng() & 0x1FFFFFFF;
        for (uint32_t k = 0; k < d.band_count; ++k) c.quantisers.push_back(rng() % 256);
        std::vector<int32_t> magnitudes(n, 0);
        const uint32_t density = static_cast<uint32_t>(rng() % 100);
        const int32_t largest = 1 << (rng() % 16);
        for (uint32_t j = 2; j < n; ++j) {
            if (rng() % 100 < density)
                magnitudes[j] = int32_t(rng() % uint32_t(largest)) * (rng() % 2 ? 1 : -1);
        }
        c.runs = test::code_runs(n, magnitudes);
    }
    AudioBitWriter w;
    test::write_audio_block(w, d.kind_flags & AUDIO_DECODER_DCT, channels, rng() % 4);
    return w.bytes();
}

std::vector<uint8_t> damaged(std::mt19937& rng, std::vector<uint8_t> bytes) {
    switch (rng() % 4) {
        case 0:  // random bytes
            bytes.resize(rng() % 3000);
            for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
            break;
        case 1:  // flipped bits
            for (uint32_t i = rng() % 8 + 1; i > 0 && !bytes.empty(); --i)
                bytes[rng() % bytes.size()] ^= uint8_t(1u << (rng() % 8));
            break;
        case 2:  // cut anywhere, not only at a word
            bytes.resize(bytes.empty() ? 0 : rng() % bytes.size());
            break;
        default:  // intact
            break;
    }
    return bytes;
}

TEST(AudioDecoderFuzz, RandomAndDamagedBlocksDecodeSafely) {
    const struct {
        uint16_t rate;
        uint32_t channels;
        uint32_t kind;
    } configs[] = {{44100, 2, 0}, {44100, 2, AUDIO_DECODER_DCT}, {22050, 1, AUDIO_DECODER_DCT},
                   {8000, 1, 0},  {0, 1, AUDIO_DECODER_DCT},     {65535, 2, 0}};
    std::mt19937 rng(20240611);
    for (const auto& config : configs) {
        test::DecoderHandle a(config.rate, config.channels, config.kind);
        test::DecoderHandle b(config.rate, config.channels, config.kind);
        ASSERT_NE(a.d, nullptr);
        for (int block = 0; block < 600; ++block) {
            const std::vector<uint8_t> bytes = damaged(rng, plausible_block(rng, *a.d));
            const auto first = test::decode(a.d, bytes);
            const auto second = test::decode(b.d, bytes);
            ASSERT_EQ(first.bytes, a->block_bytes - a->overlap_bytes);
            ASSERT_EQ(first.used % 4, 0u);
            ASSERT_LE(first.used, (bytes.size() + 3) / 4 * 4);
            ASSERT_EQ(first.block, second.block) << "rate " << config.rate << " block " << block;
            ASSERT_EQ(first.used, second.used);
        }
    }
}

}  // namespace
}  // namespace kivo
