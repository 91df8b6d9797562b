/*
 * Computes the plane sizes of a movie, gives the planes their memory and locates the per-block
 * bytes kept beside them. frame_planes_init has to run first, because the byte counts used later
 * come from the sizes, pitches and present flags it fills. Memory then arrives by one of two
 * routes: frame_planes_plan registers the pointers and relies on a later frame_planes_clear, while
 * frame_planes_allocate takes one block and zeroes it itself.
 */
#include "video/frame_planes.h"

#include <cstring>

#include "format/container.h"
#include "base/memory.h"

namespace kivo {
namespace {

// m must not be 0; a multiple of m comes back unchanged, and round_up(50, 8) is 57 / 8 * 8 = 56.
constexpr uint32_t round_up(uint32_t x, uint32_t m) { return (x + m - 1) / m * m; }

Plane* planes_of(PlaneSet& set, int i) {
    Plane* all[4] = {&set.luma, &set.first_chroma, &set.second_chroma, &set.alpha};
    return all[i];
}

const Plane* planes_of(const PlaneSet& set, int i) {
    const Plane* all[4] = {&set.luma, &set.first_chroma, &set.second_chroma, &set.alpha};
    return all[i];
}

size_t plane_bytes(const FramePlanes& p, int i) {
    return (i == 1 || i == 2) ? frame_planes_chroma_bytes(p) : frame_planes_luma_bytes(p);
}

}  // namespace

bool frame_planes_init(FramePlanes* planes, uint32_t width, uint32_t height, uint32_t frame_count,
                       uint32_t header_flags) {
    // A refused size leaves *planes untouched; a zero width or height passes and gives planes of 0
    // bytes.
    if (width > 32767 || height > 32767) return false;
    FramePlanes p{};
    p.set_count = frame_count == 1 ? 1 : 2;
    p.luma_width = round_up(width, 8);
    p.luma_height = round_up(height, 8);
    p.chroma_width = round_up((width + 1) / 2, 8);
    p.chroma_height = round_up((height + 1) / 2, 8);
    p.current_set = 0;
    // Chroma rows may carry padding, so step them by pitch: a width of 100 gives a chroma width of
    // 56 but a pitch of 64, while luma has width and pitch 104.
    const uint32_t chroma_pitch = round_up(p.chroma_width, 16);
    const uint32_t has_alpha = (header_flags & FILE_FLAG_ALPHA) ? 1 : 0;
    for (uint32_t s = 0; s < 2; ++s) {
        p.sets[s].luma = {1, nullptr, p.luma_width};
        p.sets[s].first_chroma = {1, nullptr, chroma_pitch};
        p.sets[s].second_chroma = {1, nullptr, chroma_pitch};
        p.sets[s].alpha = {has_alpha, nullptr, has_alpha ? p.luma_width : 0};
    }
    *planes = p;
    return true;
}

size_t frame_planes_luma_bytes(const FramePlanes& p) { return size_t(p.luma_width) * p.luma_height; }

size_t frame_planes_chroma_bytes(const FramePlanes& p) {
    return size_t(p.sets[0].first_chroma.pitch) * p.chroma_height;
}

size_t frame_planes_same_bytes(const FramePlanes& p) {
    if (p.set_count != 2) return 0;
    // Alpha's share is counted even when the movie has no alpha plane, which keeps the layout the
    // same for all movies.
    return size_t(p.luma_width / 8) * (p.luma_height / 8) * 2 +
           size_t(p.chroma_width / 8) * (p.chroma_height / 8) * 2;
}

uint8_t* frame_planes_same_blocks(const FramePlanes& p, int i) {
    if (p.same_blocks == nullptr) return nullptr;
    const size_t luma = size_t(p.luma_width / 8) * (p.luma_height / 8);
    const size_t chroma = size_t(p.chroma_width / 8) * (p.chroma_height / 8);
    // How many luma-sized and chroma-sized tables precede plane i: alpha (3) starts after one luma
    // and two chroma tables.
    static constexpr int BEFORE_LUMA[4] = {0, 1, 1, 1}, BEFORE_CHROMA[4] = {0, 0, 1, 2};
    return p.same_blocks + luma * size_t(BEFORE_LUMA[i]) + chroma * size_t(BEFORE_CHROMA[i]);
}

void frame_planes_plan(FramePlanes* planes) {
    for (uint32_t s = 0; s < planes->set_count; ++s) {
        for (int i = 0; i < 4; ++i) {
            Plane* plane = planes_of(planes->sets[s], i);
            if (plane->present && plane_bytes(*planes, i) != 0)
                plan_block(&plane->pointer, plane_bytes(*planes, i));
        }
    }
    if (frame_planes_same_bytes(*planes) != 0)
        plan_block(&planes->same_blocks, frame_planes_same_bytes(*planes));
}

void frame_planes_clear(const FramePlanes* planes) {
    for (uint32_t s = 0; s < 2; ++s) {
        for (int i = 0; i < 4; ++i) {
            const Plane* plane = planes_of(planes->sets[s], i);
            // Null covers set 1 of a one-frame movie and an absent alpha plane.
            if (plane->pointer != nullptr) std::memset(plane->pointer, 0, plane_bytes(*planes, i));
        }
    }
    // Nothing known yet: the first skips copy.
    if (planes->same_blocks != nullptr) std::memset(planes->same_blocks, 0, frame_planes_same_bytes(*planes));
}

void* frame_planes_allocate(FramePlanes* planes) {
    size_t total = 0;
    for (uint32_t s = 0; s < planes->set_count; ++s) {
        for (int i = 0; i < 4; ++i) {
            // Each plane is rounded up to 32 bytes; the loop that assigns pointers must use the
            // same order and rounding, or planes would run into the same_blocks bytes at
            // same_offset.
            if (planes_of(planes->sets[s], i)->present) total += (plane_bytes(*planes, i) + 31) & ~size_t(31);
        }
    }
    const size_t same_offset = total;
    total += frame_planes_same_bytes(*planes);
    auto* block = static_cast<uint8_t*>(mem_alloc(total == 0 ? 32 : total));
    // No pointer has been changed yet when the allocation fails.
    if (block == nullptr) return nullptr;
    size_t offset = 0;
    for (uint32_t s = 0; s < planes->set_count; ++s) {
        for (int i = 0; i < 4; ++i) {
            Plane* plane = planes_of(planes->sets[s], i);
            if (!plane->present) continue;
            plane->pointer = block + offset;
            offset += (plane_bytes(*planes, i) + 31) & ~size_t(31);
        }
    }
    planes->same_blocks = frame_planes_same_bytes(*planes) != 0 ? block + same_offset : nullptr;
    std::memset(block, 0, total);
    return block;
}

// Rounds up so a partial area still gets a byte: luma width 104 gives 119 / 16 = 7.
uint32_t frame_planes_map_stride(const FramePlanes& p) { return (p.luma_width + 15) / 16; }

size_t frame_planes_map_bytes(const FramePlanes& p) {
    return size_t(frame_planes_map_stride(p)) * ((p.luma_height + 15) / 16);
}

}  // namespace kivo
