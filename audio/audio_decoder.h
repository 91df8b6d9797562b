#pragma once
// The audio decoder: turns the coded blocks of a sound track's packets into 16-bit PCM.
//
// One decoder per sound track, for the track's whole life: each block is cross-faded with the tail
// of the block decoded before it, so blocks must be decoded in order on one decoder.
//
//   AudioDecoder* d = audio_decoder_open(rate, channels, kind);
//   const uint8_t* p = first_block;
//   while (wanted > 0) {
//       const int16_t* samples; uint32_t bytes; const uint8_t* next;
//       audio_decoder_decode_block(d, p, end, &samples, &bytes, &next);
//       take min(bytes, wanted) bytes from samples (interleaved left, right for two channels);
//       p = next;
//   }
//   audio_decoder_close(d);
#include <cstdint>

namespace kivo {

// Bit 0 of the kind flags: the DCT kind (every channel coded on its own). Clear: the real-DFT kind
// (the channels interleaved into one coded signal).
constexpr uint32_t AUDIO_DECODER_DCT = 1;

constexpr uint32_t AUDIO_BAND_EDGE_COUNT = 25;
// Largest block: 2048 samples of two channels.
constexpr uint32_t AUDIO_MAX_BLOCK_VALUES = 4096;

// The decoder state: this header, then (each on a 16-byte boundary) the saved tail, the transform
// index work area, the transform table and the output block, all in one allocation of the
// library's memory.
struct AudioDecoder {
    uint32_t transform_length;  // N: block length for the DCT kind, block length × channels otherwise
    float output_scale;         // 2 / √N
    uint32_t block_bytes;       // B: 2 × block length × channels
    uint32_t overlap_bytes;     // V: B / 16
    uint32_t coded_channels;    // channels for the DCT kind, 1 otherwise
    uint32_t first_block;       // 1 until the first block is decoded
    uint32_t band_count;        // K
    int16_t* output_block;      // B bytes
    int16_t* saved_tail;        // V bytes kept from the previous block
    uint32_t* transform_index;
    float* transform_table;
    uint32_t kind_flags;  // as passed to audio_decoder_open
    uint32_t state_size;  // byte offset of the output block from the start of the state
    uint32_t band_starts[AUDIO_BAND_EDGE_COUNT + 1];  // S[0..K]; S[K] = N
};

// `rate` is the sample rate in hertz (the low 16 bits of the track's format word), `channels` 1 or 2.
// Null when memory runs out or `channels` is neither 1 nor 2 (the reason is in error_text).
AudioDecoder* audio_decoder_open(uint16_t rate, uint32_t channels, uint32_t kind_flags);

// Decodes the block at `input`, read as 32-bit little-endian words; `end` is the end of the packet
// data: no byte at or past it is read (a word straddling it reads its missing bytes as 0), and a
// field that needs a word at or past it ends the block there, the rest of the block decoding as
// silence. Results, each optional:
//   *samples       the decoder's output block, valid until the next call on this decoder;
//   *sample_bytes  the bytes the caller may take from it, always B − V;
//   *next_input    input advanced by the whole words the block used (input itself when input is at
//                  or past end); it lies past end only when end − input is not a multiple of 4.
// A null decoder gives null, 0 and input.
void audio_decoder_decode_block(AudioDecoder* decoder, const uint8_t* input, const uint8_t* end,
                                const int16_t** samples, uint32_t* sample_bytes, const uint8_t** next_input);

// Releases the decoder's single allocation. Null is ignored.
void audio_decoder_close(AudioDecoder* decoder);

}  // namespace kivo
