// Whole-frame copies of every surface type in every scaling mode on both paths, against the
// reference model, with guard bytes around the destination.
#include <gtest/gtest.h>

#include "convert/surface_types.h"
#include "copy_helpers.h"

namespace kivo::test {
namespace {

// extra_flags is ORed onto the type and mode bits of a case, while alpha_frame goes to the
// TestFrame constructor. One frame therefore serves all the cases of a variant.
struct Variant {
    const char* name;
    uint32_t extra_flags;
    bool alpha_frame;
};

// An alpha frame is copied both without a flag and with COPY_ALPHA_AS_LUMA, so the effect of the
// plane alone is told apart from the effect of the flag.
const Variant VARIANTS[] = {
    {"plain", 0, false}, {"grayscale", COPY_GRAYSCALE, false},        {"swap", COPY_SWAP_CHROMA, false},
    {"alpha", 0, true},  {"alpha_as_luma", COPY_ALPHA_AS_LUMA, true},
};

// The expected bytes are worked out from the buffer's body before the copy runs, so the model
// starts from the same initial contents as the copy. Swapping the two calls would hand the model
// the finished output. A failed ASSERT leaves only this function, so the caller's loops go on to
// the next case.
void expect_matches_model(const TestFrame& f, const CopyCase& c, Path p, const char* what) {
    GuardedBuffer buf(dest_bytes_for(c.flags, c.pitch, c.dest_rows));
    auto want = expected_copy(f, c, p, buf.body());
    run_all_rows(f, c, p, buf);
    ASSERT_TRUE(buf.guards_intact()) << what;
    auto got = buf.body();
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << what << " at byte " << i << " of " << got.size();
}

// Table is the path that is always tried; Simd joins it only where the processor offers it, so the
// same loops run on either kind of machine.
std::vector<Path> paths() {
    std::vector<Path> p{Path::Table};
    if (simd_available()) p.push_back(Path::Simd);
    return p;
}

TEST(WholeCopy, EveryTypeModeAndVariantMatchesModel) {
    for (const Variant& v : VARIANTS) {
        TestFrame f(45, 29, v.alpha_frame, 7);
        for (uint32_t type = 0; type < 16; ++type) {
            for (uint32_t mode = 0; mode < 8; ++mode) {
                // The scaling modes 3, 4 and 5 start packed 4:2:2 types at column 2, an even
                // column, where other cases start at 3. Both fit: 3 + 37 = 40 of the frame's 45
                // columns.
                bool doubling = mode == 3 || mode == 4 || mode == 5;
                // A doubling packer sees a 4:2:2 span from its start: runs begin on a pair.
                uint32_t x = (doubling && (type == SURFACE_YUY2 || type == SURFACE_UYVY)) ? 2 : 3;
                // The shift binds tighter than the OR, so only the mode moves up: type 4 in mode 3
                // gives 4 | (3 << COPY_SCALE_SHIFT), plus the variant's flags.
                uint32_t flags = type | v.extra_flags | mode << COPY_SCALE_SHIFT;
                for (bool negative : {false, true}) {
                    for (Path p : paths()) {
                        CopyCase c = make_case(flags, x, 1, 37, 22, negative);
                        std::string what = std::string(v.name) + " type " + std::to_string(type) + " mode " +
                                           std::to_string(mode) + (negative ? " bottom-up" : "") +
                                           (p == Path::Simd ? " simd" : " table");
                        expect_matches_model(f, c, p, what.c_str());
                    }
                }
            }
        }
    }
}

TEST(WholeCopy, NarrowSimdGroupsAloneMatchTheModel) {
    TestFrame f(69, 9, true, 8);
    if (!simd_available()) GTEST_SKIP() << "no SIMD path on this processor";
    // The mask is state shared by the whole process, reached through the returned reference. The
    // skip above comes before this change, so a skipped test leaves the mask alone.
    simd_path_mask() = CPU_ALL & ~CPU_AVX2;
    for (uint32_t type = 0; type < 15; ++type)
        for (uint32_t mode : {0u, 3u})
            expect_matches_model(f, make_case(type | mode << COPY_SCALE_SHIFT, 0, 1, 69, 8), Path::Simd,
                                 "narrow");
    // Later tests need the full mask back. This line is reached even after a mismatch, because the
    // helper's ASSERT returns from the helper and not from this test.
    simd_path_mask() = CPU_ALL;
}

// Starts 0 to 8 take in every offset within a group of eight and the first column of the next. The
// widths lie below, at and above 8, and the furthest column needed, 8 + 31 = 39, fits the 40-wide
// frame.
TEST(WholeCopy, OddWidthsAndStartsFromEveryColumnPhase) {
    TestFrame f(40, 6, false, 11);
    for (uint32_t type :
         {SURFACE_PAL8, SURFACE_BGR24, SURFACE_BGRX32, SURFACE_RGB565, SURFACE_YUY2, SURFACE_UYVY})
        for (uint32_t x = 0; x < 9; ++x)
            for (uint32_t w : {1u, 2u, 7u, 8u, 9u, 15u, 31u})
                for (Path p : paths()) expect_matches_model(f, make_case(type, x, 0, w, 4), p, "odd start");
}

// A width of 600 passes 256 twice and leaves 88, so a row needs two full chunks and a shorter last
// one.
TEST(WholeCopy, GrayscaleRowsWiderThan256PixelsAreChunked) {
    TestFrame f(608, 4, false, 3);
    for (uint32_t type = 0; type < 16; ++type)
        for (uint32_t mode : {0u, 1u, 3u})
            for (Path p : paths())
                expect_matches_model(
                    f, make_case(type | COPY_GRAYSCALE | mode << COPY_SCALE_SHIFT, 0, 0, 600, 4), p,
                    ("gray wide type " + std::to_string(type)).c_str());
}

TEST(WholeCopy, Mode7EqualsMode0AndInterlacedModesLeaveRowsBetween) {
    TestFrame f(32, 8, false, 5);
    for (Path p : paths()) {
        CopyCase zero = make_case(SURFACE_RGB565, 0, 0, 32, 8);
        CopyCase seven = make_case(SURFACE_RGB565 | 7u << COPY_SCALE_SHIFT, 0, 0, 32, 8);
        GuardedBuffer a(dest_bytes_for(zero.flags, zero.pitch, zero.dest_rows));
        GuardedBuffer b(dest_bytes_for(seven.flags, seven.pitch, seven.dest_rows));
        run_all_rows(f, zero, p, a);
        run_all_rows(f, seven, p, b);
        EXPECT_EQ(a.body(), b.body());

        for (uint32_t mode : {2u, 5u, 6u}) {
            CopyCase c = make_case(SURFACE_BGRX32 | mode << COPY_SCALE_SHIFT, 0, 0, 32, 8);
            // The fill value 0x77 marks untouched bytes. The check below covers the odd rows over
            // their whole pitch, so a stray write beyond the picture's width would show too.
            GuardedBuffer buf(dest_bytes_for(c.flags, c.pitch, c.dest_rows), 0x77);
            run_all_rows(f, c, p, buf);
            for (int32_t row = 1; row < c.dest_rows; row += 2)
                for (int32_t i = 0; i < c.pitch; ++i)
                    ASSERT_EQ(buf.data()[row * c.pitch + i], 0x77) << "mode " << mode << " row " << row;
        }
    }
}

TEST(WholeCopy, DoubleHeightGivesTheSamePixelsInBothRowsStagedOrNot) {
    TestFrame f(24, 4, false, 9);
    for (uint32_t type : {SURFACE_BGR24, SURFACE_RGB565})
        for (Path p : paths()) {
            // Each even row is compared with the one below it, which relies on dest_rows being
            // even. Only 24 pixels' worth of bytes count, not the rest of the pitch.
            CopyCase c = make_case(type | SCALE_DOUBLE_HEIGHT << COPY_SCALE_SHIFT, 0, 0, 24, 4);
            GuardedBuffer buf(dest_bytes_for(c.flags, c.pitch, c.dest_rows));
            run_all_rows(f, c, p, buf);
            const uint8_t* d = buf.data();
            for (int32_t row = 0; row < c.dest_rows; row += 2)
                EXPECT_EQ(
                    0, memcmp(d + row * c.pitch, d + (row + 1) * c.pitch, 24 * dest_bytes_per_pixel(type)));
        }
}

}  // namespace
}  // namespace kivo::test
