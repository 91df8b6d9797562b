// Checkasm-style harness: every row converter and packer called directly on random data, with
// odd sizes and starting columns, against the model; SIMD packers against the plain ones; guard
// bytes after every destination.
#include <gtest/gtest.h>

#include <random>

#include "convert/surface_types.h"
#include "copy_helpers.h"
#if defined(__x86_64__) || defined(__i386__)
#include "convert/x86/simd_converters.h"
#include "convert/x86/wide_groups.h"
#define HARNESS_X86 1
#endif

namespace kivo::test {
namespace {

struct RowMember {
    const char* name;
    RowFunction fn;
    uint32_t type;  // the surface type whose selector installs the layout
    Path path;
    bool simd;
    bool alpha;
    int bytes;      // bytes the member stores per pixel
};

std::vector<RowMember> members() {
    std::vector<RowMember> m = {
        {"row_table_pal8", row_table_pal8, SURFACE_PAL8, Path::Table, false, false, 1},
        {"row_table_rgb16", row_table_rgb16, SURFACE_RGB565, Path::Table, false, false, 2},
        {"row_table_rgb16_alpha", row_table_rgb16_alpha, SURFACE_ARGB4444, Path::Table, false, true, 2},
        {"row_table_rgb32", row_table_rgb32, SURFACE_RGBX32, Path::Table, false, false, 4},
        {"row_table_rgb32_alpha", row_table_rgb32_alpha, SURFACE_BGRA32, Path::Table, false, true, 4},
        {"row_yuy2", row_yuy2, SURFACE_YUY2, Path::Table, false, false, 2},
        {"row_uyvy", row_uyvy, SURFACE_UYVY, Path::Table, false, false, 2},
    };
#if HARNESS_X86
    if (simd_available()) {
        std::vector<RowMember> s = {
            {"row_simd_pal8", row_simd_pal8, SURFACE_PAL8, Path::Simd, true, false, 1},
            {"row_simd_rgb16", row_simd_rgb16, SURFACE_RGB655, Path::Simd, true, false, 2},
            {"row_simd_rgb16_alpha", row_simd_rgb16_alpha, SURFACE_ARGB1555, Path::Simd, true, true, 2},
            {"row_simd_rgb32", row_simd_rgb32, SURFACE_BGRX32, Path::Simd, true, false, 4},
            {"row_simd_rgb32_alpha", row_simd_rgb32_alpha, SURFACE_RGBA32, Path::Simd, true, true, 4},
            {"row_simd_yuy2", row_simd_yuy2, SURFACE_YUY2, Path::Simd, true, false, 2},
            {"row_simd_uyvy", row_simd_uyvy, SURFACE_UYVY, Path::Simd, true, false, 2},
        };
        m.insert(m.end(), s.begin(), s.end());
    }
#endif
    return m;
}

uint32_t expected_left(bool simd, uint32_t n, uint32_t x) {
    if (simd && n >= 8) return (n - ((8 - x) & 7)) & 7;
    return (n > 1 && ((x ^ n) & 1)) ? 1 : 0;
}

// The SIMD members run their groups on the SSE2 kernel alone and, where the processor has
// AVX2, two groups at a time on the wide kernel.
std::vector<bool> group_widths() {
#if HARNESS_X86
    return {false, true};
#else
    return {false};
#endif
}

void allow_wide(bool wide) {
#if HARNESS_X86
    allow_wide_groups(wide);
#else
    (void)wide;
#endif
}

TEST(RowHarness, EveryRowMemberAgainstTheModel) {
    std::mt19937 rng(1234);
    TestFrame f(256, 2, true, 99);
    for (bool wide : group_widths())
    for (const RowMember& m : members()) {
        allow_wide(wide);
        for (int trial = 0; trial < 400; ++trial) {
            uint32_t x = rng() % 24;
            uint32_t n = 1 + rng() % (trial < 100 ? 12 : 200);
            use_path(m.path);
            reset_dither_phase();
            select_converter(m.type, m.alpha);
            GuardedBuffer dest(n * 4 + 16);
            RowCursor c{};
            c.dest = dest.data();
            c.luma = f.luma.data() + x;
            c.alpha = f.alpha.data() + x;
            c.v = f.chroma1.data() + x / 2;
            c.u = f.chroma2.data() + x / 2;
            uint32_t left = m.fn(&c, n, x);
            uint32_t taken = n - left;
            ASSERT_EQ(left, expected_left(m.simd, n, x)) << m.name << " n=" << n << " x=" << x;
            uint32_t chroma = ((x & 1) + taken) / 2 + ((x + taken) & 1);
            ASSERT_EQ(c.luma, f.luma.data() + x + taken) << m.name;
            ASSERT_EQ(c.alpha, f.alpha.data() + x + (m.alpha ? taken : 0)) << m.name;
            ASSERT_EQ(c.v, f.chroma1.data() + x / 2 + chroma) << m.name << " n=" << n << " x=" << x;
            ASSERT_EQ(c.u, f.chroma2.data() + x / 2 + chroma) << m.name;
            ASSERT_EQ(c.dest, dest.data() + taken * m.bytes) << m.name;

            CopyCase one = make_case(m.type, x, 0, taken, 1);
            GuardedBuffer model_buf(dest_bytes_for(one.flags, one.pitch, 1));
            auto want = expected_copy(f, one, m.path, model_buf.body());
            for (uint32_t i = 0; i < taken * m.bytes; ++i)
                ASSERT_EQ(dest.data()[i], want[i]) << m.name << " n=" << n << " x=" << x << " byte " << i;
            for (size_t i = taken * m.bytes; i < dest.size(); ++i)
                ASSERT_EQ(dest.data()[i], 0x5A) << m.name << " wrote past its pixels";
            ASSERT_TRUE(dest.guards_intact()) << m.name;
        }
    }
    allow_wide(true);
}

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
    c.luma = f.luma.data() + 4;
    c.v = f.chroma1.data() + 2;
    c.u = f.chroma2.data() + 2;
    EXPECT_EQ(row_table_rgb16(&c, 1, 4), 0u);
    EXPECT_EQ(c.u, f.chroma2.data() + 3);
    EXPECT_EQ(c.v, f.chroma1.data() + 3);
    c.dest = out;
    c.luma = f.luma.data() + 5;
    c.v = f.chroma1.data() + 2;
    c.u = f.chroma2.data() + 2;
    EXPECT_EQ(row_table_rgb16(&c, 2, 5), 1u);  // the lone odd pixel only; the next pair waits
    CopyCase one = make_case(SURFACE_RGB565, 5, 0, 1, 1);
    GuardedBuffer model_buf(dest_bytes_for(one.flags, one.pitch, 1));
    auto want = expected_copy(f, one, Path::Table, model_buf.body());
    EXPECT_EQ(out[0], want[0]);
    EXPECT_EQ(out[1], want[1]);
}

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
            uint8_t y_out[10] = {}, v_out[6] = {}, u_out[6] = {};
            RowCursor c{};
            c.dest = y_out;
            c.luma = luma;
            c.v = cr;
            c.u = cb;
            c.plane2 = v_out;
            c.plane3 = u_out;
            c.row = row;
            EXPECT_EQ((doubled ? row_yv12_doubled : row_yv12)(&c, 5, 0), 0u);
            const uint8_t plain_y[10] = {1, 2, 3, 4, 5}, doubled_y[10] = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5};
            EXPECT_EQ(0, memcmp(y_out, doubled ? doubled_y : plain_y, 10));
            const uint8_t doubled_v[6] = {7, 7, 8, 8, 9, 9}, plain_v[6] = {7, 8, 9, 0, 0, 0};
            const uint8_t doubled_u[6] = {4, 4, 5, 5, 6, 6}, plain_u[6] = {4, 5, 6, 0, 0, 0};
            const uint8_t nothing[6] = {};
            const uint8_t* wv = row == 1 ? nothing : doubled ? doubled_v : plain_v;
            const uint8_t* wu = row == 1 ? nothing : doubled ? doubled_u : plain_u;
            std::vector<uint8_t> want_v(wv, wv + 6), want_u(wu, wu + 6);
            EXPECT_EQ(std::vector<uint8_t>(v_out, v_out + 6), want_v);
            EXPECT_EQ(std::vector<uint8_t>(u_out, u_out + 6), want_u);
            EXPECT_EQ(c.dest, y_out + (doubled ? 10 : 5));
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

std::vector<PackerPair> packers() {
    return {
#if HARNESS_X86
        {"pack_double8", pack_double8, pack_double8_simd, 1},
        {"pack_double16", pack_double16, pack_double16_simd, 2},
        {"pack_double32", pack_double32, pack_double32_simd, 4},
        {"pack_double_yuy2", pack_double_yuy2, pack_double_yuy2_simd, 2},
        {"pack_double_uyvy", pack_double_uyvy, pack_double_uyvy_simd, 2},
        {"pack_rgb24", pack_rgb24, pack_rgb24_simd, 4},
        {"pack_rgb24_doubled", pack_rgb24_doubled, pack_rgb24_doubled_simd, 4},
#endif
    };
}

TEST(PackerHarness, SimdMembersEqualPlainMembersOnEverySpanLength) {
    std::mt19937 rng(77);
    std::vector<uint8_t> staged(600);
    for (auto& b : staged) b = static_cast<uint8_t>(rng());
    for (const PackerPair& p : packers()) {
        for (size_t units = 0; units * p.unit <= 512; ++units) {
            size_t len = units * p.unit;
            size_t offset = rng() % 8;
            GuardedBuffer a(2 * len + 8), b(2 * len + 8);
            uint8_t* end_a = p.plain(nullptr, a.data(), staged.data() + offset, staged.data() + offset + len);
            uint8_t* end_b = p.simd(nullptr, b.data(), staged.data() + offset, staged.data() + offset + len);
            ASSERT_EQ(end_a - a.data(), end_b - b.data()) << p.name << " len " << len;
            ASSERT_EQ(a.body(), b.body()) << p.name << " len " << len;
            ASSERT_TRUE(b.guards_intact()) << p.name;
        }
    }
}

TEST(PackerHarness, PublishedExamples) {
    const uint8_t pair[4] = {10, 20, 30, 40};
    const uint8_t staged[8] = {1, 2, 3, 0, 4, 5, 6, 0};
    std::vector<std::pair<Packer, Packer>> yuy2 = {{pack_double_yuy2, pack_double_yuy2}};
    std::vector<Packer> rgb24 = {pack_rgb24};
#if HARNESS_X86
    yuy2.push_back({pack_double_yuy2_simd, pack_double_yuy2_simd});
    rgb24.push_back(pack_rgb24_simd);
#endif
    for (auto [pack, unused] : yuy2) {
        (void)unused;
        uint8_t out[8];
        EXPECT_EQ(pack(nullptr, out, pair, pair + 4), out + 8);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{10, 20, 10, 40, 30, 20, 30, 40}));
    }
    for (Packer pack : rgb24) {
        uint8_t out[6];
        EXPECT_EQ(pack(nullptr, out, staged, staged + 8), out + 6);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    }
    uint8_t lone[2] = {7, 9}, out[4];
    EXPECT_EQ(pack_double_uyvy(nullptr, out, lone, lone + 2), out + 4);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{7, 9, 7, 9}));
}

}  // namespace
}  // namespace kivo::test
