// Checkasm-style harness: every row converter and packer called directly on random data, with
// odd sizes and starting columns, against the model; SIMD packers against the plain ones; guard
// bytes after every destination.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>

#include "convert/surface_types.h"
#include "copy_helpers.h"
#if defined(__x86_64__) || defined(__i386__)
#include "convert/x86/wide_groups.h"
// The wide kernels are x86 code, so the test that calls them by name is built only under this
// macro.
#define HARNESS_X86 1
#endif

namespace kivo::test {
namespace {

// path picks the arithmetic the model uses, while simd picks the rule for how many pixels a call
// may leave. They differ for the plain fixed-point rows, which run under Path::Simd but leave
// pixels as the table rows do.
struct RowMember {
    // Not owned: it points at a literal or into the static list kept by members().
    const char* name;
    RowFunction fn;
    uint32_t type;  // the surface type whose selector installs the layout
    Path path;
    bool simd;
    bool alpha;
    int bytes;                // bytes the member stores per pixel
    ConvertFunctions record;  // the record the selector takes its functions from
};

std::vector<RowMember> members() {
    ConvertFunctions table_record;
    convert_functions_init_c(&table_record);
    std::vector<RowMember> m = {
        {"row_table_pal8", row_table_pal8, SURFACE_PAL8, Path::Table, false, false, 1, table_record},
        {"row_table_rgb16", row_table_rgb16, SURFACE_RGB565, Path::Table, false, false, 2, table_record},
        {"row_table_rgb16_alpha", row_table_rgb16_alpha, SURFACE_ARGB4444, Path::Table, false, true, 2,
         table_record},
        {"row_table_rgb32", row_table_rgb32, SURFACE_RGBX32, Path::Table, false, false, 4, table_record},
        {"row_table_rgb32_alpha", row_table_rgb32_alpha, SURFACE_BGRA32, Path::Table, false, true, 4,
         table_record},
        {"row_yuy2", row_yuy2, SURFACE_YUY2, Path::Table, false, false, 2, table_record},
        {"row_uyvy", row_uyvy, SURFACE_UYVY, Path::Table, false, false, 2, table_record},
    };
    // The fixed-point rows of every record the feature word can give: the plain ones (made to
    // count as SIMD so that the SIMD selectors install their layout), then each level up.
    ConvertFunctions plain;
    convert_functions_init_c(&plain);
    std::vector<std::pair<std::string, ConvertFunctions>> records{{"c", plain}};
    for (uint32_t level : {CPU_ALL & ~(CPU_AVX2 | CPU_AVX512), CPU_ALL & ~CPU_AVX512, CPU_ALL}) {
        ConvertFunctions k;
        convert_functions_init(&k, processor_features() & level);
        // A level the processor lacks gives the same record as the level below it, and comparing
        // with the last one added keeps such a record from being tested twice.
        if (k.packed_integer && std::memcmp(&k, &records.back().second, sizeof k) != 0)
            records.emplace_back(level & CPU_AVX512 ? "avx512" : level & CPU_AVX2 ? "avx2" : "sse2", k);
    }
    records.front().second.packed_integer = 1;
    // The members keep bare pointers into these strings, so the strings must outlive the call. A
    // later call clears them, which ends the use of any list returned before.
    static std::vector<std::string> names;
    names.clear();
    // Without the reservation a growing vector would move its strings, and short ones hold their
    // characters inside the object, so the pointers already handed out would dangle.
    names.reserve(records.size() * FIXED_ROW_SLOTS);
    // Indexed by slot, like the byte counts below, so both lists must follow the order of the
    // fixed row slots.
    const uint32_t types[FIXED_ROW_SLOTS] = {SURFACE_PAL8,   SURFACE_RGB655, SURFACE_ARGB1555, SURFACE_BGRX32,
                                             SURFACE_RGBA32, SURFACE_YUY2,   SURFACE_UYVY};
    const int bytes[FIXED_ROW_SLOTS] = {1, 2, 2, 4, 4, 2, 2};
    for (const auto& [level, k] : records) {
        for (int slot = 0; slot < FIXED_ROW_SLOTS; ++slot) {
            names.push_back("fixed_" + std::string(FIXED_ROW_NAMES[slot]) + "_" + level);
            bool alpha = slot == FIXED_ROW_RGB16_ALPHA || slot == FIXED_ROW_RGB32_ALPHA;
            m.push_back({names.back().c_str(), k.fixed_rows[slot], types[slot], Path::Simd, level != "c",
                         alpha, bytes[slot], k});
        }
    }
    return m;
}

// Pixels a row function hands back from a run of n at column x. A SIMD row first reaches a column
// divisible by 8 and then takes whole groups: n = 20 at x = 5 takes 3, then 16, and leaves 1. The
// mask keeps the lead right for x above 8 too, where 8 - x wraps: x = 21 gives 3.
uint32_t expected_left(bool simd, uint32_t n, uint32_t x) {
    if (simd && n >= 8) return (n - ((8 - x) & 7)) & 7;
    // Short runs and plain rows work in column pairs and leave one pixel when x and n differ in
    // parity: n = 3 at x = 0 takes a pair and leaves 1, while n = 3 at x = 1 takes everything. A
    // run of one is never handed back.
    return (n > 1 && ((x ^ n) & 1)) ? 1 : 0;
}

TEST(RowHarness, EveryRowMemberAgainstTheModel) {
    std::mt19937 rng(1234);
    // Wide enough for the largest start and length drawn below, 23 + 200 = 223 columns.
    TestFrame f(256, 2, true, 99);
    for (const RowMember& m : members()) {
        for (int trial = 0; trial < 400; ++trial) {
            uint32_t x = static_cast<uint32_t>(rng() % 24);
            // The first 100 trials stay within 12 pixels, so that runs too short for a SIMD group
            // come up often.
            uint32_t n = 1 + static_cast<uint32_t>(rng() % (trial < 100 ? 12 : 200));
            use_path(m.path);
            // Selecting a dithered type depends on the phase left by the one before, and the model
            // assumes the even phase, so each trial resets it.
            reset_dither_phase();
            ConverterSetup setup{};
            // The setup itself is not read afterwards; the call is made for the channel layout it
            // installs, which the row function converts with.
            choose_converter(&setup, m.record, m.type, m.alpha);
            // Four bytes is the widest pixel, and the 16 spare bytes catch a small overrun before
            // it reaches the guards.
            GuardedBuffer dest(n * 4 + 16);
            RowCursor c{};
            c.dest = dest.data();
            c.luma = f.luma.data() + x;
            c.alpha = f.alpha.data() + x;
            // Two columns share a chroma sample, so an odd start column begins on the second use
            // of sample x / 2.
            c.v = f.chroma1.data() + x / 2;
            c.u = f.chroma2.data() + x / 2;
            uint32_t left = m.fn(&c, n, x);
            uint32_t taken = n - left;
            ASSERT_EQ(left, expected_left(m.simd, n, x)) << m.name << " n=" << n << " x=" << x;
            // Samples the cursor must pass, counting a half-used last one as passed. Three pixels
            // from column 5 give (1 + 3) / 2 + 0 = 2; one pixel from column 4 gives 0 + 1 = 1.
            uint32_t chroma = ((x & 1) + taken) / 2 + ((x + taken) & 1);
            ASSERT_EQ(c.luma, f.luma.data() + x + taken) << m.name;
            // Only the alpha members move the alpha pointer; the others must leave it where it
            // was.
            ASSERT_EQ(c.alpha, f.alpha.data() + x + (m.alpha ? taken : 0)) << m.name;
            ASSERT_EQ(c.v, f.chroma1.data() + x / 2 + chroma) << m.name << " n=" << n << " x=" << x;
            ASSERT_EQ(c.u, f.chroma2.data() + x / 2 + chroma) << m.name;
            ASSERT_EQ(c.dest, dest.data() + taken * m.bytes) << m.name;

            // The model converts just the pixels taken, from the same start column, so that chroma
            // sharing and dither line up with the call.
            CopyCase one = make_case(m.type, x, 0, taken, 1);
            GuardedBuffer model_buf(dest_bytes_for(one.flags, one.pitch, 1));
            auto want = expected_copy(f, one, m.path, model_buf.body());
            for (uint32_t i = 0; i < taken * m.bytes; ++i)
                ASSERT_EQ(dest.data()[i], want[i]) << m.name << " n=" << n << " x=" << x << " byte " << i;
            // The rest of the buffer must still hold its fill.
            for (size_t i = taken * m.bytes; i < dest.size(); ++i)
                ASSERT_EQ(dest.data()[i], 0x5A) << m.name << " wrote past its pixels";
            ASSERT_TRUE(dest.guards_intact()) << m.name;
        }
    }
}

#if HARNESS_X86
TEST(RowHarness, WideKernelTakesEveryLayoutTheSelectorsInstall) {
    // A wide kernel that declines a layout leaves the groups to SSE2: the bytes stay right, so
    // only this shows the fast path being lost.
    if (!simd_available() || !(cpu_flags() & CPU_AVX2)) GTEST_SKIP() << "no AVX2";
    TestFrame f(64, 2, true, 5);
    struct Case {
        uint32_t type;
        bool alpha;
        int bytes;
    } cases[] = {{SURFACE_PAL8, false, 1},     {SURFACE_ARGB4444, false, 2}, {SURFACE_ARGB4444, true, 2},
                 {SURFACE_ARGB1555, false, 2}, {SURFACE_ARGB1555, true, 2},  {SURFACE_RGB555, false, 2},
                 {SURFACE_RGB565, false, 2},   {SURFACE_RGB655, false, 2},   {SURFACE_RGB664, false, 2}};
    // Six 8-pixel groups: one 32-pixel step, then (for 16-bit pixels) one of 16.
    constexpr uint32_t GROUPS = 6;
    for (const Case& k : cases) {
        use_path(Path::Simd);
        select_converter(k.type, k.alpha);
        GuardedBuffer dest(8 * GROUPS * 2);
        // The group run takes Cb before Cr, and the frame keeps Cb in its second chroma plane,
        // hence chroma2 ahead of chroma1.
        GroupRun run{dest.data(), f.luma.data(), f.chroma2.data(), f.chroma1.data(), f.alpha.data(), GROUPS};
        // One-byte pixels stop after the 32-pixel step, 4 groups, and leave 2; two-byte pixels
        // also take the 16-pixel step and finish all 6.
        const uint32_t want = k.bytes == 1 ? 4 : 6;
        EXPECT_EQ(rgb16_groups_avx2(run, conversion_tables().layout, k.alpha, k.bytes), want)
            << "type " << k.type;
        EXPECT_EQ(run.dest, dest.data() + 8 * want * static_cast<uint32_t>(k.bytes)) << "type " << k.type;
        EXPECT_TRUE(dest.guards_intact());
    }
    // The 32-bit steps take the plain biases their selector installs.
    for (uint32_t type : {SURFACE_BGR24, SURFACE_RGBX32, SURFACE_BGRX32, SURFACE_BGRA32}) {
        use_path(Path::Simd);
        const bool alpha = type == SURFACE_BGRA32;
        select_converter(type, alpha);
        GuardedBuffer dest(8 * GROUPS * 4);
        GroupRun run{dest.data(), f.luma.data(), f.chroma2.data(), f.chroma1.data(), f.alpha.data(), GROUPS};
        // The byte order is read from the layout just installed, so the selection has to come
        // before this call.
        EXPECT_EQ(rgb32_groups_avx2(run, conversion_tables().layout.red_position >= 16, alpha), GROUPS)
            << "type " << type;
        EXPECT_EQ(run.dest, dest.data() + 8 * GROUPS * 4) << "type " << type;
        EXPECT_TRUE(dest.guards_intact());
        // Leaves out only the AVX-512 half for this type; the loop goes on with the next one.
        if (!(cpu_flags() & CPU_AVX512)) continue;
        // The 64-pixel steps, then one shorter step for the groups left, nothing past them.
        constexpr uint32_t WIDE_GROUPS = 8 + 7;
        TestFrame wide(8 * WIDE_GROUPS, 2, true, 6);
        // One group more than the kernel is given, 32 bytes, so that a last step storing too much
        // shows up inside the buffer.
        GuardedBuffer wide_dest(8 * (WIDE_GROUPS + 1) * 4);
        GroupRun wide_run{wide_dest.data(),    wide.luma.data(),  wide.chroma2.data(),
                          wide.chroma1.data(), wide.alpha.data(), WIDE_GROUPS};
        EXPECT_EQ(rgb32_groups_avx512(wide_run, conversion_tables().layout.red_position >= 16, alpha),
                  WIDE_GROUPS)
            << "type " << type;
        EXPECT_EQ(wide_run.dest, wide_dest.data() + 8 * WIDE_GROUPS * 4) << "type " << type;
        EXPECT_EQ(wide_run.luma, wide.luma.data() + 8 * WIDE_GROUPS) << "type " << type;
        // Chroma moves at half the luma rate: 15 groups pass 120 luma bytes but 60 of each chroma
        // plane.
        EXPECT_EQ(wide_run.cb, wide.chroma2.data() + 4 * WIDE_GROUPS) << "type " << type;
        for (size_t i = 8 * WIDE_GROUPS * 4; i < wide_dest.size(); ++i)
            ASSERT_EQ(wide_dest.data()[i], 0x5A) << "type " << type << " wrote past its groups";
        EXPECT_TRUE(wide_dest.guards_intact());
    }
}
#endif

TEST(RowHarness, LonePixelsUseTheirOwnColumnsChromaAndDither) {
    // A run of one pixel at an even column still moves the chroma on; an odd start column takes
    // chroma sample x / 2 and the odd-column dither.
    TestFrame f(16, 2, false, 4);
    use_path(Path::Table);
    reset_dither_phase();
    select_converter(SURFACE_RGB565, 0);
    RowCursor c{};
    uint8_t out[4] = {};
    c.dest = out;
    // Column 4 reads chroma sample 4 / 2 = 2.
    c.luma = f.luma.data() + 4;
    c.v = f.chroma1.data() + 2;
    c.u = f.chroma2.data() + 2;
    EXPECT_EQ(row_table_rgb16(&c, 1, 4), 0u);
    // The sample is passed even though column 5 would share it, so a caller going on at column 5
    // has to set the chroma pointers again, as is done below.
    EXPECT_EQ(c.u, f.chroma2.data() + 3);
    EXPECT_EQ(c.v, f.chroma1.data() + 3);
    c.dest = out;
    c.luma = f.luma.data() + 5;
    c.v = f.chroma1.data() + 2;
    c.u = f.chroma2.data() + 2;
    EXPECT_EQ(row_table_rgb16(&c, 2, 5), 1u);  // the lone odd pixel only; the next pair waits
    // A one-pixel region at column 5 makes the model use the same sample and dither column as the
    // call.
    CopyCase one = make_case(SURFACE_RGB565, 5, 0, 1, 1);
    GuardedBuffer model_buf(dest_bytes_for(one.flags, one.pitch, 1));
    auto want = expected_copy(f, one, Path::Table, model_buf.body());
    EXPECT_EQ(out[0], want[0]);
    EXPECT_EQ(out[1], want[1]);
}

// The samples are small distinct numbers, so each output byte shows which plane and position it
// came from.
TEST(RowHarness, PackedByteOrdersOfPairsAndLonePixels) {
    uint8_t luma[4] = {10, 11, 12, 13}, cb[2] = {20, 21}, cr[2] = {30, 31};
    struct Case {
        RowFunction fn;
        uint32_t n, x;
        std::vector<uint8_t> want;
    } cases[] = {
        {row_yuy2, 2, 0, {10, 20, 11, 30}},
        {row_uyvy, 2, 0, {20, 10, 30, 11}},
        {row_yuy2, 3, 0, {10, 20, 11, 30, 12, 21}},  // odd length ends with Y, U
        {row_uyvy, 3, 1, {30, 10, 21, 11, 31, 12}},  // odd start begins with V, Y
        {row_yuy2, 1, 1, {10, 30}},
    };
    for (const Case& k : cases) {
        uint8_t out[8] = {};
        RowCursor c{};
        c.dest = out;
        c.luma = luma;
        c.u = cb;
        c.v = cr;
        // As the row loop does: call again with what is left.
        for (uint32_t n = k.n, x = k.x; n > 0;) {
            // With n = 3 at x = 0 the first call takes the pair and the second gets n = 1 at x =
            // 2, where the cursor already stands on the next chroma sample, 21. The loop ends
            // because each call takes at least one pixel.
            uint32_t taken = n - k.fn(&c, n, x);
            n -= taken;
            x += taken;
        }
        EXPECT_EQ(c.dest, out + k.want.size());
        EXPECT_EQ(std::vector<uint8_t>(out, out + k.want.size()), k.want) << "n=" << k.n << " x=" << k.x;
    }
}

TEST(RowHarness, Yv12CopiesChromaOnEvenRowsOnly) {
    uint8_t luma[5] = {1, 2, 3, 4, 5}, cr[3] = {7, 8, 9}, cb[3] = {4, 5, 6};
    for (int32_t row : {0, 1}) {
        for (bool doubled : {false, true}) {
            // Sized for the doubled output and zeroed, so bytes the plain row leaves alone compare
            // as zeros.
            uint8_t y_out[10] = {}, v_out[6] = {}, u_out[6] = {};
            RowCursor c{};
            c.dest = y_out;
            c.luma = luma;
            c.v = cr;
            c.u = cb;
            c.plane2 = v_out;
            c.plane3 = u_out;
            // The parity of this row number decides whether chroma is stored.
            c.row = row;
            EXPECT_EQ((doubled ? row_yv12_doubled : row_yv12)(&c, 5, 0), 0u);
            const uint8_t plain_y[10] = {1, 2, 3, 4, 5}, doubled_y[10] = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5};
            EXPECT_EQ(0, memcmp(y_out, doubled ? doubled_y : plain_y, 10));
            const uint8_t doubled_v[6] = {7, 7, 8, 8, 9, 9}, plain_v[6] = {7, 8, 9, 0, 0, 0};
            const uint8_t doubled_u[6] = {4, 4, 5, 5, 6, 6}, plain_u[6] = {4, 5, 6, 0, 0, 0};
            const uint8_t nothing[6] = {};
            // Row 1 must leave both chroma planes untouched.
            const uint8_t* wv = row == 1 ? nothing : doubled ? doubled_v : plain_v;
            const uint8_t* wu = row == 1 ? nothing : doubled ? doubled_u : plain_u;
            std::vector<uint8_t> want_v(wv, wv + 6), want_u(wu, wu + 6);
            EXPECT_EQ(std::vector<uint8_t>(v_out, v_out + 6), want_v);
            EXPECT_EQ(std::vector<uint8_t>(u_out, u_out + 6), want_u);
            EXPECT_EQ(c.dest, y_out + (doubled ? 10 : 5));
            // Five luma pixels use three chroma samples, rounded up. The source and plane pointers
            // move by the same amount on both rows, including the odd one that stores no chroma.
            EXPECT_EQ(c.v, cr + 3);
            EXPECT_EQ(c.plane2, v_out + (doubled ? 6 : 3));
        }
    }
}

struct PackerPair {
    const char* name;
    Packer plain;
    Packer simd;
    size_t unit;  // bytes of one staged pixel
};

// Every packer slot: the plain record's member beside the one the processor's record holds.
std::vector<PackerPair> packers() {
    ConvertFunctions plain, best;
    convert_functions_init_c(&plain);
    convert_functions_init(&best, processor_features());
    // Listed in packer slot order. Spans are built as multiples of these sizes, so a packer is
    // never given part of a staged pixel.
    const size_t units[PACKER_SLOTS] = {1, 2, 4, 2, 2, 4, 4};
    std::vector<PackerPair> p;
    for (int slot = 0; slot < PACKER_SLOTS; ++slot)
        p.push_back({PACKER_NAMES[slot], plain.packers[slot], best.packers[slot], units[slot]});
    return p;
}

TEST(PackerHarness, SimdMembersEqualPlainMembersOnEverySpanLength) {
    std::mt19937 rng(77);
    // Covers the largest read, an offset of 7 plus a span of 512 bytes.
    std::vector<uint8_t> staged(600);
    for (auto& b : staged) b = static_cast<uint8_t>(rng());
    for (const PackerPair& p : packers()) {
        // Starts at zero, so the empty span is checked as well, and the steps cover every tail
        // length a vector loop can leave.
        for (size_t units = 0; units * p.unit <= 512; ++units) {
            size_t len = units * p.unit;
            // A random start makes the source unaligned for most spans.
            size_t offset = rng() % 8;
            // The doubling packers write two bytes for each staged one, which sets the size.
            GuardedBuffer a(2 * len + 8), b(2 * len + 8);
            uint8_t* end_a = p.plain(nullptr, a.data(), staged.data() + offset, staged.data() + offset + len);
            uint8_t* end_b = p.simd(nullptr, b.data(), staged.data() + offset, staged.data() + offset + len);
            // The two outputs lie in different buffers, so the lengths written are compared, not
            // the pointers.
            ASSERT_EQ(end_a - a.data(), end_b - b.data()) << p.name << " len " << len;
            // Whole bodies are compared, fill included, so a SIMD store past the returned end
            // shows unless the plain packer left the same bytes there.
            ASSERT_EQ(a.body(), b.body()) << p.name << " len " << len;
            ASSERT_TRUE(b.guards_intact()) << p.name;
        }
    }
}

TEST(PackerHarness, PublishedExamples) {
    const uint8_t pair[4] = {10, 20, 30, 40};
    const uint8_t staged[8] = {1, 2, 3, 0, 4, 5, 6, 0};
    ConvertFunctions best;
    convert_functions_init(&best, processor_features());
    std::vector<Packer> yuy2 = {pack_double_yuy2, best.packers[PACKER_DOUBLE_YUY2]};
    std::vector<Packer> rgb24 = {pack_rgb24, best.packers[PACKER_RGB24]};
    for (Packer pack : yuy2) {
        uint8_t out[8];
        EXPECT_EQ(pack(nullptr, out, pair, pair + 4), out + 8);
        // The pair holds Y 10, U 20, Y 30, V 40. Each luma value becomes a pair of its own, and
        // both new pairs repeat the chroma 20 and 40.
        EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{10, 20, 10, 40, 30, 20, 30, 40}));
    }
    for (Packer pack : rgb24) {
        uint8_t out[6];
        EXPECT_EQ(pack(nullptr, out, staged, staged + 8), out + 6);
        // The fourth byte of each staged pixel is dropped.
        EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    }
    // Half a pair, as at the end of an odd width: with no partner to take the other chroma from,
    // its two bytes are simply written twice.
    uint8_t lone[2] = {7, 9}, out[4];
    EXPECT_EQ(pack_double_uyvy(nullptr, out, lone, lone + 2), out + 4);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{7, 9, 7, 9}));
}

}  // namespace
}  // namespace kivo::test
