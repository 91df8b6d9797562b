// The changed-block row loop against the whole copy, and the converter selection table.
#include <gtest/gtest.h>

#include <random>

#include "convert/converter_setup.h"
#include "convert/surface_types.h"
#include "copy_helpers.h"

namespace kivo::test {
namespace {

// Table comes first and is there on every machine. Asking simd_available() sets the CPU mask to
// CPU_ALL, so a caller must still pick its path with use_path() before converting, as the run
// helpers do.
std::vector<Path> paths() {
    std::vector<Path> p{Path::Table};
    if (simd_available()) p.push_back(Path::Simd);
    return p;
}

// One byte per 16x16 block, row by row, with nonzero meaning changed. With a stride of 6, pixel
// row 20, column 35 lies in block row 1, block column 2, so byte 1 * 6 + 2 = 8 decides it.
struct BlockMap {
    uint32_t stride;
    std::vector<uint8_t> bytes;
    bool changed(uint32_t row, uint32_t col) const { return bytes[(row >> 4) * stride + (col >> 4)] != 0; }
};

// percent < 0: a checkerboard, every other block changed, the most runs a row can have.
BlockMap random_map(const TestFrame& f, uint32_t seed, int percent) {
    std::mt19937 rng(seed);
    // Rounding up gives a partial block at the edge its own byte: a luma width of 83 would give 98
    // / 16 = 6.
    BlockMap m{(f.luma_width + 15) / 16, {}};
    m.bytes.resize(m.stride * ((f.luma_height + 15) / 16) + 1);
    // The draw lies in 0 to 99, so 0 percent changes no block and 100 changes all of them; at 40,
    // a draw of 39 is a change and 40 is not.
    for (size_t i = 0; i < m.bytes.size(); ++i)
        m.bytes[i] =
            percent < 0 ? ((i % m.stride) + (i / m.stride)) & 1 : static_cast<int>(rng() % 100) < percent;
    // The byte after the last block belongs to no block and reads as unchanged, whatever the loop
    // put there.
    m.bytes.back() = 0;
    return m;
}

// After a whole copy of frame A, a changed-block copy of frame B must give B's bytes wherever
// B's blocks changed and keep A's everywhere else.
void check_changed_copy(uint32_t flags, uint32_t x, int percent, uint32_t seed, uint32_t width = 83) {
    // Both frames have the same size, so one map built from the first fits both; the different
    // seeds give them different bytes.
    TestFrame a(width, 50, false, seed), b(width, 50, false, seed + 1);
    BlockMap map = random_map(a, seed, percent);
    for (Path p : paths()) {
        // The region runs from x to the right edge. Its 50 rows are three full block rows and two
        // rows of a fourth.
        CopyCase c = make_case(flags, x, 0, width - x, 50);
        GuardedBuffer buf(dest_bytes_for(c.flags, c.pitch, c.dest_rows));
        // The expectation starts from the buffer's fill and must be taken before the row loops
        // write. Pitch padding is then compared too.
        auto want = expected_copy(a, c, p, buf.body());
        // The second pass is laid over the first result, so pixels the map rejects keep frame A's
        // bytes.
        want =
            expected_copy(b, c, p, want, [&](uint32_t row, uint32_t col) { return map.changed(row, col); });
        run_all_rows(a, c, p, buf);
        run_changed_blocks(b, c, p, buf, map.bytes, map.stride);
        ASSERT_TRUE(buf.guards_intact());
        ASSERT_EQ(buf.body(), want) << "type " << (flags & 15) << " mode " << (flags >> 28) << " x " << x
                                    << " percent " << percent << (p == Path::Simd ? " simd" : " table");
    }
}

// At 0 percent the second copy must leave no trace, and at 100 it must equal a whole copy of frame
// B.
TEST(ChangedBlocks, EqualWholeCopyWhereBlocksChangedAndKeepTheRest) {
    for (uint32_t type = 0; type < 16; ++type)
        for (uint32_t mode : {0u, 1u, 2u, 3u, 4u, 6u})
            for (int percent : {0, 40, 100})
                check_changed_copy(type | mode << COPY_SCALE_SHIFT, 0, percent, 10 + type);
}

TEST(ChangedBlocks, LeadingPartOfARegionNotOnABlockEdge) {
    // Column 5 or 6 leaves 11 or 10 pixels of the first block in the region. The odd start also
    // splits a chroma pair.
    for (uint32_t type : {SURFACE_PAL8, SURFACE_BGR24, SURFACE_BGRA32, SURFACE_RGB565, SURFACE_YUY2})
        for (uint32_t x : {5u, 6u})
            for (int percent : {30, 70}) check_changed_copy(type, x, percent, 40 + x);
}

// Rows of many blocks with few changes: long unchanged runs, some ending just before the row's
// last block, some at a partial last block.
TEST(ChangedBlocks, LongUnchangedRunsAreSkippedWhole) {
    for (uint32_t type : {SURFACE_PAL8, SURFACE_BGRA32, SURFACE_YV12, SURFACE_YUY2})
        for (uint32_t width : {337u, 352u})
            for (int percent : {0, 4, 12}) {
                // A width of 337 is 21 blocks and one pixel, so the region ends one column into
                // its last block; 352 is exactly 22 blocks, taken from column 0.
                const uint32_t x = width == 352 ? 0 : type == SURFACE_YV12 ? 2 : 3;
                check_changed_copy(type, x, percent, 70 + type, width);
            }
}

// A row of more runs than the walk of one map row keeps for its rows: each row walks the map.
TEST(ChangedBlocks, RowsOfVeryManyRunsWalkTheMapThemselves) {
    // A row of 5300 pixels spans 332 blocks, which the checkerboard splits into 166 changed runs.
    for (uint32_t type : {SURFACE_BGRX32, SURFACE_YV12, SURFACE_RGB565})
        for (uint32_t mode : {0u, 6u})
            for (int percent : {-1, 50})
                check_changed_copy(type | mode << COPY_SCALE_SHIFT, 3, percent, 5, 5300);
}

TEST(ChangedBlocks, GrayscaleAndSwapFollowTheSameMap) {
    for (uint32_t type : {SURFACE_RGB565, SURFACE_BGRX32, SURFACE_YV12, SURFACE_UYVY})
        for (uint32_t extra : {COPY_GRAYSCALE, COPY_SWAP_CHROMA}) check_changed_copy(type | extra, 0, 50, 3);
}

struct Selection {
    uint32_t type;
    bool alpha;
    Path path;
    RowFunction base;
    // The shift is the log2 of the bytes the row function stores per pixel, while bytes counts
    // what reaches the destination. For RGB24 that is 4 stored (shift 2) and 3 delivered, so
    // staging is on.
    int bytes, staging, shift;
};

TEST(ConverterSelection, FirstAcceptingSelectorInstallsItsMembers) {
    std::vector<Selection> table = {
        {SURFACE_BGRA32, true, Path::Table, row_table_rgb32_alpha, 4, 0, 2},
        {SURFACE_BGRA32, false, Path::Table, row_table_rgb32, 4, 0, 2},
        {SURFACE_RGB24, false, Path::Table, row_table_rgb32, 3, 1, 2},
        {SURFACE_ARGB1555, true, Path::Table, row_table_rgb16_alpha, 2, 0, 1},
        {SURFACE_ARGB1555, false, Path::Table, row_table_rgb16, 2, 0, 1},
        {SURFACE_RGB555, true, Path::Table, row_table_rgb16, 2, 0, 1},  // type 9 never writes alpha
        {SURFACE_PAL8, false, Path::Table, row_table_pal8, 1, 0, 0},
        {SURFACE_UYVY, false, Path::Table, row_uyvy, 2, 0, 1},
        {SURFACE_YV12, true, Path::Table, row_yv12, 1, 0, 0},
    };
    if (simd_available()) {
        // The SIMD selectors install the rows of the record for the current feature word.
        ConvertFunctions k;
        // The mask is CPU_ALL here, as simd_available() left it, and use_path() restores the same
        // default for the SIMD rows, so these pointers come from the same feature word as the
        // selector's.
        convert_functions_init(&k, cpu_flags());
        std::vector<Selection> simd = {
            {SURFACE_RGBA32, true, Path::Simd, k.fixed_rows[FIXED_ROW_RGB32_ALPHA], 4, 0, 2},
            {SURFACE_RGBA32, false, Path::Simd, k.fixed_rows[FIXED_ROW_RGB32], 4, 0, 2},
            {SURFACE_BGR24, true, Path::Simd, k.fixed_rows[FIXED_ROW_RGB32], 3, 1, 2},
            {SURFACE_ARGB4444, true, Path::Simd, k.fixed_rows[FIXED_ROW_RGB16_ALPHA], 2, 0, 1},
            {SURFACE_ARGB4444, false, Path::Simd, k.fixed_rows[FIXED_ROW_RGB16], 2, 0, 1},
            {SURFACE_YUY2, false, Path::Simd, k.fixed_rows[FIXED_ROW_YUY2], 2, 0, 1},
            {SURFACE_PAL8, false, Path::Simd, k.fixed_rows[FIXED_ROW_PAL8], 1, 0, 0},
            {SURFACE_YV12, false, Path::Simd, row_yv12, 1, 0, 0},  // byte moves only
        };
        table.insert(table.end(), simd.begin(), simd.end());
    }
    for (const Selection& s : table) {
        // The path has to be set before selecting, because the choice of converter depends on the
        // CPU mask.
        use_path(s.path);
        select_converter(s.type, s.alpha);
        const ConverterSetup& cs = converter_setup();
        EXPECT_EQ(cs.base_row_function, s.base) << "type " << s.type;
        // None of these types carries a scaling mode, so the row function is the base function
        // unwrapped.
        EXPECT_EQ(cs.row_function, s.base) << "type " << s.type;
        EXPECT_EQ(cs.bytes_per_pixel, s.bytes) << "type " << s.type;
        EXPECT_EQ(cs.staging, s.staging) << "type " << s.type;
        EXPECT_EQ(cs.staging_shift, s.shift) << "type " << s.type;
    }
}

TEST(ConverterSelection, ScalingModesRewireRowFunctionAndPackers) {
    use_path(Path::Table);
    select_converter(SURFACE_BGR24 | SCALE_DOUBLE_HEIGHT << COPY_SCALE_SHIFT, 0);
    // BGR24 is staged already, so doubling the height only swaps the packer and keeps the real one
    // aside in saved_packer.
    EXPECT_EQ(converter_setup().packer, pack_row_twice);
    EXPECT_EQ(converter_setup().saved_packer, pack_rgb24);
    select_converter(SURFACE_RGB565 | SCALE_DOUBLE_HEIGHT << COPY_SCALE_SHIFT, 0);
    // RGB565 has no packer to repeat at this mode, so the row function itself is wrapped.
    EXPECT_EQ(converter_setup().row_function, convert_row_twice);
    select_converter(SURFACE_RGB565 | SCALE_DOUBLE_BOTH << COPY_SCALE_SHIFT, 0);
    EXPECT_EQ(converter_setup().packer, pack_doubled_row_twice);
    // Doubling the width as well brings staging in for RGB565, and each source pixel now takes 2 *
    // 2 = 4 destination bytes.
    EXPECT_EQ(converter_setup().staging, 1);
    EXPECT_EQ(converter_setup().dest_bytes_per_pixel, 4);
    select_converter(SURFACE_YV12 | SCALE_DOUBLE_BOTH << COPY_SCALE_SHIFT, 0);
    EXPECT_EQ(converter_setup().row_function, convert_row_twice);
    // The planar type doubles its width inside the base row function, not in a packer, and the
    // wrapper around it doubles the height.
    EXPECT_EQ(converter_setup().base_row_function, row_yv12_doubled);
    EXPECT_EQ(converter_setup().dest_bytes_per_pixel, 2);
}

}  // namespace
}  // namespace kivo::test
