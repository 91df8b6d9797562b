#pragma once
// Writes one plane's bit stream from the values each block row hands to the nine value streams and
// the bits its blocks carry directly: the header of code selections, then per row the refills of
// the streams that run dry followed by the row's own bits.
#include <array>
#include <string>
#include <vector>

#include "encoder/bit_writer.h"
#include "encoder/prefix_codes.h"
#include "video/value_streams.h"

namespace kivo::encoder {

// The nine streams are the format's, named by the decoder.
using StreamKind = ValueStreamKind;
constexpr int STREAM_COUNT = VALUE_STREAM_COUNT;

// What one row of 8 x 8 blocks puts into the streams, in the order its blocks take them.
struct RowValues {
    std::array<std::vector<int>, STREAM_COUNT> values;
    BitWriter direct;
};

// Most values one refill of a stream may carry in a plane of the given width.
int stream_capacity(int stream, int plane_width);

// Approximate bits per value, from the selections of an earlier plane, for the block decisions.
struct StreamCosts {
    std::array<float, 16> block_type{};
    std::array<float, 16> subtype{};
    std::array<float, 256> colour{};
    std::array<float, 256> pattern{};
    std::array<float, 31> x_offset{};  // index value + 15
    std::array<float, 31> y_offset{};
    std::array<float, 16> run{};
};
StreamCosts default_stream_costs();

struct PlaneStreamOptions {
    int width = 0;                        // plane width in pixels
    bool sign_magnitude_colours = false;  // versions f to h
};

// Appends the plane's bit stream (ending on a word boundary) to out. Fails, with the reason in
// *error, only when a row hands a stream more values than one refill may hold.
bool write_plane_streams(BitWriter& out, const PlaneStreamOptions& options,
                         const std::vector<RowValues>& rows, StreamCosts* costs_out, std::string* error);

// The byte the colour stream of versions f to h must carry so that the decoder stores colour.
int sign_magnitude_colour_code(int colour);

}  // namespace kivo::encoder
