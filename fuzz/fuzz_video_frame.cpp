// Entry point: the video frame decode on its own, for a picture size and decode flags of the
// input's choosing. Input: width and height (16-bit little-endian each), the decode flags byte,
// the options byte, then the frame's video data, decoded twice: as the first frame, then as the
// next one over it (so motion reads a reference that holds decoded pixels).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/container.h"
#include "base/memory.h"
#include "base/open_flags.h"
#include "video/decode_frame.h"
#include "video/frame_planes.h"
#include "video/value_streams.h"

namespace {

constexpr size_t HEAD_BYTES = 6;
constexpr uint32_t MAX_WIDTH = 384, MAX_HEIGHT = 288;

uint32_t decode_flags(uint8_t b) {
    return ((b & 1) ? kivo::OPEN_OLD_LAYOUT : 0) | ((b & 2) ? kivo::OPEN_GRAYSCALE : 0) |
           ((b & 4) ? kivo::OPEN_ALPHA : 0) | ((b & 8) ? kivo::DECODE_KEEP_CURRENT : 0) |
           ((b & 16) ? kivo::DECODE_NO_LUMA : 0) | ((b & 32) ? kivo::OPEN_SWAP_CHROMA : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kivo;
    if (size < HEAD_BYTES) return 0;
    const uint32_t width = 1 + (uint32_t{data[0]} | uint32_t{data[1]} << 8) % MAX_WIDTH;
    const uint32_t height = 1 + (uint32_t{data[2]} | uint32_t{data[3]} << 8) % MAX_HEIGHT;
    const uint32_t flags = decode_flags(data[4]);
    const uint8_t options = data[5];
    const uint32_t header_flags = (options & 1) ? FILE_FLAG_ALPHA : 0;
    const uint32_t frame_count = (options & 2) ? 1 : 2;  // one plane set, or two
    const bool with_map = (options & 4) != 0;
    const bool movie_scratch = (options & 8) != 0;

    FramePlanes planes{};
    if (!frame_planes_init(&planes, width, height, frame_count, header_flags)) return 0;
    void* block = frame_planes_allocate(&planes);
    if (block == nullptr) return 0;
    std::vector<uint8_t> map(with_map ? frame_planes_map_bytes(planes) : 0);
    // The movie core sizes its scratch from the display width, which scaling may double.
    const VideoScratchSizes sizes = video_scratch_sizes(width * ((options & 16) ? 2 : 1));

    // The data in a block of its own size, so that a read past its end is caught.
    const std::vector<uint8_t> video(data + HEAD_BYTES, data + size);
    for (int pass = 0; pass < 2; ++pass) {
        decode_video_frame(&planes, movie_scratch ? &sizes : nullptr, with_map ? map.data() : nullptr,
                           with_map ? frame_planes_map_stride(planes) : 0, video.data(),
                           video.data() + video.size(), flags, header_flags);
        // The caller of a KEEP_CURRENT decode makes the new set current, as the movie core does.
        if ((flags & DECODE_KEEP_CURRENT) && planes.set_count == 2) planes.current_set ^= 1;
    }
    mem_free(block);
    return 0;
}
