// Entry point: the audio decoder on raw packet bytes. Input: the kind byte (bit 0: two channels,
// bit 1: the DCT kind), the sample rate (16-bit little-endian), then the coded blocks, decoded in
// order on one decoder until they are used up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/audio_decoder.h"

namespace {

constexpr size_t HEAD_BYTES = 3;
// A block uses at least one word, so this bounds only inputs of over 2 KB.
constexpr int MAX_BLOCKS = 512;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kivo;
    if (size < HEAD_BYTES) return 0;
    const uint32_t channels = (data[0] & 1) ? 2 : 1;
    const uint32_t kind = (data[0] & 2) ? AUDIO_DECODER_DCT : 0;
    const uint16_t rate = static_cast<uint16_t>(data[1] | data[2] << 8);
    AudioDecoder* decoder = audio_decoder_open(rate, channels, kind);
    if (decoder == nullptr) return 0;

    const std::vector<uint8_t> packet(data + HEAD_BYTES, data + size);
    const uint8_t* input = packet.data();
    const uint8_t* const end = packet.data() + packet.size();
    uint32_t sum = 0;
    for (int block = 0; block < MAX_BLOCKS && input < end; ++block) {
        const int16_t* samples = nullptr;
        uint32_t bytes = 0;
        const uint8_t* next = nullptr;
        audio_decoder_decode_block(decoder, input, end, &samples, &bytes, &next);
        // Every sample handed out is read, so a sample left unwritten or out of its block shows.
        for (uint32_t i = 0; i < bytes / 2; ++i) sum += static_cast<uint16_t>(samples[i]);
        if (next <= input) std::abort();  // a block that uses no word would never end
        input = next;
    }
    audio_decoder_close(decoder);
    // Keeps the reads above from being optimised away.
    volatile uint32_t sink = sum;
    (void)sink;
    return 0;
}
