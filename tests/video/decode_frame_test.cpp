/*
 * Checks how decode_video_frame turns one frame's data into planes: which planes a call writes and
 * into which set, when the current set changes, and what percentage and block map come back. The
 * decode tests build encoded planes, pack them into one buffer and decode it into a Movie, which
 * owns the plane memory and the map. The first frame of a movie with two sets reads set 0 and
 * writes set 1, so its result is checked there. Planes start out zero, so one that is still all
 * zero shows that the call left it alone.
 */
#include "format/container.h"
#include "video/decode_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/memory.h"
#include "support/plane_builder.h"
#include "video/decode_plane.h"

namespace kivo {
namespace {

void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) out.push_back(b);
}

std::vector<uint8_t> frame_data(const FrameParts& p, bool with_alpha, bool old_layout) {
    return frame_video_data(p, with_alpha, old_layout);
}

// The destructor frees the one block behind all the planes, so a Movie is kept as a single local
// object and not copied.
struct Movie {
    FramePlanes planes{};
    void* block = nullptr;
    std::vector<uint8_t> map;
    uint32_t header_flags;

    // Order matters: frame_planes_init works out sizes and pitches, and both the allocation and
    // the map size follow from them. EXPECT is used because a gtest ASSERT returns from its
    // function, which a constructor does not allow.
    Movie(uint32_t w, uint32_t h, uint32_t frames, bool alpha) : header_flags(alpha ? FILE_FLAG_ALPHA : 0) {
        EXPECT_TRUE(frame_planes_init(&planes, w, h, frames, header_flags));
        block = frame_planes_allocate(&planes);
        EXPECT_NE(block, nullptr);
        map.assign(frame_planes_map_bytes(planes), 0);
    }
    ~Movie() { mem_free(block); }

    // Without with_map the decoder gets a null map and stride 0. With it, marks can build up over
    // several calls, as nothing here clears the map between them.
    uint32_t decode(const std::vector<uint8_t>& data, uint32_t flags, bool with_map = false) {
        VideoScratchSizes sizes = video_scratch_sizes(planes.luma_width);
        return decode_video_frame(&planes, &sizes, with_map ? map.data() : nullptr,
                                  with_map ? frame_planes_map_stride(planes) : 0, data.data(),
                                  data.data() + data.size(), flags, header_flags);
    }

    const PlaneSet& set(uint32_t i) const { return planes.sets[i]; }
    // A plane with no memory gives an empty vector, so snapshot leaves it out; set 1 of a
    // one-frame movie is such a case.
    std::vector<uint8_t> bytes(const Plane& p, size_t size) const {
        return p.pointer ? std::vector<uint8_t>(p.pointer, p.pointer + size) : std::vector<uint8_t>();
    }
    // Every plane of set i, back to back.
    std::vector<uint8_t> snapshot(uint32_t i) const {
        std::vector<uint8_t> all;
        const PlaneSet& s = set(i);
        append(all, bytes(s.luma, frame_planes_luma_bytes(planes)));
        append(all, bytes(s.first_chroma, frame_planes_chroma_bytes(planes)));
        append(all, bytes(s.second_chroma, frame_planes_chroma_bytes(planes)));
        append(all, bytes(s.alpha, frame_planes_luma_bytes(planes)));
        return all;
    }
    // The LW x LH (or CW x CH) area of a plane of set i is all `value`.
    bool plane_is(uint32_t i, int which, uint8_t value) const {
        const PlaneSet& s = set(i);
        const Plane* p[4] = {&s.luma, &s.first_chroma, &s.second_chroma, &s.alpha};
        uint32_t w = (which == 1 || which == 2) ? planes.chroma_width : planes.luma_width;
        uint32_t h = (which == 1 || which == 2) ? planes.chroma_height : planes.luma_height;
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                // Rows are pitch bytes apart but compared over w alone, so padding is ignored: a
                // 40 x 8 movie has chroma rows of 24 pixels at a pitch of 32.
                if (p[which]->pointer[size_t(y) * p[which]->pitch + x] != value) return false;
            }
        }
        return true;
    }
};

enum { LUMA = 0, CB_OR_CR = 1, SECOND = 2, ALPHA = 3 };

TEST(FramePlanes, SizesAndPitchesFromTheCodedSize) {
    FramePlanes p;
    ASSERT_TRUE(frame_planes_init(&p, 17, 9, 5, FILE_FLAG_ALPHA));
    EXPECT_EQ(p.set_count, 2u);
    EXPECT_EQ(p.luma_width, 24u);
    EXPECT_EQ(p.luma_height, 16u);
    EXPECT_EQ(p.chroma_width, 16u);  // (17 + 1) / 2 = 9, rounded up to 16
    EXPECT_EQ(p.chroma_height, 8u);
    EXPECT_EQ(p.sets[1].first_chroma.pitch, 16u);
    EXPECT_EQ(p.sets[0].alpha.present, 1u);
    // One map byte covers 16 luma columns, so the 24 coded columns need two.
    EXPECT_EQ(frame_planes_map_stride(p), 2u);
    ASSERT_TRUE(frame_planes_init(&p, 40, 8, 1, 0));
    EXPECT_EQ(p.set_count, 1u);
    EXPECT_EQ(p.chroma_width, 24u);
    EXPECT_EQ(p.sets[0].first_chroma.pitch, 32u);  // CW rounded up to 16
    EXPECT_EQ(p.sets[0].alpha.present, 0u);
    EXPECT_FALSE(frame_planes_init(&p, 32768, 8, 2, 0));
    // Allocated planes start zero-filled, padding columns included.
    Movie m(40, 8, 1, false);
    EXPECT_EQ(m.planes.sets[1].luma.pointer, nullptr);
    std::vector<uint8_t> all = m.snapshot(0);
    EXPECT_EQ(all, std::vector<uint8_t>(all.size(), 0));
}

// The movie core's way: planes announced to the planned allocator, then cleared.
TEST(FramePlanes, PlannedPlanesAreClearedWhole) {
    FramePlanes p;
    ASSERT_TRUE(frame_planes_init(&p, 30, 20, 2, FILE_FLAG_ALPHA));
    frame_planes_plan(&p);
    // frame_planes_plan has announced the planes by now, and this call gives them their memory;
    // that is why the pointers are collected after it.
    void* block = alloc_planned(64);
    ASSERT_NE(block, nullptr);
    std::vector<std::pair<uint8_t*, size_t>> planes;
    for (const PlaneSet& set : p.sets) {
        planes.push_back({set.luma.pointer, frame_planes_luma_bytes(p)});
        planes.push_back({set.first_chroma.pointer, frame_planes_chroma_bytes(p)});
        planes.push_back({set.second_chroma.pointer, frame_planes_chroma_bytes(p)});
        planes.push_back({set.alpha.pointer, frame_planes_luma_bytes(p)});
    }
    for (auto [pointer, size] : planes) {
        ASSERT_NE(pointer, nullptr);
        // A non-zero filler over the full plane sizes, padding included, so a byte that
        // frame_planes_clear misses shows.
        std::memset(pointer, 0x5C, size);
    }
    frame_planes_clear(&p);
    for (auto [pointer, size] : planes) {
        for (size_t i = 0; i < size; ++i) ASSERT_EQ(pointer[i], 0) << i;
    }
    mem_free(block);
}

TEST(DecodeVideoFrame, TwoPartsGiveTheSamePlanesAsOneCall) {
    FrameParts parts{uniform_plane(32, 16, 0x11), uniform_plane(32, 16, 0x22), uniform_plane(16, 8, 0x33),
                     uniform_plane(16, 8, 0x44)};
    std::vector<uint8_t> data = frame_data(parts, true, false);
    // Both parts have to write set 1. Without DECODE_KEEP_CURRENT the first call would make set 1
    // current, and the second would then write its planes into set 0.
    const uint32_t base = OPEN_ALPHA | DECODE_KEEP_CURRENT;

    Movie whole(32, 16, 3, true);
    whole.decode(data, base);
    Movie split(32, 16, 3, true);
    // Grayscale leaves out chroma and dropping OPEN_ALPHA leaves out alpha, so luma is all that
    // remains. Both calls get the whole frame's data.
    split.decode(data, (base & ~OPEN_ALPHA) | OPEN_GRAYSCALE);  // luma part
    split.decode(data, base | DECODE_NO_LUMA);                  // chroma and alpha part
    EXPECT_EQ(split.planes.current_set, 0u) << "DECODE_KEEP_CURRENT leaves the flip to the caller";
    EXPECT_EQ(split.snapshot(1), whole.snapshot(1));
    EXPECT_TRUE(whole.plane_is(1, LUMA, 0x22));
    EXPECT_TRUE(whole.plane_is(1, CB_OR_CR, 0x33));
    EXPECT_TRUE(whole.plane_is(1, SECOND, 0x44));
    EXPECT_TRUE(whole.plane_is(1, ALPHA, 0x11));
    EXPECT_TRUE(whole.plane_is(0, LUMA, 0)) << "the reference set is only read";

    // The luma part alone leaves chroma and alpha alone.
    Movie luma_only(32, 16, 3, true);
    luma_only.decode(data, (base & ~OPEN_ALPHA) | OPEN_GRAYSCALE);
    EXPECT_TRUE(luma_only.plane_is(1, LUMA, 0x22));
    EXPECT_TRUE(luma_only.plane_is(1, CB_OR_CR, 0));
    EXPECT_TRUE(luma_only.plane_is(1, SECOND, 0));
    EXPECT_TRUE(luma_only.plane_is(1, ALPHA, 0));
}

TEST(DecodeVideoFrame, OldLayoutDecodesEverythingFromTheLumaPart) {
    FrameParts parts{{}, uniform_plane(32, 16, 0x22), uniform_plane(16, 8, 0x33), uniform_plane(16, 8, 0x44)};
    std::vector<uint8_t> data = frame_data(parts, false, true);
    Movie chroma_part(32, 16, 3, false);
    chroma_part.decode(data, OPEN_OLD_LAYOUT | DECODE_KEEP_CURRENT | DECODE_NO_LUMA);
    std::vector<uint8_t> untouched = chroma_part.snapshot(1);
    EXPECT_EQ(untouched, std::vector<uint8_t>(untouched.size(), 0))
        << "the chroma position is known only after the luma";

    Movie m(32, 16, 3, false);
    m.decode(data, OPEN_OLD_LAYOUT | DECODE_KEEP_CURRENT);
    // The old layout's sign-magnitude colours: 0x22 is stored as 128 + 0x22.
    EXPECT_TRUE(m.plane_is(1, LUMA, 0xA2));
    EXPECT_TRUE(m.plane_is(1, CB_OR_CR, 0xB3));
    EXPECT_TRUE(m.plane_is(1, SECOND, 0xC4));
}

TEST(DecodeVideoFrame, AlphaIsSteppedOverWhenNotRequested) {
    FrameParts parts{uniform_plane(32, 16, 0x11), uniform_plane(32, 16, 0x22), uniform_plane(16, 8, 0x33),
                     uniform_plane(16, 8, 0x44)};
    Movie m(32, 16, 3, true);
    // The data holds an alpha part but OPEN_ALPHA is not given. Luma of 0x22 rather than 0x11
    // shows that the decoder went past the alpha part to find it.
    m.decode(frame_data(parts, true, false), DECODE_KEEP_CURRENT);
    EXPECT_TRUE(m.plane_is(1, LUMA, 0x22));
    EXPECT_TRUE(m.plane_is(1, SECOND, 0x44));
    EXPECT_TRUE(m.plane_is(1, ALPHA, 0));
}

TEST(DecodeVideoFrame, GrayscaleAndOutOfRangeChromaLeaveChromaAlone) {
    FrameParts parts{{}, uniform_plane(32, 16, 0x22), uniform_plane(16, 8, 0x33), uniform_plane(16, 8, 0x44)};
    Movie gray(32, 16, 3, false);
    gray.decode(frame_data(parts, false, false), OPEN_GRAYSCALE | DECODE_KEEP_CURRENT);
    EXPECT_TRUE(gray.plane_is(1, LUMA, 0x22));
    EXPECT_TRUE(gray.plane_is(1, CB_OR_CR, 0));
    EXPECT_TRUE(gray.plane_is(1, SECOND, 0));

    for (uint32_t bad_offset : {0xFFFFFFF0u, 0x7FFFFFFFu}) {
        std::vector<uint8_t> data = frame_data(parts, false, false);
        // The first four bytes hold the chroma offset, lowest byte first: 0xFFFFFFF0 is written as
        // F0 FF FF FF. One value is negative when read as signed, the other is the largest signed
        // 32-bit number.
        for (int i = 0; i < 4; ++i) data[i] = uint8_t(bad_offset >> (8 * i));
        Movie m(32, 16, 3, false);
        m.decode(data, DECODE_KEEP_CURRENT);
        EXPECT_TRUE(m.plane_is(1, LUMA, 0x22));
        EXPECT_TRUE(m.plane_is(1, CB_OR_CR, 0));
        EXPECT_TRUE(m.plane_is(1, SECOND, 0));
    }
    // An alpha offset past the data: nothing but the alpha plane is decoded.
    FrameParts with_alpha = parts;
    with_alpha.alpha = uniform_plane(32, 16, 0x11);
    std::vector<uint8_t> data = frame_data(with_alpha, true, false);
    // With alpha the first word is the alpha offset instead. 0x40 in its top byte makes it at
    // least 0x40000000, far past the data, so luma cannot be found and the call returns 100.
    data[3] = 0x40;
    Movie m(32, 16, 3, true);
    EXPECT_EQ(m.decode(data, OPEN_ALPHA | DECODE_KEEP_CURRENT), 100u);
    EXPECT_TRUE(m.plane_is(1, ALPHA, 0x11));
    EXPECT_TRUE(m.plane_is(1, LUMA, 0));
}

TEST(DecodeVideoFrame, ChangedAreaPercentages) {
    auto half_skip_luma = [] {
        PlaneBuilder b;
        b.type(BLOCK_SKIP).type(BLOCK_SKIP).type(BLOCK_FILL).colour(1).type(BLOCK_FILL).colour(2).next_row();
        b.type(BLOCK_SKIP).type(BLOCK_SKIP).type(BLOCK_FILL).colour(3).type(BLOCK_FILL).colour(4);
        return b.build(32).bytes();
    };
    // Fills in the top left 16 x 8 only: 6 luma skips, 4 of them outside the marked area.
    auto corner_fill_luma = [] {
        PlaneBuilder b;
        b.type(BLOCK_FILL).colour(1).type(BLOCK_FILL).colour(2).type(BLOCK_SKIP).type(BLOCK_SKIP).next_row();
        b.type(BLOCK_SKIP).type(BLOCK_SKIP).type(BLOCK_SKIP).type(BLOCK_SKIP);
        return b.build(32).bytes();
    };
    struct Case {
        const char* what;
        FrameParts parts;
        bool with_map;
        uint32_t expected;
    };
    // The expected values fit 100 minus the smallest unchanged share of the three planes, counted
    // in the 8 luma blocks: corner has min(6, 8) = 6, so 25; corner with map has min(4, 4) = 4, so
    // 50; chroma fills has 0 in one chroma plane, so 100.
    const Case cases[] = {
        {"all skips",
         {{}, uniform_plane(32, 16, -1), uniform_plane(16, 8, -1), uniform_plane(16, 8, -1)},
         false,
         0},
        {"no skips",
         {{}, uniform_plane(32, 16, 5), uniform_plane(16, 8, 5), uniform_plane(16, 8, 5)},
         false,
         100},
        // Luma: 4 of 8 blocks skipped; chroma planes: 2 of 2 skipped, counted four times (8).
        {"half", {{}, half_skip_luma(), uniform_plane(16, 8, -1), uniform_plane(16, 8, -1)}, false, 50},
        // Without the map: luma 6, chroma 8: 6 of 8 unchanged. With it the skips in the marked
        // area do not count: luma 4, chroma 1 of 2 (times four).
        {"corner", {{}, corner_fill_luma(), uniform_plane(16, 8, -1), uniform_plane(16, 8, -1)}, false, 25},
        {"corner, map",
         {{}, corner_fill_luma(), uniform_plane(16, 8, -1), uniform_plane(16, 8, -1)},
         true,
         50},
        {"chroma fills",
         {{}, uniform_plane(32, 16, -1), uniform_plane(16, 8, 9), uniform_plane(16, 8, -1)},
         false,
         100},
    };
    for (const Case& c : cases) {
        // A fresh movie per case, so no marks or pixels carry over; marks left in the map would
        // lower the next skip counts.
        Movie m(32, 16, 3, false);
        EXPECT_EQ(m.decode(frame_data(c.parts, false, false), DECODE_KEEP_CURRENT, c.with_map), c.expected)
            << c.what;
    }
    // Nothing decoded at all: 100.
    Movie m(32, 16, 3, false);
    std::vector<uint8_t> empty;
    EXPECT_EQ(m.decode(empty, DECODE_KEEP_CURRENT), 100u);
    // Null planes give 0, unlike the empty frame above, which gives 100.
    EXPECT_EQ(decode_video_frame(nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0), 0u);
}

TEST(DecodeVideoFrame, FlipsWithoutKeepCurrentAndOneFrameMoviesDecodeInPlace) {
    FrameParts first{{}, uniform_plane(32, 16, 0x22), uniform_plane(16, 8, 0x33), uniform_plane(16, 8, 0x44)};
    FrameParts skips{{}, uniform_plane(32, 16, -1), uniform_plane(16, 8, -1), uniform_plane(16, 8, -1)};
    Movie m(32, 16, 3, false);
    m.decode(frame_data(first, false, false), 0);
    EXPECT_EQ(m.planes.current_set, 1u);
    // This frame reads set 1 and writes set 0, which held zeros until now, so 0x22 there can come
    // from the copy alone.
    m.decode(frame_data(skips, false, false), 0);
    EXPECT_EQ(m.planes.current_set, 0u);
    EXPECT_TRUE(m.plane_is(0, LUMA, 0x22)) << "skips copy the previous frame from the current set";
    EXPECT_TRUE(m.plane_is(0, SECOND, 0x44));

    // One frame means one plane set, serving as reference and target at once, so the index stays 0
    // and a skip leaves the pixels as they are.
    Movie one(32, 16, 1, false);
    one.decode(frame_data(first, false, false), 0);
    EXPECT_EQ(one.planes.current_set, 0u);
    EXPECT_TRUE(one.plane_is(0, LUMA, 0x22));
    one.decode(frame_data(skips, false, false), 0);
    EXPECT_EQ(one.planes.current_set, 0u);
    EXPECT_TRUE(one.plane_is(0, LUMA, 0x22));
}

TEST(DecodeVideoFrame, MarksTheChangedBlockMap) {
    PlaneBuilder luma;
    luma.type(BLOCK_SKIP).type(BLOCK_SKIP).type(BLOCK_SKIP).type(BLOCK_SKIP).next_row();
    // The fill lies at x = 24, y = 8, which is map byte 24 / 16 = 1 in map row 8 / 16 = 0.
    luma.type(BLOCK_SKIP).type(BLOCK_SKIP).type(BLOCK_SKIP).type(BLOCK_FILL).colour(7);
    PlaneBuilder chroma;
    // The chroma fill spans 8 chroma columns, 16 in luma terms, and so marks byte 0. The two map
    // bytes are thus marked by different planes, and the skips mark neither.
    chroma.type(BLOCK_FILL).colour(1).type(BLOCK_SKIP);
    FrameParts parts{{}, luma.build(32).bytes(), chroma.build(16).bytes(), uniform_plane(16, 8, -1)};
    Movie m(32, 16, 3, false);
    m.decode(frame_data(parts, false, false), DECODE_KEEP_CURRENT, true);
    EXPECT_EQ(m.map, (std::vector<uint8_t>{1, 1}));
}

}  // namespace
}  // namespace kivo
