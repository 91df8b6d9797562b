// The published facts of the YUV to RGB arithmetic, its tables and dither, on both paths.
#include <gtest/gtest.h>

#include "convert/surface_types.h"
#include "copy_helpers.h"

namespace kivo::test {
namespace {

// One uniform pixel through a whole bgrx32 copy: bytes B, G, R, 0.
Rgb8 convert_one(Path p, uint8_t y, uint8_t cb, uint8_t cr) {
    TestFrame f(2, 2, false, 1);
    f.fill_uniform(y, cb, cr, 0);
    CopyCase c = make_case(SURFACE_BGRX32, 0, 0, 1, 1);
    GuardedBuffer buf(dest_bytes_for(c.flags, c.pitch, c.dest_rows));
    run_all_rows(f, c, p, buf);
    EXPECT_EQ(buf.data()[3], 0);
    // The bytes lie in memory as B, G, R, so the indexes run backwards to fill r, g, b.
    return Rgb8{buf.data()[2], buf.data()[1], buf.data()[0]};
}

// One YCbCr input with a separate result for each path, because the two do not round or clamp
// alike: neutral gray at Y = 128 gives red 128 from the tables but 130 from SIMD, and Y = 0 gives
// green 1 against 0.
struct Fact {
    uint8_t y, cb, cr;
    Rgb8 table, simd;
};

const Fact FACTS[] = {
    {128, 128, 128, {128, 131, 129}, {130, 131, 129}},
    {16, 128, 128, {0, 1, 0}, {0, 1, 0}},
    {235, 128, 128, {253, 255, 254}, {254, 255, 254}},
    {255, 128, 128, {253, 255, 254}, {255, 255, 255}},
    {0, 128, 128, {0, 1, 0}, {0, 0, 0}},
    {255, 255, 255, {255, 103, 255}, {255, 124, 255}},
    {0, 0, 0, {0, 157, 0}, {0, 138, 0}},
};

void expect_rgb(Rgb8 got, Rgb8 want, const char* what, int y) {
    EXPECT_EQ(got.r, want.r) << what << " Y=" << y;
    EXPECT_EQ(got.g, want.g) << what << " Y=" << y;
    EXPECT_EQ(got.b, want.b) << what << " Y=" << y;
}

TEST(Arithmetic, PublishedPixelsOnBothPaths) {
    for (const Fact& f : FACTS) {
        expect_rgb(convert_one(Path::Table, f.y, f.cb, f.cr), f.table, "table", f.y);
        // The models are held to the same fixed values as the converters, so a model and a
        // converter that drift together still fail. The SIMD model needs no vector unit and is
        // checked on every machine.
        expect_rgb(model_table_rgb(f.y, f.cb, f.cr), f.table, "table model", f.y);
        expect_rgb(model_simd_rgb(f.y, f.cb, f.cr), f.simd, "simd model", f.y);
        if (simd_available()) expect_rgb(convert_one(Path::Simd, f.y, f.cb, f.cr), f.simd, "simd", f.y);
    }
}

TEST(Arithmetic, LumaAndChromaTables) {
    use_path(Path::Table);
    select_converter(SURFACE_BGRX32, 0);
    const ConversionTables& t = conversion_tables();
    // The entries are signed around index 128. One step below neutral already gives -1, and the
    // ends are uneven, -52 against 51, which fits rounding down rather than toward zero.
    EXPECT_EQ(t.chroma_table[0], -52);
    EXPECT_EQ(t.chroma_table[127], -1);
    EXPECT_EQ(t.chroma_table[128], 0);
    EXPECT_EQ(t.chroma_table[254], 51);
    EXPECT_EQ(t.chroma_table[255], 51);
    EXPECT_EQ(t.luma_table[15], 0);
    EXPECT_EQ(t.luma_table[16], 0);
    EXPECT_EQ(t.luma_table[234], 254);
    EXPECT_EQ(t.luma_table[235], 255);
}

TEST(Arithmetic, ExtremeSumsBeyondTheTableRangeStillClamp) {
    // Y' = 255 with Cb = 255 sums to 509 (+ dither beyond 511 on 16-bit types); Y' = 0 with
    // Cb = 0 to -261.
    for (uint32_t type : {SURFACE_BGRX32, SURFACE_RGB664, SURFACE_PAL8}) {
        TestFrame f(4, 2, false, 1);
        CopyCase c = make_case(type, 0, 0, 4, 2);
        // Cr stays neutral, so blue is the channel driven past both ends of the range.
        for (auto [y, cb, want_blue] : {std::tuple{255, 255, 255}, std::tuple{0, 0, 0}}) {
            f.fill_uniform(static_cast<uint8_t>(y), static_cast<uint8_t>(cb), 128, 0);
            GuardedBuffer buf(dest_bytes_for(c.flags, c.pitch, c.dest_rows));
            // The expectation starts from the buffer's present contents, so it must be built
            // before run_all_rows writes to the same buffer.
            auto want = expected_copy(f, c, Path::Table, buf.body());
            run_all_rows(f, c, Path::Table, buf);
            EXPECT_EQ(buf.body(), want) << "type " << type;
            if (type == SURFACE_BGRX32) {
                EXPECT_EQ(buf.data()[0], want_blue);
            }
        }
    }
}

// The colour is uniform, so position is all that differs between the sixteen pixels. One index for
// all of them means the dither never pushes this gray across a palette step, on either path.
TEST(Arithmetic, PaletteIndexOfNeutralGrayAtEveryDitherPhase) {
    TestFrame f(4, 4, false, 1);
    f.fill_uniform(128, 128, 128, 0);
    std::vector<Path> paths{Path::Table};
    if (simd_available()) paths.push_back(Path::Simd);
    for (Path p : paths) {
        CopyCase c = make_case(SURFACE_PAL8, 0, 0, 4, 4);
        GuardedBuffer buf(dest_bytes_for(c.flags, c.pitch, c.dest_rows));
        run_all_rows(f, c, p, buf);
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col) EXPECT_EQ(buf.data()[row * c.pitch + col], 164);
    }
}

TEST(Arithmetic, Rgb565OnTheTablePathNeverSetsBit5) {
    TestFrame f(64, 16, false, 21);
    CopyCase c = make_case(SURFACE_RGB565, 0, 0, 64, 16);
    GuardedBuffer buf(dest_bytes_for(c.flags, c.pitch, c.dest_rows));
    run_all_rows(f, c, Path::Table, buf);
    int odd_green = 0;
    for (int row = 0; row < 16; ++row)
        for (int col = 0; col < 64; ++col) {
            // A pixel is two bytes, low byte first. That byte holds the five blue bits and, from
            // bit 5 up, the three lowest green bits, so bit 5 is the least significant bit of
            // green.
            const uint8_t* px = buf.data() + row * c.pitch + 2 * col;
            EXPECT_EQ(px[0] & 0x20, 0);
            odd_green += (px[0] >> 6) & 1;  // the next green bit does vary
        }
    // Without this an all-zero image would pass the bit 5 check too.
    EXPECT_GT(odd_green, 0);
}

TEST(ChannelLayout, SetReportsChangesAndDerivesTheAlphaField) {
    EXPECT_EQ(set_channel_layout(12, 8, 4, 0, 4, 4, 4, 4), 1);
    // The first argument places alpha and the fifth says how many of its 8 bits are dropped: 8 - 4
    // = 4 bits at bit 12 give 0xF000, repeated for two pixels. The later layout keeps 8 - 7 = 1
    // bit at bit 15, hence 0x8000. The shift is position less reduction, 12 - 4 and 15 - 7, so 8
    // both times.
    EXPECT_EQ(conversion_tables().alpha_field, 0xF000F000u);
    EXPECT_EQ(conversion_tables().alpha_shift, 8);
    EXPECT_EQ(set_channel_layout(12, 8, 4, 0, 4, 4, 4, 4), 0);
    EXPECT_EQ(set_channel_layout(15, 10, 5, 0, 7, 3, 3, 3), 1);
    EXPECT_EQ(conversion_tables().alpha_field, 0x80008000u);
    EXPECT_EQ(conversion_tables().alpha_shift, 8);
}

TEST(ChannelLayout, DitheredLayoutRewritesWordsOnlyOnAChange) {
    ConversionTables& t = conversion_tables();
    reset_dither_phase();
    ASSERT_EQ(set_dithered_channel_layout(0, 11, 5, 0, 0, 7, 6, 7), 1);
    // Red: reduction 7, step 128: b, b + 64 on even rows; b + 32, b + 96 on odd rows.
    const uint64_t even = 0x61D0u | uint64_t{0x61D0u + 64} << 16;
    const uint64_t odd = (0x61D0u + 32) | uint64_t{0x61D0u + 96} << 16;
    // The pair is repeated in the upper half, giving four 16-bit lanes: 0x61D0, 0x6210, 0x61D0,
    // 0x6210. The odd word has 0x61F0 and 0x6230 instead.
    EXPECT_EQ(t.dither_words[CHANNEL_RED][0], even | even << 32);
    EXPECT_EQ(t.dither_words[CHANNEL_RED][1], odd | odd << 32);
    swap_dither_row_phase();
    // The layout is the same, so the call must report no change and leave the swapped words alone;
    // a rewrite would put the even word back in entry 0.
    EXPECT_EQ(set_dithered_channel_layout(0, 11, 5, 0, 0, 7, 6, 7), 0);
    EXPECT_EQ(t.dither_words[CHANNEL_RED][0], odd | odd << 32);  // the phase carried over
}

// The SIMD 16-bit words are rewritten only on a layout change, so a copy of an odd number of
// rows leaves the next copy of the same layout in the other phase; the table path resets.
TEST(ChannelLayout, DitherPhaseCarriesOverOnlyOnTheSimdPath) {
    TestFrame f(8, 4, false, 1);
    std::vector<Path> paths{Path::Table};
    if (simd_available()) paths.push_back(Path::Simd);
    for (Path p : paths) {
        CopyCase two = make_case(SURFACE_RGB565, 0, 0, 8, 2);
        CopyCase one = make_case(SURFACE_RGB565, 0, 0, 8, 1);
        int tried = 0;
        for (int y = 16; y < 236; ++y) {
            f.fill_uniform(static_cast<uint8_t>(y), 120, 140, 0);
            GuardedBuffer fresh(dest_bytes_for(two.flags, two.pitch, 2));
            run_all_rows(f, two, p, fresh);
            const uint8_t* row0 = fresh.data();
            const uint8_t* row1 = fresh.data() + two.pitch;
            if (memcmp(row0, row1, 16) == 0) continue;  // this value shows no row dither
            ++tried;
            GuardedBuffer scratch(dest_bytes_for(one.flags, one.pitch, 1));
            copy_all_rows(scratch.data(), 1, one.pitch, 1, f.set, 0, 0, 8, one.flags);
            GuardedBuffer next(dest_bytes_for(two.flags, two.pitch, 2));
            // One row has been copied since the two-row reference. On the SIMD path selecting the
            // same layout again keeps the swapped words, so the next copy begins with the
            // reference's second row; the table path begins with its first row again.
            select_converter(two.flags, 0);
            copy_all_rows(next.data(), 2, two.pitch, 2, f.set, 0, 0, 8, two.flags);
            const uint8_t* want = p == Path::Simd ? row1 : row0;
            EXPECT_EQ(0, memcmp(next.data(), want, 16)) << (p == Path::Simd ? "simd" : "table") << " Y=" << y;
        }
        // Values without visible row dither are skipped, so this makes sure enough of them were
        // really compared.
        EXPECT_GT(tried, 10);
    }
}

}  // namespace
}  // namespace kivo::test
