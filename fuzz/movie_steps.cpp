#include "fuzz/movie_steps.h"

#include <memory>
#include <vector>

#include "convert/converter_select.h"
#include "engine/copy_frame.h"
#include "convert/surface_types.h"
#include "format/container.h"
#include "engine/movie.h"
#include "base/open_flags.h"
#include "engine/decode_workers.h"
#include "tools/decode_options.h"
#include "tools/decode_wav.h"
#include "base/cpu.h"

namespace kivo::fuzz {
namespace {

// Sound tracks dumped per input; the rest of a large table only repeats the same code.
constexpr uint32_t MAX_DUMPED_TRACKS = 4;
// Copies of each frame, each into its own surface type.
constexpr uint32_t COPIES_PER_FRAME = 3;

constexpr uint32_t UNSET = 0xFFFFFFFF;

// The copy-out into one surface type, into a buffer laid out as `kivo decode --raw` lays it out.
void copy_out(Movie* movie, uint32_t surface_type, uint32_t extra_flags, std::vector<uint8_t>& buffer) {
    const uint32_t width = movie->width, height = movie->height;
    const int32_t pitch = tools::raw_frame_pitch(surface_type, width);
    const size_t bytes = tools::raw_frame_bytes(surface_type, width, height);
    buffer.assign(bytes + 2 * static_cast<size_t>(pitch) + 64, 0);
    copy_frame_to_buffer(movie, buffer.data(), pitch, static_cast<int32_t>(height), width, height,
                         surface_type | extra_flags);
}

struct OpenMovie {
    Movie* movie = nullptr;
    ~OpenMovie() { movie_close(movie); }
};

}  // namespace

MovieOptions movie_options(const uint8_t* b) {
    MovieOptions o{};
    o.surface_seed = b[0];
    o.copy_flags = ((b[1] & 1) ? COPY_GRAYSCALE : 0) | ((b[1] & 2) ? COPY_SWAP_CHROMA : 0) |
                   ((b[1] & 4) ? COPY_ALPHA_AS_LUMA : 0);
    o.table_converters = (b[1] & 8) != 0;
    o.preload = (b[1] & 16) != 0;
    o.read_buffer = (b[1] & 32) ? uint32_t{4096} << (b[3] & 7) : 0;
    o.scale = b[2] & 7;
    o.borrowed_handle = (b[1] & 64) != 0;
    o.file_offset = (b[2] >> 3) * 7u;
    return o;
}

bool picture_within_bounds(const uint8_t* image, size_t size) {
    if (size < HEADER_SIZE) return true;  // refused by the open before any picture exists
    const uint32_t width = load_le32(image + 20), height = load_le32(image + 24);
    return width <= MAX_FUZZ_SIDE && height <= MAX_FUZZ_SIDE && uint64_t{width} * height <= MAX_FUZZ_PIXELS;
}

void step_movie(const uint8_t* image, size_t size, const MovieSource& source, uint32_t source_flags,
                const MovieOptions& options) {
    // Set on every input, so that nothing of the input before carries over.
    set_cpu_mask(options.table_converters ? 0 : CPU_ALL);
    set_read_buffer_size_override(options.read_buffer != 0 ? options.read_buffer : UNSET);

    MovieContainer container{};
    const bool described = container_from_memory(&container, image, size) != 0;
    std::unique_ptr<MovieContainer, void (*)(MovieContainer*)> release(described ? &container : nullptr,
                                                                       container_release);

    uint32_t open_flags = OPEN_NO_IO_THREAD | OPEN_ALPHA | (options.scale << OPEN_SCALE_SHIFT) | source_flags;
    if (!(source_flags & OPEN_FROM_MEMORY)) {
        if (options.preload) open_flags |= OPEN_PRELOAD;
        if (options.read_buffer != 0) open_flags |= OPEN_READ_BUFFER_SIZE;
    }
    OpenMovie open;
    open.movie = movie_open(source, open_flags);
    set_read_buffer_size_override(UNSET);
    Movie* movie = open.movie;
    if (movie == nullptr) return;

    std::vector<std::unique_ptr<tools::WavTrackDump>> dumps;
    if (described) {
        for (uint32_t t = 0; t < container.header.track_count && t < MAX_DUMPED_TRACKS; ++t) {
            auto dump = std::make_unique<tools::WavTrackDump>();
            // "-" keeps the samples in memory; the dump is never finished, so nothing is written.
            if (dump->open(container, t, "-")) dumps.push_back(std::move(dump));
        }
    }

    std::vector<uint8_t> buffer;
    const uint32_t end = movie->frame_count < MAX_FUZZ_FRAMES ? movie->frame_count : MAX_FUZZ_FRAMES;
    for (uint32_t n = 1; n <= end; ++n) {
        if (n > 1) movie_next_frame(movie);
        if (!decode_start(movie) || !decode_finish(movie) || movie->last_decoded_frame != n) break;
        for (uint32_t k = 0; k < COPIES_PER_FRAME; ++k) {
            const uint32_t type = (options.surface_seed + n * COPIES_PER_FRAME + k) % SURFACE_TYPE_COUNT;
            // The first copy takes the changed blocks only, as playback does between key frames.
            copy_out(movie, type, options.copy_flags | (k == 0 ? 0 : COPY_ALL), buffer);
            if (k == 0) get_dirty_rects(movie, type | options.copy_flags);
        }
        for (auto& dump : dumps) {
            if (!dump->add_frame(movie->frame_data, movie->frame_size)) break;
        }
    }
}

}  // namespace kivo::fuzz
