#pragma once
// The nine value streams of a plane: each kind of block parameter travels in its own
// entropy-coded stream, refilled at the start of a block row when its values ran out.
#include <cstddef>
#include <cstdint>

#include "video/bit_reader.h"

namespace kivo {

enum ValueStreamKind : int {
    STREAM_BLOCK_TYPE = 0,
    STREAM_SUBTYPE = 1,
    STREAM_COLOUR = 2,
    STREAM_PATTERN = 3,
    STREAM_X_OFFSET = 4,
    STREAM_Y_OFFSET = 5,
    STREAM_INTRA_DC = 6,
    STREAM_INTER_DC = 7,
    STREAM_RUN = 8,
    VALUE_STREAM_COUNT = 9,
};

// Byte sizes of the nine scratch buffers, computed once per movie from its display width.
struct VideoScratchSizes {
    uint32_t size[VALUE_STREAM_COUNT];
};

VideoScratchSizes video_scratch_sizes(uint32_t display_width);

// Number of binary digits of x, 15 for every x >= 16384.
uint32_t bit_length(uint32_t x);

// Where a stream that ran out takes its stale values: 4 elements, or 4 bytes for the DC streams.
constexpr uint32_t STALE_POSITION = 4;
constexpr uint32_t STALE_DC_POSITION = 2;

// Positions are element indices into the buffer. position == end == 0 before the first refill;
// an exhausted stream has position STALE_POSITION and end 0, so it is never refilled again.
struct ValueStream {
    uint8_t* buffer;
    uint32_t position;
    uint32_t end;
    uint32_t capacity;
    uint32_t count_width;
    CodeSelection selection;
    SymbolTable symbols;  // the selection as one lookup
};

// A motion offset's code word and the sign bit after a non-zero value as one lookup: indexed by
// the next `longest` bits (the code's longest word and one), each entry is (bits used << 8) | the
// signed value as a byte.
struct OffsetTable {
    uint32_t longest;
    uint16_t entries[2 << PREFIX_CODE_LONGEST];  // a word and its sign
    // Several values a lookup, as the block types' TypeRunTable: the values of all the whole
    // words and signs the same bits hold; run_info is bits used << 8 | values (at least 1), bits 4 to 7
    // not used.
    uint64_t run_values[2 << PREFIX_CODE_LONGEST];
    uint16_t run_info[2 << PREFIX_CODE_LONGEST];
    bool runs_ready;  // run_values and run_info built for this plane's selection
};

// Several block types per lookup, for the rows where most blocks take a short code word: indexed
// like the types' SymbolTable by the next `longest` bits, the values of all the whole code words
// those bits hold, stopping before a repetition symbol.
struct TypeRunTable {
    uint64_t values[1 << PREFIX_CODE_LONGEST];  // byte k: the k-th value
    // bits used << 8 | last value << 4 | values (0 when a repetition symbol comes first)
    uint16_t info[1 << PREFIX_CODE_LONGEST];
    bool ready;  // built for this plane's selection
};

struct DcStream {
    uint16_t* buffer;
    uint32_t position;
    uint32_t end;
    uint32_t capacity;
    uint32_t count_width;
};

struct ValueStreams {
    ValueStream block_type;
    ValueStream subtype;
    ValueStream colour;
    ValueStream pattern;
    ValueStream x_offset;
    ValueStream y_offset;
    DcStream intra_dc;
    DcStream inter_dc;
    ValueStream run;
    TypeRunTable type_runs;  // the block types' selection, several values a lookup
    OffsetTable x_offsets;   // the x and y offset selections with their signs
    OffsetTable y_offsets;
    // The colour's high nibble is coded with the selection of the previous high nibble.
    CodeSelection high_nibble[16];
    SymbolTable high_symbols[16];
    uint32_t last_high;
    bool sign_magnitude_colours;  // the old layout's colour coding
};

// Capacities and count widths for a plane `width` pixels wide; buffers[k] is stream k's buffer.
void setup_value_streams(ValueStreams& streams, uint8_t* const buffers[VALUE_STREAM_COUNT], uint32_t width,
                         bool sign_magnitude_colours);

// The plane's code selections; leaves every stream empty so the first block row refills all.
void read_stream_header(BitReader& reader, ValueStreams& streams);

// At the start of each block row: refills the streams whose values were all taken. `limit` is the
// data limit, the offset at which no word may start any more.
void refill_streams(BitReader& reader, ValueStreams& streams, size_t limit);

// The next value; a stream that ran out yields stale values from inside its buffer.
inline uint8_t take_value(ValueStream& s) {
    if (s.position >= s.end) s.position = STALE_POSITION;
    return s.buffer[s.position++];
}

inline uint16_t take_value(DcStream& s) {
    if (s.position >= s.end) s.position = STALE_DC_POSITION;
    return s.buffer[s.position++];
}

// A further value of the same block after take_value: no check (the buffers carry the slack).
inline uint8_t take_more(ValueStream& s) { return s.buffer[s.position++]; }

}  // namespace kivo
