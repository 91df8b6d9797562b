#pragma once
// Codes one plane of a frame: chooses for every 8 x 8 block (and every 16 x 16 area that may be
// doubled) the block type with the smallest cost, distortion in squared error plus lambda times the
// rate in bits, reconstructs the plane exactly as the decoder will, and writes its bit stream.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "encoder/bit_writer.h"
#include "encoder/value_stream_writer.h"
#include "video/decode_plane.h"

namespace kivo::encoder {

// The block types and the run scan paths are the format's, shared with the decoder.
constexpr int BLOCK_TYPE_COUNT = 10;

// A plane of 8-bit samples whose width and height are multiples of 8; pitch = width.
struct Plane {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    void resize(int w, int h) {
        width = w;
        height = h;
        pixels.assign(static_cast<size_t>(w) * h, 0);
    }
    uint8_t* row(int y) { return pixels.data() + static_cast<size_t>(y) * width; }
    const uint8_t* row(int y) const { return pixels.data() + static_cast<size_t>(y) * width; }
};

// How many blocks of each type, and doubled blocks of each subtype, a plane used.
struct BlockCounts {
    std::array<uint32_t, BLOCK_TYPE_COUNT> type{};
    std::array<uint32_t, BLOCK_TYPE_COUNT> doubled_subtype{};
    void add(const BlockCounts& other) {
        for (int i = 0; i < BLOCK_TYPE_COUNT; ++i) {
            type[i] += other.type[i];
            doubled_subtype[i] += other.doubled_subtype[i];
        }
    }
};

// How hard the block search looks: slow tries every candidate, medium drops the ones that seldom
// win, fast keeps only the cheapest searches.
enum class SearchPreset { FAST, MEDIUM, SLOW };

struct PlaneEncodeParams {
    bool key = true;                      // no skip, motion, residue or inter blocks
    int quantiser = 4;                    // 0 to 15: the DCT blocks try it and its neighbours
    double lambda = 10.0;                 // squared error per bit
    bool sign_magnitude_colours = false;  // versions f to h: colour 0 does not exist
    SearchPreset preset = SearchPreset::MEDIUM;
    int threads = 1;  // bands decided at once; the output does not depend on it
};

// What a plane encoder keeps from one frame to the next.
struct PlaneHistory {
    Plane reconstruction;  // the decoder's picture of this plane after the last frame
    StreamCosts costs = default_stream_costs();
    bool costs_measured = false;
    std::vector<int8_t> motion;  // per 8 x 8 block: x, y offsets chosen last frame
};

// Codes source (same size as history.reconstruction when not key) into out and replaces
// history.reconstruction with the decoded result.
bool encode_plane(const Plane& source, const PlaneEncodeParams& params, PlaneHistory& history, BitWriter& out,
                  BlockCounts* counts, std::string* error);

}  // namespace kivo::encoder
