#pragma once
// Builds the bit stream of one plane from the values its blocks take and the bits they read
// directly, row by row. Every selection is code 0 (plain 4-bit symbols in identity order). A
// stream that ran dry is refilled with the values of as many whole following rows as its
// capacity holds, so no block ever takes a stale value; a stream with no values left is
// exhausted by a count of 0.
#include <cstdint>
#include <vector>

#include "support/bit_writer.h"

namespace kivo {

class PlaneBuilder {
  public:
    PlaneBuilder() { next_row(); }

    PlaneBuilder& type(int t) { return push(0, t); }
    PlaneBuilder& subtype(int t) { return push(1, t); }
    PlaneBuilder& colour(int c) { return push(2, c); }
    PlaneBuilder& pattern(int p) { return push(3, p); }
    // One motion-compensated block's offsets.
    PlaneBuilder& offset(int mx, int my) {
        push(4, mx);
        return push(5, my);
    }
    PlaneBuilder& intra_dc(int v) { return push(6, v); }
    PlaneBuilder& inter_dc(int v) { return push(7, v); }
    PlaneBuilder& run(int length) { return push(8, length - 1); }

    // Bits the current row's blocks read directly, in block order.
    BitWriter& direct() { return rows_.back().direct; }
    // Starts the next block row.
    PlaneBuilder& next_row() {
        rows_.emplace_back();
        return *this;
    }

    // Header, then per row the refills and the row's direct bits, for a plane `width` pixels
    // wide (bytes() pads it to whole words).
    BitWriter build(uint32_t width) const;

  private:
    struct Row {
        std::vector<int> values[9];
        BitWriter direct;
    };
    PlaneBuilder& push(int stream, int value) {
        rows_.back().values[stream].push_back(value);
        return *this;
    }
    std::vector<Row> rows_;
};

// A DC-only intra or inter block's direct bits: no coefficient passes, quantiser q.
void put_dc_only(BitWriter& w, int quantiser);

// A plane of w x h in which every block is a fill of `colour`, or a skip when colour < 0.
std::vector<uint8_t> uniform_plane(uint32_t w, uint32_t h, int colour);

// The bit streams of one frame's planes (alpha empty when the movie has none).
struct FrameParts {
    std::vector<uint8_t> alpha, luma, first_chroma, second_chroma;
};

// One frame's video data: [alpha offset, alpha plane] [chroma offset] luma, first chroma, second
// chroma; the chroma offset only without the old layout (versions "f" to "h").
std::vector<uint8_t> frame_video_data(const FrameParts& parts, bool with_alpha, bool old_layout);

}  // namespace kivo
