// Random and mutated frames through the frame decode entry: no sanitizer report, no read outside
// the frame's data (every buffer here has its exact size, so a stray access is caught), and the
// same planes, map and percentage twice for the same input.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "format/container.h"
#include "support/plane_builder.h"
#include "video/decode_frame.h"
#include "video/decode_plane.h"

namespace kivo {
namespace {

// Drives decode_video_frame with a fixed-seed series of 4000 inputs over five picture shapes. Each
// input is pure noise, a frame assembled from random planes, or such a frame damaged one to three
// times. It is decoded into two separate ExactPlanes, which start out identical, so any difference
// in result, plane bytes or map comes from the decoder. Shapes without the old layout are then
// decoded once more in two calls into a third set, whose planes must match the first. All choices
// draw from one generator, so adding or removing a draw changes every later frame.
struct Shape {
    uint32_t width, height, header_flags, flags;
    bool old_layout;
};

// Frame planes whose every plane is its own exactly sized buffer.
struct ExactPlanes {
    FramePlanes planes{};
    // The plane pointers aim into these buffers. Growth of the outer vector moves the inner ones
    // without relocating their bytes, but a copied ExactPlanes would still point into the
    // original.
    std::vector<std::vector<uint8_t>> storage;
    std::vector<uint8_t> map;

    explicit ExactPlanes(const Shape& s) {
        frame_planes_init(&planes, s.width, s.height, 2, s.header_flags);
        for (PlaneSet& set : planes.sets) {
            Plane* all[4] = {&set.luma, &set.first_chroma, &set.second_chroma, &set.alpha};
            for (int i = 0; i < 4; ++i) {
                if (!all[i]->present) continue;
                size_t size =
                    (i == 1 || i == 2) ? frame_planes_chroma_bytes(planes) : frame_planes_luma_bytes(planes);
                storage.emplace_back(size);
                // A pattern that is the same in every instance but differs by plane, so pixels the
                // decoder leaves alone still compare equal, and a write of constant bytes shows
                // up.
                for (size_t k = 0; k < size; ++k) storage.back()[k] = uint8_t(k * 13 + i);
                all[i]->pointer = storage.back().data();
            }
        }
        map.assign(frame_planes_map_bytes(planes), 0);
    }

    uint32_t decode(const std::vector<uint8_t>& data, uint32_t flags, uint32_t header_flags) {
        VideoScratchSizes sizes = video_scratch_sizes(planes.luma_width);
        // Empty input goes in as a null begin and a null end, not as whatever data() gives for an
        // empty vector.
        const uint8_t* begin = data.empty() ? nullptr : data.data();
        return decode_video_frame(&planes, &sizes, map.data(), frame_planes_map_stride(planes), begin,
                                  begin ? begin + data.size() : nullptr, flags, header_flags);
    }
};

// A plausible plane: random block types with the values they take, random direct bits.
std::vector<uint8_t> random_plane(std::mt19937& rng, uint32_t w, uint32_t h) {
    PlaneBuilder b;
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    for (uint32_t y = 0; y < h; y += 8) {
        // Rows are closed between block rows only, so there is no call before the first.
        if (y) b.next_row();
        for (uint32_t x = 0; x < w; x += 8) {
            const int type = pick(12);
            b.type(type);
            switch (type) {
                case 1:
                    b.subtype(pick(11));
                    for (int i = 0; i < 64; ++i) b.colour(pick(256));
                    for (int i = 0; i < 8; ++i) b.pattern(pick(256));
                    break;
                case 2:
                case 4:
                case 7:
                    // Offsets span -15 to 15 and the DC value -1023 to 1023, both signs included.
                    b.offset(pick(31) - 15, pick(31) - 15).inter_dc(pick(2047) - 1023);
                    break;
                case 3:
                    for (int i = 0; i < 8; ++i) b.run(1 + pick(16));
                    for (int i = 0; i < 40; ++i) b.colour(pick(256));
                    break;
                case 5:
                    b.intra_dc(pick(2048));
                    break;
                default:
                    for (int i = 0; i < 2; ++i) b.colour(pick(256));
                    b.pattern(pick(256));
            }
            // Zero to 39 extra words follow whatever the type, so the direct bits seldom match
            // what the blocks would consume.
            for (int i = 0, n = pick(40); i < n; ++i) b.direct().put(static_cast<uint32_t>(rng()), 32);
        }
    }
    return b.build(w).bytes();
}

std::vector<uint8_t> random_frame(std::mt19937& rng, const Shape& s) {
    const bool alpha = (s.header_flags & FILE_FLAG_ALPHA) != 0;
    // Sizes round up to whole 8-pixel blocks, chroma after halving upwards: 17x9 gives 24x16 luma,
    // and 9x5 chroma becomes 16x8.
    const uint32_t lw = (s.width + 7) & ~7u, lh = (s.height + 7) & ~7u;
    const uint32_t cw = ((s.width + 1) / 2 + 7) & ~7u, ch = ((s.height + 1) / 2 + 7) & ~7u;
    // Braced initialisers are evaluated left to right, which fixes the order in which the planes
    // draw from rng.
    FrameParts parts{alpha ? random_plane(rng, lw, lh) : std::vector<uint8_t>{}, random_plane(rng, lw, lh),
                     random_plane(rng, cw, ch), random_plane(rng, cw, ch)};
    return frame_video_data(parts, alpha, s.old_layout);
}

void mutate(std::mt19937& rng, std::vector<uint8_t>& data) {
    const int kind = int(rng() % 4);
    // Empty data can only grow; this also keeps the remainders by data.size() below from dividing
    // by zero. An earlier truncation may have left nothing.
    if (data.empty() || kind == 0) {
        for (int i = 0, n = 1 + int(rng() % 16); i < n; ++i) data.push_back(uint8_t(rng()));
    } else if (kind == 1) {
        data.resize(rng() % data.size());  // truncation
    } else if (kind == 2) {
        for (int i = 0, n = 1 + int(rng() % 8); i < n; ++i)
            data[rng() % data.size()] ^= uint8_t(1u << (rng() % 8));
    } else {
        for (int i = 0, n = 1 + int(rng() % 4); i < n; ++i) data[rng() % data.size()] = uint8_t(rng());
    }
}

TEST(VideoFuzz, RandomAndMutatedFramesDecodeSafelyAndDeterministically) {
    const Shape shapes[] = {
        {40, 24, 0, 0, false},
        {17, 9, FILE_FLAG_ALPHA, OPEN_ALPHA, false},
        {64, 48, 0, OPEN_OLD_LAYOUT, true},
        {8, 8, FILE_FLAG_ALPHA, OPEN_ALPHA | OPEN_OLD_LAYOUT, true},
        {33, 40, 0, OPEN_GRAYSCALE, false},
    };
    std::mt19937 rng(20240611);
    // The same frames every run, however fast the machine: a fault is found every time or never.
    for (int frames = 0; frames < 4000; ++frames) {
        // The 5 is the number of entries in shapes; an added shape is not reached until it is
        // raised.
        const Shape& s = shapes[frames % 5];
        std::vector<uint8_t> data;
        switch (rng() % 3) {
            case 0:
                data.resize(rng() % 600);
                for (uint8_t& b : data) b = uint8_t(rng());
                break;
            case 1:
                data = random_frame(rng, s);
                break;
            default:
                data = random_frame(rng, s);
                for (int i = 0, n = 1 + int(rng() % 3); i < n; ++i) mutate(rng, data);
        }
        const uint32_t flags = s.flags | DECODE_KEEP_CURRENT;
        ExactPlanes a(s), b(s);
        const uint32_t pa = a.decode(data, flags, s.header_flags);
        const uint32_t pb = b.decode(data, flags, s.header_flags);
        ASSERT_EQ(pa, pb) << "frame " << frames;
        ASSERT_EQ(a.storage, b.storage) << "frame " << frames;
        ASSERT_EQ(a.map, b.map) << "frame " << frames;

        // Two parts of a version "i" frame give the same planes as one call.
        if (!s.old_layout) {
            ExactPlanes split(s);
            // Both calls get the whole data and share one map. Only the planes are compared
            // afterwards, not the map or the returned percentages.
            split.decode(data, (flags & ~OPEN_ALPHA) | OPEN_GRAYSCALE, s.header_flags);
            split.decode(data, flags | DECODE_NO_LUMA, s.header_flags);
            ASSERT_EQ(split.storage, a.storage) << "frame " << frames;
        }
    }
}

}  // namespace
}  // namespace kivo
