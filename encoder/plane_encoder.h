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
// win, fast keeps only the cheapest searches. Fast's own cuts, beyond the search that also measures
// medium's first costs: no first look (its first frame takes the guessed costs); motion is refined
// along the axes alone; past the key frame, doubled blocks are a fill or two colours alone; runs
// are not tried where a block of the previous frame as it is (skip or motion) is the best so far; and
// areas of skips are committed before any candidate is built (the same choices, sooner).
enum class SearchPreset { FAST, MEDIUM, SLOW };

struct PlaneEncodeParams {
    bool key = true;                      // no skip, motion, residue or inter blocks
    int quantiser = 4;                    // 0 to 15: the DCT blocks try it and its neighbours
    double lambda = 10.0;                 // squared error per bit
    bool sign_magnitude_colours = false;  // versions f to h: colour 0 does not exist
    SearchPreset preset = SearchPreset::MEDIUM;
    // The first look that measures a medium plane's costs: fast's search without fast's own cuts.
    bool medium_look = false;
};

// What a plane encoder keeps from one frame to the next.
struct PlaneHistory {
    Plane reconstruction;  // the decoder's picture of this plane after the last frame
    StreamCosts costs = default_stream_costs();
    bool costs_measured = false;
    std::vector<int8_t> motion;  // per 8 x 8 block: x, y offsets chosen last frame
    // The frame being coded, in buffers kept from frame to frame: fresh ones would be cleared,
    // and their pages mapped, on every frame.
    Plane next_reconstruction;
    std::vector<int8_t> next_motion;
    std::vector<RowValues> rows;
};

class WorkerPool;

// One plane of a frame: its picture, how to code it, what its coder keeps from frame to frame and
// where its bits go.
struct PlaneTask {
    // The picture's plane, width x height samples in rows of width, is copied into source, whose
    // size is the coded size (each way the next multiple of 8), its edges repeated into the rest.
    const uint8_t* pixels = nullptr;
    int width = 0, height = 0;
    Plane* source = nullptr;  // same size as history->reconstruction when not key
    PlaneEncodeParams params;
    PlaneHistory* history = nullptr;
    BitWriter* out = nullptr;
    BlockCounts* counts = nullptr;  // added to; may be null
};

// Codes the planes of the tasks, each into its own writer, and replaces each history's
// reconstruction with the decoded result. The planes are independent while they are decided, so
// the pool's workers decide the bands of all of them together, and each plane's streams are written
// as soon as its bands are done, in the order of the tasks. The bytes depend on neither the number
// of workers nor their timing.
bool encode_planes(std::vector<PlaneTask>& tasks, WorkerPool& pool, std::string* error);

}  // namespace kivo::encoder
