#include "video/decode_plane.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/open_flags.h"
#include "support/plane_builder.h"

namespace kivo {
namespace {

constexpr uint8_t UNTOUCHED = 0xEE;

uint8_t ref_pixel(size_t i) { return uint8_t(i * 7 + 3); }

struct PlaneFixture {
    uint32_t width, height, pitch;
    std::vector<uint8_t> ref, dest, map;
    uint32_t map_stride = 0;
    uint32_t mark_step = 0;
    std::vector<std::vector<uint8_t>> buffers;
    PlaneScratch scratch{};
    uint32_t skips = 0;
    size_t end = 0;
    const BlockObserver* observer = nullptr;
    uint8_t* same = nullptr;

    PlaneFixture(uint32_t w, uint32_t h, uint32_t p) : width(w), height(h), pitch(p) {
        ref.resize(size_t(p) * h);
        for (size_t i = 0; i < ref.size(); ++i) ref[i] = ref_pixel(i);
        dest.assign(size_t(p) * h, UNTOUCHED);
        map.assign(64, 0);
        VideoScratchSizes sizes = video_scratch_sizes(w);
        buffers.resize(VALUE_STREAM_COUNT);
        for (int k = 0; k < VALUE_STREAM_COUNT; ++k) {
            buffers[k].assign(sizes.size[k], 0xAB);
            scratch.buffers[k] = buffers[k].data();
            scratch.sizes[k] = sizes.size[k];
        }
    }

    void use_map(uint32_t stride, uint32_t step) {
        map_stride = stride;
        mark_step = step;
    }

    void decode(const std::vector<uint8_t>& data, size_t data_size, uint32_t flags = 0) {
        uint8_t dummy = 0;
        PlaneDecodeContext c{dest.data(), ref.data(),    width,
                             height,      pitch,         data.data(),
                             data_size,   data_size + 4, map_stride ? map.data() : &dummy,
                             map_stride,  mark_step,     &scratch,
                             flags,       observer,      same};
        end = decode_plane(c, 0, &skips);
    }
    void decode(const PlaneBuilder& b, uint32_t flags = 0) {
        std::vector<uint8_t> data = b.build(width).bytes();
        decode(data, data.size(), flags);
    }

    uint8_t at(uint32_t x, uint32_t y) const { return dest[size_t(y) * pitch + x]; }
    uint8_t ref_at(uint32_t x, uint32_t y) const { return ref[size_t(y) * pitch + x]; }
    // Every pixel of the 8 x 8 block at (bx, by) satisfies f(x, y, value).
    template <typename F>
    void expect_block(uint32_t bx, uint32_t by, F f, const char* what) const {
        for (uint32_t y = 0; y < 8; ++y) {
            for (uint32_t x = 0; x < 8; ++x) {
                ASSERT_TRUE(f(x, y, at(bx + x, by + y)))
                    << what << " at block (" << bx << "," << by << ") pixel (" << x << "," << y
                    << ") = " << int(at(bx + x, by + y));
            }
        }
    }
    void expect_untouched(uint32_t bx, uint32_t by) const {
        expect_block(
            bx, by, [](uint32_t, uint32_t, uint8_t v) { return v == UNTOUCHED; }, "untouched");
    }
    void expect_flat(uint32_t bx, uint32_t by, uint8_t colour) const {
        expect_block(
            bx, by, [&](uint32_t, uint32_t, uint8_t v) { return v == colour; }, "flat");
    }
};

TEST(DecodePlane, AllSkipsReproduceTheReferenceAndAreCountedUnlessMarked) {
    PlaneFixture f(32, 16, 40);
    PlaneBuilder b;
    for (int i = 0; i < 4; ++i) b.type(BLOCK_SKIP);
    b.next_row();
    for (int i = 0; i < 4; ++i) b.type(BLOCK_SKIP);
    f.decode(b);
    EXPECT_EQ(f.skips, 32u * 16 / 64);
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 0; x < 40; ++x) {
            ASSERT_EQ(f.at(x, y), x < 32 ? f.ref_at(x, y) : UNTOUCHED) << x << "," << y;  // padding untouched
        }
    }
    // With a map, skips in an area already marked (by another plane or block) are not counted.
    PlaneFixture g(32, 16, 40);
    g.use_map(2, 1);
    g.map[0] = 1;
    g.decode(b);
    EXPECT_EQ(g.skips, 4u);
    EXPECT_EQ(g.map[0], 1);
    EXPECT_EQ(g.map[1], 0);  // skips mark nothing
}

// With the sets known to agree at some blocks, a skip there copies nothing (the destination keeps
// what it holds); a skip elsewhere copies and records the agreement; every other block type,
// a doubled one over its whole area, clears it.
TEST(DecodePlane, SkipsCopyOnlyWhereTheSetsMayDifferAndOtherBlocksForgetTheAgreement) {
    PlaneFixture f(40, 16, 40);
    std::vector<uint8_t> same{1, 1, 1, 0, 0,  //
                              1, 1, 1, 1, 0};
    f.same = same.data();
    PlaneBuilder b;
    b.type(BLOCK_DOUBLED).subtype(BLOCK_FILL).colour(0x40);
    b.type(BLOCK_SKIP).type(BLOCK_SKIP).type(BLOCK_SKIP);
    b.next_row();
    // Skips under the doubled area: it left the sets different there.
    b.type(BLOCK_SKIP).type(BLOCK_SKIP).type(BLOCK_SKIP).type(BLOCK_FILL).colour(0x22).type(BLOCK_SKIP);
    f.decode(b);

    auto expect_ref = [&](uint32_t x, uint32_t y) {
        f.expect_block(
            x, y, [&](uint32_t i, uint32_t j, uint8_t v) { return v == f.ref_at(x + i, y + j); }, "copied");
    };
    for (uint32_t y = 0; y < 16; y += 8) {
        f.expect_untouched(16, y);  // agreed: not copied
        expect_ref(32, y);
    }
    f.expect_flat(0, 0, 0x40);
    f.expect_flat(8, 0, 0x40);
    expect_ref(24, 0);
    expect_ref(0, 8);
    expect_ref(8, 8);
    f.expect_flat(24, 8, 0x22);
    EXPECT_EQ(same, (std::vector<uint8_t>{0, 0, 1, 1, 1,  //
                                          1, 1, 1, 0, 1}));
}

// What the block observer hears: each block once (a doubled one in its even row, with its
// subtype), and the positions the walk leaves untouched.
TEST(DecodePlane, ObserverHearsEveryBlockAndEveryUntouchedPosition) {
    struct Heard {
        std::vector<std::pair<uint32_t, uint32_t>> blocks;
        uint32_t untouched = 0;
    } heard;
    const BlockObserver observer{
        &heard,
        [](void* c, uint32_t type, uint32_t subtype) {
            static_cast<Heard*>(c)->blocks.emplace_back(type, subtype);
        },
        [](void* c, uint32_t positions) { static_cast<Heard*>(c)->untouched += positions; }};
    PlaneFixture f(32, 24, 32);
    f.observer = &observer;
    PlaneBuilder b;
    b.type(BLOCK_DOUBLED).subtype(BLOCK_FILL).colour(7);  // x 0-15
    b.type(BLOCK_MOTION).offset(-15, -15);                // x 16: source before the plane
    b.type(10);                                           // x 24: invalid
    b.next_row();
    b.type(BLOCK_DOUBLED);               // odd row of the doubled block
    b.type(BLOCK_INTRA).intra_dc(1024);  // x 16
    put_dc_only(b.direct(), 0);
    b.type(BLOCK_DOUBLED);  // x 24: no room for 16 columns
    b.next_row();
    b.type(BLOCK_DOUBLED).subtype(BLOCK_RAW);  // y 16, x 0: no room for 16 rows
    b.type(BLOCK_DOUBLED).subtype(11);         // x 8: invalid subtype, two positions
    f.decode(b);                               // x 24: the types have run dry
    const std::vector<std::pair<uint32_t, uint32_t>> blocks = {
        {BLOCK_DOUBLED, BLOCK_FILL}, {BLOCK_MOTION, 0}, {BLOCK_INTRA, 0}};
    EXPECT_EQ(heard.blocks, blocks);
    EXPECT_EQ(heard.untouched, 1u + 1 + 1 + 1 + 2 + 1);
    f.expect_flat(0, 0, 7);
    f.expect_flat(16, 8, 128);
}

TEST(DecodePlane, MotionSourcesAreTestedByLinearAddress) {
    struct Case {
        uint32_t bx, by;
        int mx, my;
        bool accepted;
    };
    const Case cases[] = {
        {0, 8, -1, 0, true},   // rows start one byte before: taken from the row above's end
        {0, 0, -1, 0, false},  // before the plane's first pixel
        {8, 16, 1, 0, false},  // after the last block start (row h - 8, column w - 8)
        {8, 16, 0, -15, true}, {0, 16, 8, 0, true},  // exactly the last block start
        {0, 0, 15, 15, true},  // right of column w - 8 in an inner row: taken from the next row
        {8, 0, -8, 0, true},
    };
    for (const Case& c : cases) {
        PlaneFixture f(16, 24, 16);
        f.use_map(1, 1);
        PlaneBuilder b;
        for (uint32_t by = 0; by < 24; by += 8) {
            if (by) b.next_row();
            for (uint32_t bx = 0; bx < 16; bx += 8) {
                if (bx == c.bx && by == c.by) {
                    b.type(BLOCK_MOTION).offset(c.mx, c.my);
                } else {
                    b.type(BLOCK_SKIP);
                }
            }
        }
        f.decode(b);
        const int64_t first = (int64_t(c.by) + c.my) * 16 + c.bx + c.mx;
        SCOPED_TRACE(testing::Message()
                     << "block (" << c.bx << "," << c.by << ") offset (" << c.mx << "," << c.my << ")");
        if (c.accepted) {
            f.expect_block(
                c.bx, c.by,
                [&](uint32_t x, uint32_t y, uint8_t v) { return v == ref_pixel(size_t(first + y * 16 + x)); },
                "motion copy");
        } else {
            f.expect_untouched(c.bx, c.by);
        }
        EXPECT_EQ(f.map[c.by / 16], 1) << "motion blocks mark even when their source is rejected";
    }
    // The case from the block description: top-left pixel is the last byte of reference row 7.
    PlaneFixture f(16, 16, 16);
    PlaneBuilder b;
    b.type(BLOCK_SKIP).type(BLOCK_SKIP).next_row().type(BLOCK_MOTION).offset(-1, 0).type(BLOCK_SKIP);
    f.decode(b);
    EXPECT_EQ(f.at(0, 8), f.ref_at(15, 7));
}

TEST(DecodePlane, FillTwoColourRawIntraAndInvalidTypes) {
    PlaneFixture f(48, 8, 48);
    f.use_map(3, 1);
    PlaneBuilder b;
    b.type(BLOCK_FILL).colour(0x5A);
    b.type(BLOCK_TWO_COLOUR).colour(0x10).colour(0xF0);
    for (int row = 0; row < 8; ++row) b.pattern(row == 0 ? 0x01 : 0x80 >> (row - 1));
    b.type(BLOCK_RAW);
    for (int i = 0; i < 64; ++i) b.colour(i * 3);
    b.type(BLOCK_INTRA).intra_dc(1024);
    put_dc_only(b.direct(), 0);
    b.type(10);
    b.type(BLOCK_FILL).colour(0x33);
    f.decode(b);
    f.expect_flat(0, 0, 0x5A);
    // Pattern 0x01: c1 at the leftmost pixel only; later rows 0x80 >> (row - 1).
    f.expect_block(
        8, 0,
        [](uint32_t x, uint32_t y, uint8_t v) {
            const auto pattern = static_cast<uint8_t>(y == 0 ? 0x01u : 0x80u >> (y - 1));
            return v == (((pattern >> x) & 1) ? 0xF0 : 0x10);
        },
        "two colour");
    f.expect_block(
        16, 0, [](uint32_t x, uint32_t y, uint8_t v) { return v == uint8_t((y * 8 + x) * 3); }, "raw");
    f.expect_flat(24, 0, 128);  // DC 1024 with intra table 0
    f.expect_untouched(32, 0);  // type 10
    f.expect_flat(40, 0, 0x33);
    // Map bytes: blocks 0,1 -> 0; 2,3 -> 1; 4 (invalid, unmarked) and 5 -> 2.
    EXPECT_EQ(f.map[0], 1);
    EXPECT_EQ(f.map[1], 1);
    EXPECT_EQ(f.map[2], 1);
    EXPECT_EQ(f.skips, 0u);

    PlaneFixture g(16, 8, 16);
    g.use_map(1, 1);
    PlaneBuilder invalid;
    invalid.type(10).type(11);
    g.decode(invalid);
    g.expect_untouched(0, 0);
    g.expect_untouched(8, 0);
    EXPECT_EQ(g.map[0], 0) << "invalid types mark nothing";
}

// Runs adding up to 63 take one extra colour for the last path position; runs adding up to 64
// take none. The fill block after the run block shows which colour comes next.
TEST(DecodePlane, RunBlocksFollowTheScanPathAndTakeTheLastColourAt63) {
    struct Case {
        std::vector<int> runs;
        int path;
    };
    for (const Case& c :
         {Case{{16, 16, 16, 15}, 0}, Case{{16, 16, 16, 16}, 0}, Case{{1, 16, 16, 16, 14}, 6}}) {
        PlaneFixture f(16, 8, 16);
        PlaneBuilder b;
        b.type(BLOCK_RUNS);
        b.direct().put(uint32_t(c.path), 4);
        int total = 0;
        int colour = 0x20;
        std::vector<uint8_t> expected(64, 0);
        const uint8_t* path = RUN_SCAN_PATHS[c.path];
        for (size_t i = 0; i < c.runs.size(); ++i) {
            b.run(c.runs[i]);
            bool one_colour = i % 2 == 0;
            b.direct().put_bit(one_colour);
            if (one_colour) b.colour(colour);
            for (int j = 0; j < c.runs[i]; ++j) {
                if (!one_colour) b.colour(colour + j);
                expected[path[total + j]] = uint8_t(one_colour ? colour : colour + j);
            }
            total += c.runs[i];
            colour += 0x20;
        }
        if (total == 63) {
            b.colour(0x07);
            expected[path[63]] = 0x07;
        }
        b.type(BLOCK_FILL).colour(0xC3);
        f.decode(b);
        SCOPED_TRACE(testing::Message() << "runs adding up to " << total);
        f.expect_block(
            0, 0, [&](uint32_t x, uint32_t y, uint8_t v) { return v == expected[y * 8 + x]; }, "runs");
        f.expect_flat(8, 0, 0xC3);
    }
    EXPECT_EQ(RUN_SCAN_PATHS[0][8], 57);
    EXPECT_EQ(RUN_SCAN_PATHS[15][63], 7);
}

TEST(DecodePlane, RejectedResidueAndInterSourcesReadNothingMore) {
    PlaneFixture f(32, 8, 32);
    PlaneBuilder b;
    b.type(BLOCK_MOTION_RESIDUE).offset(-1, 0);  // rejected: no count, no residue
    b.type(BLOCK_INTER).offset(0, -1);           // rejected: no DC taken, no bits
    b.type(BLOCK_MOTION_RESIDUE).offset(-8, 0);  // source block (8, 0)
    b.direct().put(5, 7);                        // change limit
    b.direct().put(0, 3);                        // shift 0: mask 1
    for (int bit : {0, 0, 0, 1, 0, 1, 1, 1, 1})
        b.direct().put_bit(uint32_t(bit));              // group 0..3: only coefficient 0 changes, by -1
    b.type(BLOCK_INTER).offset(-15, 0).inter_dc(1000);  // source at column 9, + 125
    put_dc_only(b.direct(), 0);
    f.decode(b);
    f.expect_untouched(0, 0);
    f.expect_untouched(8, 0);
    f.expect_block(
        16, 0,
        [&](uint32_t x, uint32_t y, uint8_t v) {
            return v == uint8_t(f.ref_at(8 + x, y) - (x == 0 && y == 0 ? 1 : 0));
        },
        "residue");
    f.expect_block(
        24, 0, [&](uint32_t x, uint32_t y, uint8_t v) { return v == uint8_t(f.ref_at(9 + x, y) + 125); },
        "inter");
}

TEST(DecodePlane, DoubledBlocksAtTheEdgesAndInOddRows) {
    // 40 x 32: the third doubled position of each even row has only 8 columns left.
    PlaneFixture f(40, 32, 40);
    f.use_map(3, 1);
    PlaneBuilder b;
    b.type(BLOCK_DOUBLED).subtype(BLOCK_FILL).colour(0x40);
    b.type(BLOCK_DOUBLED).subtype(4);  // invalid subtype: marked, nothing written
    b.type(BLOCK_DOUBLED);             // right edge: untouched, no subtype taken
    b.next_row();
    b.type(BLOCK_DOUBLED).type(BLOCK_DOUBLED).type(BLOCK_SKIP);
    b.next_row();
    b.type(BLOCK_DOUBLED).subtype(BLOCK_RAW);
    for (int i = 0; i < 64; ++i) b.colour(i * 3);
    b.type(BLOCK_DOUBLED).subtype(BLOCK_TWO_COLOUR).colour(0x10).colour(0xF0);
    for (int i = 0; i < 8; ++i) b.pattern(0x0F);
    b.type(BLOCK_INTRA).intra_dc(1024);
    put_dc_only(b.direct(), 0);
    b.next_row();
    b.type(BLOCK_DOUBLED).type(BLOCK_DOUBLED).type(BLOCK_SKIP);
    f.decode(b);

    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 0; x < 16; ++x) ASSERT_EQ(f.at(x, y), 0x40);
    }
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 16; x < 32; ++x) ASSERT_EQ(f.at(x, y), UNTOUCHED);
    }
    f.expect_untouched(32, 0);
    f.expect_block(
        32, 8, [&](uint32_t x, uint32_t y, uint8_t v) { return v == f.ref_at(32 + x, 8 + y); }, "skip");
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 0; x < 16; ++x) {
            ASSERT_EQ(f.at(x, 16 + y), uint8_t(((y / 2) * 8 + x / 2) * 3)) << "raw doubled " << x << "," << y;
            ASSERT_EQ(f.at(16 + x, 16 + y), x < 8 ? 0xF0 : 0x10) << "two-colour doubled " << x << "," << y;
        }
    }
    f.expect_flat(32, 16, 128);
    // Map rows: doubled blocks mark both bytes, in even and odd rows; the right-edge position and
    // the skips mark nothing.
    EXPECT_EQ(std::vector<uint8_t>(f.map.begin(), f.map.begin() + 6),
              (std::vector<uint8_t>{1, 1, 0, 1, 1, 1}));
    EXPECT_EQ(f.skips, 1u);  // the last skip lies in the area the intra block marked
}

TEST(DecodePlane, DoubledBlocksAtTheBottomTakeTheirSubtypeButDecodeNothing) {
    PlaneFixture f(32, 24, 32);
    f.use_map(2, 1);
    PlaneBuilder b;
    b.type(BLOCK_SKIP).type(BLOCK_SKIP).type(BLOCK_SKIP).type(BLOCK_SKIP).next_row();
    b.type(BLOCK_SKIP).type(BLOCK_SKIP).type(BLOCK_SKIP).type(BLOCK_SKIP).next_row();
    b.type(BLOCK_DOUBLED).subtype(BLOCK_FILL);  // 8 rows left: subtype taken, no colour, no mark
    b.type(BLOCK_FILL).colour(0x61);
    b.type(BLOCK_DOUBLED).subtype(BLOCK_RAW);
    b.type(BLOCK_SKIP);
    f.decode(b);
    f.expect_untouched(0, 16);
    f.expect_flat(8, 16, 0x61);
    f.expect_untouched(16, 16);
    f.expect_block(
        24, 16, [&](uint32_t x, uint32_t y, uint8_t v) { return v == f.ref_at(24 + x, 16 + y); }, "skip");
    EXPECT_EQ(f.map[2], 1);  // the fill block
    EXPECT_EQ(f.map[3], 0);
}

TEST(DecodePlane, ChromaMarksOneBytePerBlockAndAdvancesTheMapEveryRow) {
    PlaneFixture f(32, 16, 32);
    f.use_map(4, 2);
    PlaneBuilder b;
    b.type(BLOCK_FILL).colour(1).type(BLOCK_SKIP).type(BLOCK_FILL).colour(2).type(BLOCK_SKIP).next_row();
    b.type(BLOCK_SKIP).type(BLOCK_FILL).colour(3).type(BLOCK_SKIP).type(BLOCK_SKIP);
    f.decode(b);
    EXPECT_EQ(std::vector<uint8_t>(f.map.begin(), f.map.begin() + 8),
              (std::vector<uint8_t>{1, 0, 1, 0, 0, 1, 0, 0}));

    // Luma: one map row per 16 pixel rows, one byte per two blocks.
    PlaneFixture g(32, 32, 32);
    g.use_map(2, 1);
    PlaneBuilder c;
    for (int row = 0; row < 4; ++row) {
        if (row) c.next_row();
        for (int i = 0; i < 4; ++i) {
            if (row == 3 && i == 2) {
                c.type(BLOCK_FILL).colour(9);
            } else {
                c.type(BLOCK_SKIP);
            }
        }
    }
    g.decode(c);
    EXPECT_EQ(std::vector<uint8_t>(g.map.begin(), g.map.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 1}));
}

TEST(DecodePlane, BlocksAfterTheTypesRunOutAreUntouched) {
    PlaneFixture f(32, 8, 32);
    f.use_map(2, 1);
    PlaneBuilder b;
    b.type(BLOCK_FILL).colour(0x44).type(BLOCK_SKIP);  // two of the four positions get a type
    f.decode(b);
    f.expect_flat(0, 0, 0x44);
    f.expect_untouched(16, 0);
    f.expect_untouched(24, 0);
    EXPECT_EQ(f.skips, 0u) << "the skip falls in a marked area";
    EXPECT_EQ(f.map[1], 0);
}

// A block is decoded only while the reader's next word starts before the data limit (the end of
// the data + 4): with B bits consumed the next word is at ceil(B / 32) * 4, so block k (after H
// bits of header and refills and 8 bits per DC-only block) is decoded when H + 8k <= 8 * size.
TEST(DecodePlane, BlocksAtOrPastTheDataLimitAreUntouched) {
    PlaneBuilder plain, with_bits;
    for (int row = 0; row < 2; ++row) {
        if (row) {
            plain.next_row();
            with_bits.next_row();
        }
        for (int i = 0; i < 8; ++i) {
            plain.type(BLOCK_INTRA).intra_dc(1024);
            with_bits.type(BLOCK_INTRA).intra_dc(1024);
            put_dc_only(with_bits.direct(), 0);
        }
    }
    const size_t header_bits = plain.build(64).bit_count();
    std::vector<uint8_t> data = with_bits.build(64).bytes();
    const size_t size = (header_bits + 8 * 5) / 32 * 4;
    ASSERT_LT(size, data.size());
    PlaneFixture f(64, 16, 64);
    f.decode(data, size);
    int expected_decoded = 0;
    for (int k = 0; k < 16; ++k) expected_decoded += header_bits + 8 * k <= 8 * size;
    ASSERT_GT(expected_decoded, 0);
    ASSERT_LT(expected_decoded, 16);
    for (int k = 0; k < 16; ++k) {
        SCOPED_TRACE(k);
        if (k < expected_decoded) {
            f.expect_flat(uint32_t(k % 8) * 8, uint32_t(k / 8) * 8, 128);
        } else {
            f.expect_untouched(uint32_t(k % 8) * 8, uint32_t(k / 8) * 8);
        }
    }
}

// Stale values come from zero-filled buffers, never from an earlier plane or from the memory the
// buffers were given with (0xAB here).
TEST(DecodePlane, StaleValuesAreZerosAtTheStartOfEveryPlane) {
    PlaneFixture f(16, 8, 16);
    PlaneBuilder exhausted;
    exhausted.type(BLOCK_FILL).type(BLOCK_RAW);  // no colours: the colour stream is exhausted
    f.decode(exhausted);
    f.expect_flat(0, 0, 0);
    f.expect_flat(8, 0, 0);

    PlaneBuilder colourful;
    colourful.type(BLOCK_RAW).type(BLOCK_SKIP);
    for (int i = 0; i < 64; ++i) colourful.colour(0x99);
    f.decode(colourful);
    f.expect_flat(0, 0, 0x99);
    f.decode(exhausted);
    f.expect_flat(0, 0, 0);
    f.expect_flat(8, 0, 0);
}

TEST(DecodePlane, ReturnsTheWordAfterTheLastLoadedAndReadsTheOldColourCoding) {
    PlaneFixture f(16, 8, 16);
    PlaneBuilder b;
    b.type(BLOCK_FILL).colour(0x85).type(BLOCK_FILL).colour(0x05);
    std::vector<uint8_t> data = b.build(16).bytes();
    f.decode(data, data.size(), OPEN_OLD_LAYOUT);
    f.expect_flat(0, 0, 123);
    f.expect_flat(8, 0, 133);
    EXPECT_EQ(f.end, data.size());
}

}  // namespace
}  // namespace kivo
