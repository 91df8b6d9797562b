#pragma once
// Codes a sound track into the audio packets of the frames: overlapping blocks, each transformed
// (DCT, or real DFT of the interleaved channels), quantised per band and run coded, so that the
// decoder's cross-fade joins them into the original sound.
#include <cstdint>
#include <vector>

#include "encoder/bit_writer.h"

namespace kivo::encoder {

enum class AudioKind { DCT, REAL_DFT };

struct AudioTrackSettings {
    uint32_t sample_rate = 44100;  // 1 to 65535
    int channels = 2;              // 1 or 2
    int bits = 16;                 // 8 or 16: the track's sample width as the file states it
    AudioKind kind = AudioKind::DCT;
    int quality = 75;  // 0 to 100
    uint32_t track_id = 0;
};

// The track-table words of a track.
uint32_t audio_format_word(const AudioTrackSettings& settings);
// Decoded bytes the player's buffer must hold: about a second of sound, within what the player
// accepts for the track's sample width.
uint32_t audio_buffer_size(const AudioTrackSettings& settings);

class AudioEncoder {
  public:
    // samples: interleaved 16-bit values of all channels.
    AudioEncoder(const AudioTrackSettings& settings, std::vector<int16_t> samples);

    int block_length() const { return block_length_; }
    // Interleaved values a block adds to the decoded sound (its size less the overlap).
    int block_step() const { return block_values_ - overlap_values_; }

    // The packet (without its length word) for frame index f of a movie at rate_num / rate_den
    // frames per second: the blocks that bring the decoded sound up to the end of the frame's
    // time. Empty when the frame needs no new block.
    std::vector<uint8_t> packet_for_frame(uint32_t frame, uint32_t rate_num, uint32_t rate_den);

    // Codes one block of block_length() x channels interleaved values (used by the packets).
    void encode_block(const int16_t* values, BitWriter& out);

  private:
    void code_channel(const float* coefficients, BitWriter& out);

    AudioTrackSettings settings_;
    std::vector<int16_t> samples_;
    int block_length_;      // L
    int transform_length_;  // N
    int coded_channels_;
    int block_values_;    // L x M
    int overlap_values_;  // P
    int band_count_;
    std::vector<uint32_t> band_start_;
    double step_fraction_;
    uint64_t blocks_written_ = 0;
};

}  // namespace kivo::encoder
