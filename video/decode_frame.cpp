/*
 * Splits one frame's data into plane streams and hands them to decode_plane in a fixed order:
 * alpha if the header has it, luma, then the two chroma planes. Word offsets in the data, or the
 * end of the stream before, tell where the next one starts. The planes are decoded one after
 * another because they share one PlaneScratch, whose buffers come from a thread-local arena. The
 * smallest skip count among the decoded planes becomes the returned percentage.
 */
#include "video/decode_frame.h"

#include <algorithm>

#include "format/container.h"
#include "base/memory.h"
#include "video/decode_plane.h"
#include "base/cpu.h"
#include "video/video_kernels.h"

namespace kivo {
namespace {

// The value-stream buffers of one decoding thread, kept between frames so that decoding
// allocates nothing per frame; grown when a wider movie needs more.
class ScratchArena {
  public:
    ~ScratchArena() { mem_free(block_); }

    // Growing frees the old block before allocating, so its contents are lost and pointers from an
    // earlier call go stale. After a failed allocation the capacity is 0, which makes the next
    // call try again.
    uint8_t* reserve(size_t size) {
        if (size > capacity_) {
            mem_free(block_);
            block_ = static_cast<uint8_t*>(mem_alloc(size));
            capacity_ = block_ ? size : 0;
        }
        return block_;
    }

  private:
    uint8_t* block_ = nullptr;
    size_t capacity_ = 0;
};

// Buffers at least as large as the movie's sizes and as a plane of the given width needs.
bool prepare_scratch(PlaneScratch* scratch, const VideoScratchSizes* given, uint32_t widest_plane) {
    // The width's own needs are the lower bound, so sizes given by the caller can enlarge a buffer
    // but not shrink it below what the plane takes.
    const VideoScratchSizes needed = video_scratch_sizes(widest_plane);
    size_t total = 0;
    for (int k = 0; k < VALUE_STREAM_COUNT; ++k) {
        uint32_t size = needed.size[k];
        if (given != nullptr) size = std::max(size, given->size[k]);
        // Rounded up to a multiple of 16, for example 100 to 112, so that the buffers cut from one
        // block keep 16-byte spacing.
        scratch->sizes[k] = (size + 15) & ~15u;
        total += scratch->sizes[k];
    }
    // One arena per thread: the buffers stay valid only until the same thread prepares its next
    // frame.
    thread_local ScratchArena arena;
    uint8_t* block = arena.reserve(total);
    if (block == nullptr) return false;
    for (int k = 0; k < VALUE_STREAM_COUNT; ++k) {
        scratch->buffers[k] = block;
        block += scratch->sizes[k];
    }
    return true;
}

}  // namespace

uint32_t decode_video_frame(FramePlanes* planes, const VideoScratchSizes* scratch_sizes, uint8_t* map,
                            uint32_t map_stride, const uint8_t* data, const uint8_t* data_end, uint32_t flags,
                            uint32_t header_flags) {
    return decode_video_frame_observed(planes, scratch_sizes, map, map_stride, data, data_end, flags,
                                       header_flags, nullptr);
}

uint32_t decode_video_frame_observed(FramePlanes* planes, const VideoScratchSizes* scratch_sizes,
                                     uint8_t* map, uint32_t map_stride, const uint8_t* data,
                                     const uint8_t* data_end, uint32_t flags, uint32_t header_flags,
                                     const FrameObservers* observers) {
    if (planes == nullptr) return 0;
    const size_t data_size = (data != nullptr && data_end > data) ? size_t(data_end - data) : 0;
    // The decoder may load the word that starts at the end of the data, but no word after it.
    const size_t limit = data_size + 4;

    uint8_t private_map = 0;
    uint32_t luma_mark_step = 1;
    uint32_t chroma_mark_step = 2;
    // Without a map, the zero steps and stride send every mark to this one byte, so the decoder
    // needs no separate path. The zero stride also tells it to count skips without looking at
    // marks.
    if (map == nullptr) {
        map = &private_map;
        map_stride = 0;
        luma_mark_step = chroma_mark_step = 0;
    }

    const uint32_t current = planes->current_set & 1;
    const uint32_t other = current ^ 1;
    uint32_t destination = current;
    // With a second set the frame is built there from the current one. Without it, source and
    // destination are the same set and blocks change in place.
    if (planes->sets[other].luma.pointer != nullptr) {
        destination = other;
        // The switch comes before decoding; dest and ref below are picked by the local indices and
        // so are not affected by it.
        if ((flags & DECODE_KEEP_CURRENT) == 0) planes->current_set = other;
    }
    const PlaneSet& dest = planes->sets[destination];
    const PlaneSet& ref = planes->sets[current];

    video_kernels();  // chosen before the first plane, from the processor features

    const uint32_t lw = planes->luma_width, lh = planes->luma_height;
    const uint32_t cw = planes->chroma_width, ch = planes->chroma_height;
    PlaneScratch scratch;
    const bool have_scratch = prepare_scratch(&scratch, scratch_sizes, std::max(lw, cw));

    // The plane's kind is found by comparing addresses with the members of dest, so callers must
    // pass those members themselves and not copies.
    auto decode = [&](const Plane& to, const Plane& from, uint32_t width, uint32_t height, uint32_t mark_step,
                      size_t start, uint32_t* skips) {
        const BlockObserver* observer = nullptr;
        if (observers != nullptr) {
            observer = &to == &dest.alpha  ? observers->alpha
                       : &to == &dest.luma ? observers->luma
                                           : observers->chroma;
        }
        const int index = &to == &dest.luma            ? 0
                          : &to == &dest.first_chroma  ? 1
                          : &to == &dest.second_chroma ? 2
                                                       : 3;
        // The equal-block bytes describe two distinct planes, so decoding in place goes without
        // them.
        uint8_t* same = to.pointer != from.pointer ? frame_planes_same_blocks(*planes, index) : nullptr;
        PlaneDecodeContext context{to.pointer, from.pointer, width, height,   from.pitch,
                                   data,       data_size,    limit, map,      map_stride,
                                   mark_step,  &scratch,     flags, observer, same};
        return decode_plane(context, start, skips);
    };
    auto usable = [](const Plane& a, const Plane& b) { return a.pointer != nullptr && b.pointer != nullptr; };

    uint32_t smallest = 0xFFFFFFFFu;
    if (have_scratch) {
        uint64_t luma_item = 0;
        bool go_on = true;
        // With alpha, word 0 holds the distance to the luma item and the alpha stream starts at
        // byte 4. Luma is found through that word even when alpha itself is not decoded.
        if (header_flags & FILE_FLAG_ALPHA) {
            if ((flags & OPEN_ALPHA) && usable(dest.alpha, ref.alpha)) {
                uint32_t skips;
                decode(dest.alpha, ref.alpha, lw, lh, luma_mark_step, 4, &skips);
                smallest = skips;
            }
            // Offsets are unsigned distances forward from their own field.
            luma_item = read_word_at(data, data_size, 0);
        }
        if (luma_item >= limit) go_on = false;

        if (go_on) {
            const bool old_layout = (flags & OPEN_OLD_LAYOUT) != 0;
            size_t luma_start = size_t(luma_item);
            uint64_t chroma = UINT64_MAX;  // unknown
            if (!old_layout) {
                // A luma item at 100 whose first word is 50 puts chroma at 150 and the luma stream
                // at 104. The sum is kept in 64 bits so that a large offset fails the limit test
                // instead of wrapping round.
                chroma = luma_item + read_word_at(data, data_size, size_t(luma_item));
                luma_start += 4;
            }
            if ((flags & DECODE_NO_LUMA) == 0 && usable(dest.luma, ref.luma)) {
                uint32_t skips;
                size_t end = decode(dest.luma, ref.luma, lw, lh, luma_mark_step, luma_start, &skips);
                smallest = std::min(smallest, skips);
                // The old layout stores no chroma offset; it is known only once luma has been
                // decoded. If luma is left out, chroma stays at the maximum and fails the limit
                // test below.
                if (old_layout) chroma = end;
            }
            if ((flags & OPEN_GRAYSCALE) == 0 && chroma < limit &&
                usable(dest.first_chroma, ref.first_chroma) &&
                usable(dest.second_chroma, ref.second_chroma)) {
                uint32_t skips;
                size_t end = decode(dest.first_chroma, ref.first_chroma, cw, ch, chroma_mark_step,
                                    size_t(chroma), &skips);
                // A chroma block stands for four luma blocks, so 10 chroma skips weigh as 40 when
                // compared with the luma count.
                smallest = std::min(smallest, 4 * skips);
                // The second chroma stream has no offset of its own and begins where the first one
                // ended.
                if (end < limit) {
                    decode(dest.second_chroma, ref.second_chroma, cw, ch, chroma_mark_step, end, &skips);
                    smallest = std::min(smallest, 4 * skips);
                }
            }
        }
    }

    // Counted in luma blocks: 640 x 480 gives 4800, and with a smallest skip count of 3600 the
    // result is 1200 * 100 / 4800 = 25. A frame with no whole block returns early to avoid
    // dividing by zero.
    const uint32_t blocks = (lw * lh) / 64;
    if (blocks == 0) return 100;
    return ((blocks - smallest) * 100u) / blocks;
}

}  // namespace kivo
