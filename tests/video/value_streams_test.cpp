#include "video/value_streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/bit_writer.h"

namespace kivo {
namespace {

// With a plane 64 pixels wide every count field is 10 bits wide.
constexpr uint32_t WIDTH = 64;
constexpr int COUNT_BITS = 10;

struct Streams {
    std::vector<std::vector<uint8_t>> buffers;
    ValueStreams s;
    std::vector<uint8_t> bytes;
    BitReader r;

    explicit Streams(bool sign_magnitude = false, uint8_t fill = 0) {
        VideoScratchSizes sizes = video_scratch_sizes(WIDTH);
        uint8_t* pointers[VALUE_STREAM_COUNT];
        buffers.resize(VALUE_STREAM_COUNT);
        for (int k = 0; k < VALUE_STREAM_COUNT; ++k) {
            buffers[k].assign(sizes.size[k], fill);
            pointers[k] = buffers[k].data();
        }
        setup_value_streams(s, pointers, WIDTH, sign_magnitude);
    }

    // Reads the header and the first row's refills from the written stream.
    void start(const BitWriter& w) {
        bytes = w.bytes();
        r = bit_reader_start(bytes.data(), bytes.size(), 0);
        read_stream_header(r, s);
        refill();
    }
    void refill() { refill_streams(r, s, bytes.size() + 4); }
};

// Twenty-three code selections, all code 0 (plain 4-bit symbols in identity order).
void plain_header(BitWriter& w) { w.put(0, 4 * 23); }
void empty_counts(BitWriter& w, int streams) { w.put(0, COUNT_BITS * streams); }

std::vector<uint8_t> take(ValueStream& s, int n) {
    std::vector<uint8_t> v;
    for (int i = 0; i < n; ++i) v.push_back(take_value(s));
    return v;
}

TEST(ValueStreams, CountWidthsCapacitiesAndScratchSizes) {
    struct Case {
        uint32_t x, bits;
    };
    for (Case c : {Case{1, 1}, Case{519, 10}, Case{1023, 10}, Case{1024, 11}, Case{16383, 14},
                   Case{16384, 15}, Case{300000, 15}}) {
        EXPECT_EQ(bit_length(c.x), c.bits) << c.x;
    }
    Streams t;
    EXPECT_EQ(t.s.block_type.capacity, 528u);
    EXPECT_EQ(t.s.colour.capacity, 1024u);
    EXPECT_EQ(t.s.pattern.capacity, 576u);
    EXPECT_EQ(t.s.run.capacity, 896u);
    EXPECT_EQ(t.s.intra_dc.capacity, 520u);
    EXPECT_EQ(t.s.colour.count_width, 10u);
    // 720 wide: a8 = 90.
    VideoScratchSizes sizes = video_scratch_sizes(720);
    const uint32_t expected[9] = {608, 560, 6272 + 64, 1232 + 8, 608, 608, 1216, 1216, 4832 + 64};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(sizes.size[k], expected[k]) << k;
}

TEST(ValueStreams, HeaderReadsSelectionsInStreamOrder) {
    BitWriter w;
    int code = 1;
    for (int i = 0; i < 23; ++i) w.put_identity_selection(code++ % 16);
    empty_counts(w, 9);
    Streams t;
    t.start(w);
    EXPECT_EQ(t.s.block_type.selection.code, 1);
    EXPECT_EQ(t.s.subtype.selection.code, 2);
    for (int h = 0; h < 16; ++h) EXPECT_EQ(t.s.high_nibble[h].code, (3 + h) % 16);
    EXPECT_EQ(t.s.colour.selection.code, (19) % 16);
    EXPECT_EQ(t.s.pattern.selection.code, 20 % 16);
    EXPECT_EQ(t.s.x_offset.selection.code, 21 % 16);
    EXPECT_EQ(t.s.y_offset.selection.code, 22 % 16);
    EXPECT_EQ(t.s.run.selection.code, 23 % 16);
}

TEST(ValueStreams, BlockTypesListRepeatAndFill) {
    Streams t(false, 0xEE);
    BitWriter w;
    plain_header(w);
    // Block types: 5; repeat x4; 3; repeat x8; 11; repeat x12.
    w.put(1 + 4 + 1 + 8 + 1 + 12, COUNT_BITS);
    w.put_bit(0);
    for (int s : {5, 12, 3, 13, 11, 14}) w.put(uint32_t(s), 4);
    // Subtypes: fill mode, 3 values of 6.
    w.put(3, COUNT_BITS);
    w.put_bit(1);
    w.put(6, 4);
    empty_counts(w, 7);
    t.start(w);
    std::vector<uint8_t> expected;
    for (int i = 0; i < 27; ++i) expected.push_back(i < 5 ? 5 : i < 14 ? 3 : 11);
    EXPECT_EQ(take(t.s.block_type, 27), expected);
    EXPECT_EQ(take(t.s.subtype, 3), (std::vector<uint8_t>{6, 6, 6}));
    EXPECT_EQ(t.s.subtype.end, 3u);
}

TEST(ValueStreams, RepeatAsFirstSymbolRepeatsZeroAndOverrunStopsTheRefill) {
    Streams t(false, 0xEE);
    BitWriter w;
    plain_header(w);
    w.put(10, COUNT_BITS);
    w.put_bit(0);
    w.put(12, 4);  // four zeros: the last value starts at 0
    w.put(7, 4);
    w.put(13, 4);  // eight more 7s would pass the tenth value: nothing written, refill ends
    // Subtypes: symbol 15 repeats 0 exactly 32 times, filling n = 32.
    w.put(32, COUNT_BITS);
    w.put_bit(0);
    w.put(15, 4);
    empty_counts(w, 7);
    t.start(w);
    EXPECT_EQ(t.s.block_type.end, 10u);
    EXPECT_EQ(take(t.s.block_type, 10), (std::vector<uint8_t>{0, 0, 0, 0, 7, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(take(t.s.subtype, 32), std::vector<uint8_t>(32, 0));
    EXPECT_EQ(t.s.subtype.end, 32u);
}

// Short code words are read several a lookup in refills of 64 values or more (each case comes after
// 64 zeros); the cases put the words a lookup holds against the end of the count, a repetition
// right after them, and an overrun whose positions must keep the buffer's bytes. The subtypes' fill
// after the list shows where the reader stopped.
TEST(ValueStreams, BlockTypesOfShortWordsEndExactlyAtTheCount) {
    struct Case {
        int code;
        std::vector<int> symbols;  // 12 to 15 repeat the last value 4, 8, 12 or 32 times
        uint32_t count;
        std::vector<uint8_t> expected;  // 0xEE: kept from before
    };
    const std::vector<Case> cases = {
        {1, {0, 0, 0, 0, 0, 0, 0, 2, 0, 0}, 10, {0, 0, 0, 0, 0, 0, 0, 2, 0, 0}},
        {8, {1, 0, 1, 0, 1, 1, 0, 0, 1}, 9, {1, 0, 1, 0, 1, 1, 0, 0, 1}},
        {13, {0, 0, 3, 12, 0, 1, 0, 0}, 11, {0, 0, 3, 3, 3, 3, 3, 0, 1, 0, 0}},
        {7, {0, 0, 0, 13}, 6, {0, 0, 0, 0xEE, 0xEE, 0xEE}},
        {12, {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1}, 14, {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1}},
    };
    for (const Case& c : cases) {
        Streams t(false, 0xEE);
        BitWriter w;
        w.put_identity_selection(c.code);
        w.put(0, 4 * 22);
        w.put(64 + c.count, COUNT_BITS);
        w.put_bit(0);
        for (int i = 0; i < 64; ++i) w.put_symbol(c.code, 0);
        for (int symbol : c.symbols) w.put_symbol(c.code, symbol);
        w.put(4, COUNT_BITS);  // subtypes: fill mode, 4 values of 6; the count's first bits are 0
        w.put_bit(1);
        w.put(6, 4);
        empty_counts(w, 7);
        t.start(w);
        std::vector<uint8_t> expected(64 + c.expected.size(), 0);
        std::copy(c.expected.begin(), c.expected.end(), expected.begin() + 64);
        EXPECT_EQ(t.s.block_type.end, 64 + c.count) << c.code;
        EXPECT_EQ(take(t.s.block_type, int(64 + c.count)), expected) << c.code;
        EXPECT_EQ(take(t.s.subtype, 4), std::vector<uint8_t>(4, 6)) << c.code;
    }
}

// The same for motion offsets (after 64 zeros): several values and signs a lookup, the y offsets'
// fill after them showing where the reader stopped, and the x buffer's bytes past its count kept.
TEST(ValueStreams, OffsetsOfShortWordsEndExactlyAtTheCount) {
    struct Case {
        int code;
        std::vector<int> values;
    };
    const std::vector<Case> cases = {
        {1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, -1, 0}},
        {8, {1, -1, 0, 0, 1, 0, -1, -1, 0}},
        {13, {0, 2, -3, 0, 0, 1, 0, -1, 4, 0, 0}},
    };
    for (const Case& c : cases) {
        Streams t(false, 0xEE);
        BitWriter w;
        w.put(0, 4 * 20);
        w.put_identity_selection(c.code);  // x offsets
        w.put(0, 4 * 2);
        empty_counts(w, 4);
        w.put(64 + uint32_t(c.values.size()), COUNT_BITS);
        w.put_bit(0);
        std::vector<uint8_t> expected(64, 0);
        for (int i = 0; i < 64; ++i) w.put_symbol(c.code, 0);
        for (int v : c.values) {
            w.put_symbol(c.code, v < 0 ? -v : v);
            if (v != 0) w.put_bit(v < 0);
            expected.push_back(static_cast<uint8_t>(v));
        }
        w.put(2, COUNT_BITS);  // y offsets: fill with -9
        w.put_bit(1);
        w.put(9, 4);
        w.put_bit(1);
        empty_counts(w, 3);
        t.start(w);
        const std::vector<uint8_t>& x = t.buffers[STREAM_X_OFFSET];
        EXPECT_EQ(std::vector<uint8_t>(x.begin(), x.begin() + long(expected.size())), expected) << c.code;
        EXPECT_EQ(x[expected.size()], 0xEE) << c.code;
        EXPECT_EQ(take(t.s.y_offset, 2), (std::vector<uint8_t>{uint8_t(-9), uint8_t(-9)})) << c.code;
    }
}

TEST(ValueStreams, ColourFillStoresTheOneValue) {
    for (uint32_t n : {1u, 5u}) {
        Streams t(false, 0xEE);
        BitWriter w;
        plain_header(w);
        empty_counts(w, 2);
        w.put(n, COUNT_BITS);
        w.put_bit(1);
        w.put(0xA, 4);  // high
        w.put(0x3, 4);  // low
        empty_counts(w, 6);
        t.start(w);
        EXPECT_EQ(t.s.colour.end, n);
        EXPECT_EQ(take(t.s.colour, int(n)), std::vector<uint8_t>(n, 0xA3));
        EXPECT_EQ(t.buffers[STREAM_COLOUR][n], 0xEE);  // nothing stored beyond the count
        EXPECT_EQ(t.s.last_high, 0xAu);
    }
}

// The high nibble is read through the selection of the previous high nibble, across refills.
TEST(ValueStreams, ColourHighNibbleContextCarriesAcrossRefills) {
    BitWriter w;
    w.put(0, 4 * 2);
    for (int h = 0; h < 16; ++h) {
        if (h == 0xC) {
            // Explicit order listing 15 first: decoded position 0 means 15.
            w.put(2, 4);
            w.put_bit(1);
            w.put(0, 3);
            w.put(15, 4);
        } else {
            w.put(0, 4);
        }
    }
    w.put(0, 4 * 5);
    empty_counts(w, 2);
    w.put(2, COUNT_BITS);
    w.put_bit(0);
    w.put(0xC, 4);       // high via selection 0: 0xC
    w.put(0x1, 4);       // low
    w.put_symbol(2, 0);  // high via selection 0xC (code 2): position 0 -> 15
    w.put(0x2, 4);
    empty_counts(w, 6);
    // Second row: the colour stream is empty again, everything else exhausted.
    w.put(1, COUNT_BITS);
    w.put_bit(0);
    w.put(0x7, 4);  // high via selection 15 (plain): 7
    w.put(0x0, 4);
    Streams t;
    t.start(w);
    EXPECT_EQ(take(t.s.colour, 2), (std::vector<uint8_t>{0xC1, 0xF2}));
    EXPECT_EQ(t.s.last_high, 15u);
    t.refill();
    EXPECT_EQ(take(t.s.colour, 1), (std::vector<uint8_t>{0x70}));
}

TEST(ValueStreams, SignMagnitudeColoursOfTheOldLayout) {
    const uint8_t coded[] = {0x00, 0x7F, 0x80, 0xFF, 0x85, 0x05};
    const uint8_t stored[] = {128, 255, 128, 1, 123, 133};
    Streams t(true);
    BitWriter w;
    plain_header(w);
    empty_counts(w, 2);
    w.put(6, COUNT_BITS);
    w.put_bit(0);
    for (uint8_t c : coded) {
        w.put(c >> 4, 4);
        w.put(c & 15, 4);
    }
    empty_counts(w, 6);
    t.start(w);
    EXPECT_EQ(take(t.s.colour, 6), std::vector<uint8_t>(stored, stored + 6));
}

TEST(ValueStreams, PatternsOffsetsAndRuns) {
    Streams t;
    BitWriter w;
    plain_header(w);
    empty_counts(w, 3);
    w.put(2, COUNT_BITS);  // patterns: low nibble first
    w.put(0x1, 4);
    w.put(0x8, 4);
    w.put(0xF, 4);
    w.put(0x0, 4);
    w.put(3, COUNT_BITS);  // x offsets: list with signs; 0 has no sign bit
    w.put_bit(0);
    w.put(5, 4);
    w.put_bit(1);
    w.put(0, 4);
    w.put(15, 4);
    w.put_bit(0);
    w.put(2, COUNT_BITS);  // y offsets: fill with -9
    w.put_bit(1);
    w.put(9, 4);
    w.put_bit(1);
    empty_counts(w, 2);
    w.put(3, COUNT_BITS);  // runs: list
    w.put_bit(0);
    for (int v : {15, 0, 7}) w.put(uint32_t(v), 4);
    t.start(w);
    EXPECT_EQ(take(t.s.pattern, 2), (std::vector<uint8_t>{0x81, 0x0F}));
    EXPECT_EQ(take(t.s.x_offset, 3), (std::vector<uint8_t>{uint8_t(-5), 0, 15}));
    EXPECT_EQ(take(t.s.y_offset, 2), (std::vector<uint8_t>{uint8_t(-9), uint8_t(-9)}));
    EXPECT_EQ(take(t.s.run, 3), (std::vector<uint8_t>{15, 0, 7}));

    // A fill of 0 reads no sign bit; runs in fill mode.
    Streams u;
    BitWriter v;
    plain_header(v);
    empty_counts(v, 4);
    v.put(4, COUNT_BITS);
    v.put_bit(1);
    v.put(0, 4);
    empty_counts(v, 3);
    v.put(5, COUNT_BITS);
    v.put_bit(1);
    v.put(11, 4);
    u.start(v);
    EXPECT_EQ(take(u.s.x_offset, 4), std::vector<uint8_t>(4, 0));
    std::vector<uint8_t> runs = take(u.s.run, 5);
    EXPECT_EQ(runs, std::vector<uint8_t>(5, 11));
}

std::vector<uint16_t> take_dc(DcStream& s, int n) {
    std::vector<uint16_t> v;
    for (int i = 0; i < n; ++i) v.push_back(take_value(s));
    return v;
}

TEST(ValueStreams, DcGroupsOfDeltasWrapAtSixteenBits) {
    Streams t;
    BitWriter w;
    plain_header(w);
    empty_counts(w, 6);
    // Intra: 11 values: first 2047, a group of 8 with 4-bit deltas, a group of 2 repeating.
    w.put(11, COUNT_BITS);
    w.put(2047, 11);
    w.put(4, 4);
    for (int i = 0; i < 8; ++i) {
        w.put(uint32_t(i), 4);
        if (i != 0) w.put_bit(i & 1);  // odd deltas negative
    }
    w.put(0, 4);  // group of the last two: width 0, no bits
    // Inter: first value 0 (no sign bit), then one group of 2: +15 then -1.
    w.put(3, COUNT_BITS);
    w.put(0, 10);
    w.put(4, 4);
    w.put(15, 4);
    w.put_bit(0);
    w.put(1, 4);
    w.put_bit(1);
    w.put(0, COUNT_BITS);  // runs exhausted
    w.put(0x15, 6);        // marker right after the runs' count
    t.start(w);
    std::vector<uint16_t> intra = {2047, 2047, 2046, 2048, 2045, 2049, 2044, 2050, 2043, 2043, 2043};
    EXPECT_EQ(take_dc(t.s.intra_dc, 11), intra);
    EXPECT_EQ(take_dc(t.s.inter_dc, 3), (std::vector<uint16_t>{0, 15, 14}));
    EXPECT_EQ(read_bits(t.r, 6), 0x15u);

    // Signed first value and a wrap below zero.
    Streams u;
    BitWriter v;
    plain_header(v);
    empty_counts(v, 7);
    v.put(2, COUNT_BITS);
    v.put(3, 10);
    v.put_bit(1);  // -3
    v.put(15, 4);
    v.put(0x7FFF, 15);
    v.put_bit(1);  // -32767: -3 - 32767 wraps to 32766
    empty_counts(v, 1);
    u.start(v);
    EXPECT_EQ(take_dc(u.s.inter_dc, 2), (std::vector<uint16_t>{uint16_t(-3), 32766}));
}

TEST(ValueStreams, CountZeroOrAboveCapacityExhaustsForTheWholePlane) {
    Streams t(false, 0);
    t.buffers[STREAM_BLOCK_TYPE][4] = 9;
    t.buffers[STREAM_INTRA_DC][4] = 0x34;  // the third 16-bit value
    t.buffers[STREAM_INTRA_DC][5] = 0x12;
    BitWriter w;
    plain_header(w);
    w.put(0, COUNT_BITS);    // block types: 0
    w.put(529, COUNT_BITS);  // subtypes: above the capacity of 528
    empty_counts(w, 7);
    w.put(0x2A, 6);
    t.start(w);
    EXPECT_EQ(read_bits(t.r, 6), 0x2Au) << "an exhausting count reads nothing more";
    EXPECT_EQ(t.s.block_type.position, STALE_POSITION);
    EXPECT_EQ(t.s.block_type.end, 0u);
    EXPECT_EQ(t.s.subtype.end, 0u);
    // Never refilled again: the next row reads no bits.
    size_t position = bit_position(t.r);
    uint32_t count = word_bits_left(t.r);
    t.refill();
    EXPECT_EQ(bit_position(t.r), position);
    EXPECT_EQ(word_bits_left(t.r), count);
    EXPECT_EQ(take(t.s.block_type, 3), (std::vector<uint8_t>{9, 9, 9}));
    EXPECT_EQ(take_value(t.s.intra_dc), 0x1234);
}

TEST(ValueStreams, StreamsStillHoldingValuesAreNotRefilled) {
    Streams t;
    BitWriter w;
    plain_header(w);
    w.put(3, COUNT_BITS);  // block types 1, 2, 3
    w.put_bit(0);
    for (int s : {1, 2, 3}) w.put(uint32_t(s), 4);
    empty_counts(w, 3);
    w.put(2, COUNT_BITS);  // x offsets fill 4
    w.put_bit(1);
    w.put(4, 4);
    w.put_bit(0);
    w.put(2, COUNT_BITS);  // y offsets 1, 2
    w.put_bit(0);
    w.put(1, 4);
    w.put_bit(0);
    w.put(2, 4);
    w.put_bit(0);
    empty_counts(w, 3);
    // Second row: only the block types ran out: a fill of 8.
    w.put(2, COUNT_BITS);
    w.put_bit(1);
    w.put(8, 4);
    w.put(0x33, 6);
    t.start(w);
    EXPECT_EQ(take(t.s.block_type, 3), (std::vector<uint8_t>{1, 2, 3}));
    // Offsets are taken pairwise at the y index.
    EXPECT_EQ(t.s.x_offset.position, t.s.y_offset.position);
    EXPECT_EQ(take_value(t.s.y_offset), 1);
    t.s.x_offset.position = t.s.y_offset.position;
    t.refill();
    EXPECT_EQ(read_bits(t.r, 6), 0x33u);
    EXPECT_EQ(take(t.s.block_type, 2), (std::vector<uint8_t>{8, 8}));
    EXPECT_EQ(t.s.x_offset.position, 1u);
    EXPECT_EQ(take_value(t.s.y_offset), 2);
}

// A refill whose symbols would need a word at or beyond the data limit stops and exhausts the
// stream; the colour stream's high nibble keeps its value from before the refill.
TEST(ValueStreams, RunningOutOfDataExhaustsTheRefill) {
    Streams t;
    BitWriter w;
    plain_header(w);
    empty_counts(w, 2);
    w.put(1, COUNT_BITS);
    w.put_bit(1);
    w.put(0x6, 4);
    w.put(0x0, 4);  // a fill: last high nibble 6
    empty_counts(w, 1);
    // Offsets: one value of +1 each (kept, so not refilled later). These bits also place the
    // word boundaries so that a high-nibble check finds fewer than 4 bits at hand: the check is
    // made only before high nibbles.
    for (int i = 0; i < 2; ++i) {
        w.put(1, COUNT_BITS);
        w.put_bit(1);
        w.put(1, 4);
        w.put_bit(0);
    }
    empty_counts(w, 3);
    // Second row: 400 list values of which only two are in the data.
    w.put(400, COUNT_BITS);
    w.put_bit(0);
    w.put(0x9, 4);
    w.put(0x1, 4);
    w.put(0xA, 4);
    w.put(0x2, 4);
    t.start(w);
    EXPECT_EQ(take_value(t.s.colour), 0x60);
    EXPECT_EQ(t.s.last_high, 6u);
    t.refill();
    EXPECT_EQ(t.s.colour.end, 0u);
    EXPECT_EQ(t.s.colour.position, STALE_POSITION);
    EXPECT_EQ(t.s.last_high, 6u);
    EXPECT_EQ(t.buffers[STREAM_COLOUR][0], 0x91);  // values decoded before stopping stay behind
    EXPECT_EQ(t.buffers[STREAM_COLOUR][1], 0xA2);
    // The reader stopped at the first word past the limit (end + 4 bytes: one zero word read).
    EXPECT_EQ(bit_position(t.r), t.bytes.size() + 4);
}

}  // namespace
}  // namespace kivo

namespace kivo {
namespace {

// Offsets are taken pairwise at the y index and both positions advance together; with unequal
// counts the x stream is refilled only when its own position meets its end, and after the
// refills its position is set to the y stream's.
TEST(ValueStreams, XOffsetsFollowTheYIndexEvenWithUnequalCounts) {
    Streams t;
    BitWriter w;
    plain_header(w);
    empty_counts(w, 4);
    w.put(3, COUNT_BITS);  // x: 1, 2, 3
    w.put_bit(0);
    for (int v : {1, 2, 3}) {
        w.put(uint32_t(v), 4);
        w.put_bit(0);
    }
    w.put(2, COUNT_BITS);  // y: 7, 8
    w.put_bit(0);
    for (int v : {7, 8}) {
        w.put(uint32_t(v), 4);
        w.put_bit(0);
    }
    empty_counts(w, 3);
    // Next row: only y ran out (x stands at 2 of 3): y gets 9.
    w.put(1, COUNT_BITS);
    w.put_bit(1);
    w.put(9, 4);
    w.put_bit(0);
    w.put(0x2B, 6);
    t.start(w);
    // Two blocks take their offsets: both positions stand at 2.
    t.s.y_offset.position = t.s.x_offset.position = 2;
    t.refill();
    EXPECT_EQ(read_bits(t.r, 6), 0x2Bu) << "x must not have been refilled";
    EXPECT_EQ(t.s.x_offset.end, 3u);
    EXPECT_EQ(t.s.y_offset.end, 1u);
    EXPECT_EQ(t.s.x_offset.position, 0u) << "x moves to the y stream's index";
    EXPECT_EQ(take_value(t.s.y_offset), 9);
    EXPECT_EQ(t.s.x_offset.buffer[0], 1) << "the next block's x offset is the old first value";
}

}  // namespace
}  // namespace kivo
