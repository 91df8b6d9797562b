// The copy-out's steps over a recording stand-in for the movie: refusals, region scaling,
// lateness, reader service, the changed-block choice, the lazy change map and the rectangle.
#include <gtest/gtest.h>

#include "convert/copy_out.h"
#include "convert/surface_types.h"
#include "copy_helpers.h"
#include "base/open_flags.h"

namespace kivo::test {
namespace {

// Counts the callbacks a copy makes and holds the answers it gets back. last_forced starts at -1
// so that a lateness question that was not asked differs from one asked with 0, and lock_answer
// starts at 1, a free lock.
struct Recorder {
    int stamps = 0, busy = 0, busy_sets = 0, max_busy = 0, lateness_asks = 0, last_forced = -1, cleared = 0;
    int service_tries = 0, yields = 0, installs = 0, rects = 0;
    int late_answer = 0, lock_answer = 1;
    uint32_t last_flags = 0;
    DirtyRect rect{};
};

Recorder& rec(void* m) { return *static_cast<Recorder*>(m); }

// The entries match CopyOutMovieOps by position, so a member added or moved there has to be
// mirrored here. The lambdas capture nothing; what they record goes through the void pointer,
// which must point to a Recorder.
const CopyOutMovieOps RECORDING_OPS = {
    [](void* m) { ++rec(m).stamps; },
    [](void* m, int busy) {
        rec(m).busy = busy;
        ++rec(m).busy_sets;
        // The peak is kept because busy is back at 0 once the copy returns, and the final value
        // alone would not show that it was raised.
        rec(m).max_busy = std::max(rec(m).max_busy, busy);
    },
    [](void* m, int forced) {
        ++rec(m).lateness_asks;
        rec(m).last_forced = forced;
        return rec(m).late_answer;
    },
    [](void* m) { ++rec(m).cleared; },
    [](void* m) {
        ++rec(m).service_tries;
        return rec(m).lock_answer;
    },
    [](void* m) { ++rec(m).yields; },
    [](void* m, uint32_t flags) { rec(m).last_flags = flags; },
    [](void* m) { ++rec(m).installs; },
    [](void* m, const DirtyRect& r) {
        ++rec(m).rects;
        rec(m).rect = r;
    },
};

// The movie record points at this object's own recorder and planes, and the planes point into the
// frame's vectors, so a fixture must stay where it was built. TestFrame's deleted copy constructor
// keeps it from being copied.
struct MovieFixture {
    TestFrame frame;
    FramePlanes planes{};
    Recorder r;
    std::vector<uint8_t> map;
    CopyOutMovie m{};

    explicit MovieFixture(bool alpha = false, uint32_t w = 48, uint32_t h = 32) : frame(w, h, alpha, 5) {
        planes.set_count = 2;
        planes.current_set = 1;
        planes.sets[0] = frame.set;  // the alpha plane is looked for in set 0
        planes.sets[1] = frame.set;
        // One byte per 16 x 16 block, partial blocks rounded up, plus one spare: 48 x 32 gives 3 *
        // 2 + 1 = 7.
        map.assign(((frame.luma_width + 15) / 16) * ((frame.luma_height + 15) / 16) + 1, 0);
        m.movie = &r;
        m.ops = &RECORDING_OPS;
        m.planes = &planes;
        m.display_width = m.coded_width = w;
        m.display_height = m.coded_height = h;
        // These defaults keep the side paths quiet: no reader service for a movie held in memory,
        // no buffer to install, and a whole copy at 100 percent changed.
        m.held_in_memory = 1;
        m.has_change_map_buffer = 1;
        m.changed_percent = 100;
        m.map_stride = (frame.luma_width + 15) / 16;
    }
};

int copy(MovieFixture& f, GuardedBuffer& buf, int32_t pitch, int32_t rows, uint32_t rw, uint32_t rh,
         uint32_t flags) {
    // The table path is fixed here, so expected bytes must be modelled with Path::Table. The phase
    // reset keeps dithered output independent of the tests that ran before.
    use_path(Path::Table);
    reset_dither_phase();
    uint8_t* dest = buf.data();
    return copy_frame_out(f.m, dest, pitch, rows, rw, rh, flags);
}

bool untouched(const GuardedBuffer& b) {
    auto body = b.body();
    return b.guards_intact() && std::all_of(body.begin(), body.end(), [](uint8_t v) { return v == 0x5A; });
}

TEST(CopyOut, RefusesNullDestinationAndMissingPlanesWithoutTouchingTheMovie) {
    MovieFixture f;
    GuardedBuffer buf(48 * 4 * 32);
    EXPECT_EQ(copy_frame_out(f.m, nullptr, 192, 32, 48, 32, SURFACE_BGRX32), 0);
    f.m.planes = nullptr;
    EXPECT_EQ(copy(f, buf, 192, 32, 48, 32, SURFACE_BGRX32), 0);
    EXPECT_TRUE(untouched(buf));
    EXPECT_EQ(f.r.stamps + f.r.busy_sets, 0);
}

// Both cases leave the buffer alone, but the results differ: 0 for the empty region, 1 for the
// skipped frame.
TEST(CopyOut, EmptyRegionWritesNothingAndSkippedFrameReturnsOne) {
    MovieFixture f;
    GuardedBuffer buf(48 * 4 * 32);
    EXPECT_EQ(copy(f, buf, 192, 32, 0, 32, SURFACE_BGRX32), 0);
    f.m.skip_mark = 2;
    EXPECT_EQ(copy(f, buf, 192, 32, 48, 32, SURFACE_BGRX32), 1);
    EXPECT_TRUE(untouched(buf));
    EXPECT_EQ(f.r.busy_sets, 0);
}

TEST(CopyOut, RegionIsScaledToPlanePixelsAndClampedToTheFrame) {
    PlaneRegion r = scale_region_to_planes(96, 64, 96, 64, 48, 32);  // double both
    EXPECT_EQ(r.w, 48u);
    EXPECT_EQ(r.h, 32u);
    r = scale_region_to_planes(1000, 33, 48, 32, 48, 32);
    EXPECT_EQ(r.w, 48u);
    EXPECT_EQ(r.h, 32u);
    r = scale_region_to_planes(0xFFFFFFFFu, 1, 48, 32, 48, 32);  // the 64-bit product does not wrap
    EXPECT_EQ(r.w, 48u);
    r = scale_region_to_planes(48, 32, 0, 32, 48, 32);
    EXPECT_EQ(r.w, 0u);
}

TEST(CopyOut, MergesTheMoviesModeAndGrayscaleAndMatchesTheModel) {
    MovieFixture f;
    // The caller passes just the surface type; grayscale and double height come from the movie's
    // own flags. The 64 display rows asked for scale to 32 plane rows, which double height spreads
    // over 64 destination rows again.
    f.m.flags = OPEN_GRAYSCALE | 1u << OPEN_SCALE_SHIFT;  // double height
    f.m.display_height = 64;
    CopyCase c =
        make_case(SURFACE_RGB565 | COPY_GRAYSCALE | SCALE_DOUBLE_HEIGHT << COPY_SCALE_SHIFT, 0, 0, 48, 32);
    GuardedBuffer buf(dest_bytes_for(c.flags, c.pitch, c.dest_rows));
    // Taken before the copy, so bytes the copy should leave alone, such as the 6 padding bytes of
    // a 102-byte row, are expected to keep their fill.
    auto want = expected_copy(f.frame, c, Path::Table, buf.body());
    EXPECT_EQ(copy(f, buf, c.pitch, c.dest_rows, 48, 64, SURFACE_RGB565), 0);
    EXPECT_EQ(buf.body(), want);
    EXPECT_EQ(f.r.last_flags, c.flags);
    EXPECT_EQ(f.r.stamps, 1);
    EXPECT_EQ(f.r.max_busy, 1);
    EXPECT_EQ(f.r.busy, 0);
}

TEST(CopyOut, NegativePitchWritesBottomUpFromTheLastRow) {
    MovieFixture f;
    for (uint32_t type : {SURFACE_BGRX32, SURFACE_YV12}) {
        // The buffer start is passed even for a negative pitch, and copy_frame_out has to find the
        // last row itself. For 48 BGRX pixels the pitch is -198, so the first source row belongs
        // at byte 31 * 198 = 6138.
        CopyCase c = make_case(type, 0, 0, 48, 32, true);
        GuardedBuffer buf(dest_bytes_for(c.flags, c.pitch, c.dest_rows));
        auto want = expected_copy(f.frame, c, Path::Table, buf.body());
        copy(f, buf, c.pitch, c.dest_rows, 48, 32, type);
        ASSERT_TRUE(buf.guards_intact()) << type;
        EXPECT_EQ(buf.body(), want) << type;
        // The first source row is the buffer's last row.
        EXPECT_EQ(buf.data()[-c.pitch * 31], type == SURFACE_YV12 ? f.frame.y_at(0, 0) : want[-c.pitch * 31]);
    }
}

TEST(CopyOut, AlphaTypesWithoutAnAlphaPlaneWriteZeroAlphaAndIgnoreAlphaAsLuma) {
    MovieFixture f;
    for (uint32_t type : {SURFACE_BGRA32, SURFACE_ARGB4444, SURFACE_ARGB1555}) {
        GuardedBuffer a(48 * 4 * 32), b(48 * 4 * 32);
        int bpp = dest_bytes_per_pixel(type);
        copy(f, a, 48 * bpp, 32, 48, 32, type);
        copy(f, b, 48 * bpp, 32, 48, 32, type | COPY_ALPHA_AS_LUMA);
        EXPECT_EQ(a.body(), b.body());
        uint32_t alpha_mask = type == SURFACE_BGRA32     ? 0xFF000000u
                              : type == SURFACE_ARGB4444 ? 0xF000u
                                                         : 0x8000u;
        // The pitch has no padding, so one running index reaches all 1536 pixels. v is zeroed
        // first because the 16-bit types fill just two of its four bytes.
        for (int i = 0; i < 48 * 32; ++i) {
            uint32_t v = 0;
            memcpy(&v, a.data() + i * bpp, bpp);
            ASSERT_EQ(v & alpha_mask, 0u) << type;
        }
    }
}

// The result repeats the lateness answer even when the frame is written: the forced cases return 1
// with pixels in the buffer, so 1 does not by itself mean that nothing was copied.
TEST(CopyOut, LatenessDropsTheCopyOrForcesIt) {
    struct Case {
        uint32_t copy_flags, movie_flags;
        int at_last, late;
        int want_result, want_forced;
        bool written;
    } cases[] = {
        {0, 0, 0, 0, 0, 0, true},
        {0, 0, 0, 1, 1, 0, false},               // dropped
        {COPY_NEVER_SKIP, 0, 0, 1, 1, 1, true},  // forced by the copy flags
        {0, OPEN_NEVER_SKIP, 0, 1, 1, 1, true},  // forced by the movie's flags
        {0, 0, 1, 1, 1, 1, true},                // forced on the last frame
    };
    for (const Case& k : cases) {
        MovieFixture f;
        f.m.lateness_applies = 1;
        f.m.at_last_frame = k.at_last;
        f.m.flags = k.movie_flags;
        f.r.late_answer = k.late;
        GuardedBuffer buf(48 * 4 * 32);
        EXPECT_EQ(copy(f, buf, 192, 32, 48, 32, SURFACE_BGRX32 | k.copy_flags), k.want_result);
        EXPECT_EQ(f.r.last_forced, k.want_forced);
        EXPECT_EQ(!untouched(buf), k.written);
        EXPECT_EQ(f.r.cleared, k.written ? 1 : 0);
        EXPECT_EQ(f.r.busy, 0);
    }
    MovieFixture f;  // not asked at all when the check does not apply
    GuardedBuffer buf(48 * 4 * 32);
    copy(f, buf, 192, 32, 48, 32, SURFACE_BGRX32);
    EXPECT_EQ(f.r.lateness_asks, 0);
}

// The limit is three quarters of the smaller of need and goal: for 1000 and 2000 it is 750, so 749
// buffered bytes try for the lock and 750 do not. A failed try yields, unless OPEN_NO_IO_THREAD is
// set.
TEST(CopyOut, ReaderIsServicedBelowThreeQuartersOfItsGoal) {
    struct Case {
        int held, active;
        uint32_t copy_flags, movie_flags, need, goal, buffered;
        int lock;
        int want_tries, want_yields;
    } cases[] = {
        {0, 0, 0, 0, 1000, 2000, 749, 1, 1, 0},
        {0, 0, 0, 0, 2000, 1000, 749, 1, 1, 0},  // the smaller of need and goal
        {0, 0, 0, 0, 1000, 2000, 750, 1, 0, 0},
        {0, 0, 0, 0, 1000, 2000, 0, 0, 1, 1},  // lock busy: give up the time slice
        {0, 0, 0, OPEN_NO_IO_THREAD, 1000, 2000, 0, 0, 1, 0},
        {1, 0, 0, 0, 1000, 2000, 0, 1, 0, 0},  // held in memory
        {0, 1, 0, 0, 1000, 2000, 0, 1, 0, 0},  // a service read is running
        {0, 0, COPY_NO_READ_SERVICE, 0, 1000, 2000, 0, 1, 0, 0},
    };
    for (const Case& k : cases) {
        MovieFixture f;
        f.m.held_in_memory = k.held;
        f.m.service_read_active = k.active;
        f.m.flags = k.movie_flags;
        f.m.read_ahead_need = k.need;
        f.m.buffer_goal = k.goal;
        f.m.buffered = k.buffered;
        f.r.lock_answer = k.lock;
        GuardedBuffer buf(48 * 4 * 32);
        copy(f, buf, 192, 32, 48, 32, SURFACE_BGRX32 | k.copy_flags);
        EXPECT_EQ(f.r.service_tries, k.want_tries) << k.buffered;
        EXPECT_EQ(f.r.yields, k.want_yields) << k.buffered;
    }
}

TEST(CopyOut, ChangedBlockCopyBelow75PercentAndTheLazyMap) {
    struct Case {
        uint32_t percent;
        uint32_t copy_flags;
        bool has_buffer, has_map;
        bool whole;
        int installs;
    } cases[] = {
        {74, 0, true, true, false, 0},  {75, 0, true, true, true, 0}, {10, COPY_ALL, true, true, true, 0},
        {10, 0, false, true, false, 1},  // installs the buffer, still copies changed blocks
        {10, 0, false, false, true, 1},  // no map of the frame last decoded: whole copy
    };
    for (const Case& k : cases) {
        MovieFixture f;
        f.map[0] = 1;  // only the top-left block changed
        f.m.changed_percent = k.percent;
        f.m.has_change_map_buffer = k.has_buffer;
        f.m.change_map = k.has_map ? f.map.data() : nullptr;
        GuardedBuffer buf(48 * 4 * 32);
        copy(f, buf, 192, 32, 48, 32, SURFACE_BGRX32 | k.copy_flags);
        // The frame's last pixel, at byte 31 * 192 + 188 = 6140, lies in the bottom-right block,
        // whose map byte is 0, so it should change just when the whole frame is copied.
        bool far_block_written = buf.data()[31 * 192 + 47 * 4] != 0x5A;
        // Two bytes are looked at because a converted byte may happen to equal the 0x5A fill.
        bool first_block_written = buf.data()[0] != 0x5A || buf.data()[1] != 0x5A;
        EXPECT_TRUE(first_block_written) << k.percent;
        EXPECT_EQ(far_block_written, k.whole) << k.percent;
        EXPECT_EQ(f.r.installs, k.installs) << k.percent;
    }
}

TEST(DirtyRects, OneWholeRectangleUnlessSkippedOrNotWanted) {
    MovieFixture f;
    f.m.display_width = 96;
    f.m.display_height = 64;
    EXPECT_EQ(report_dirty_rects(f.m, COPY_NO_DIRTY_RECTS), 0);
    // The mark stays at 2 from here on, so the next two calls that report a rectangle do so
    // because of a never-skip flag, first the caller's and then the movie's.
    f.m.skip_mark = 2;
    EXPECT_EQ(report_dirty_rects(f.m, 0), 0);
    EXPECT_EQ(f.r.rects, 0);
    EXPECT_EQ(report_dirty_rects(f.m, COPY_NEVER_SKIP), 1);
    f.m.flags = OPEN_NEVER_SKIP;
    EXPECT_EQ(report_dirty_rects(f.m, 0), 1);
    EXPECT_EQ(f.r.rects, 2);
    EXPECT_EQ(f.r.rect.x, 0);
    EXPECT_EQ(f.r.rect.y, 0);
    EXPECT_EQ(f.r.rect.width, 96);
    EXPECT_EQ(f.r.rect.height, 64);
    EXPECT_EQ(f.r.installs, 0);
    f.m.has_change_map_buffer = 0;
    report_dirty_rects(f.m, 0);
    EXPECT_EQ(f.r.installs, 1);
}

}  // namespace
}  // namespace kivo::test
