#pragma once
// What the two movie entry points share: the options word in front of the movie image, and the
// frame loop of `kivo decode` with the copy-out and the sound dump.
#include <cstddef>
#include <cstdint>

#include "engine/movie.h"

namespace kivo::fuzz {

// Bytes in front of the movie image that choose how it is opened and copied out.
constexpr size_t MOVIE_OPTION_BYTES = 4;

// Most frames one input may step: a claimed frame count does the rest of the work of a real
// movie's without telling more about the code.
constexpr uint32_t MAX_FUZZ_FRAMES = 48;
// Largest picture one input may open (both sides are also bounded), so that the planes and the
// copy-out buffers of one input stay small and quick.
constexpr uint64_t MAX_FUZZ_PIXELS = 320 * 240;
constexpr uint32_t MAX_FUZZ_SIDE = 1024;

struct MovieOptions {
    uint32_t surface_seed;  // surface types of the copies: from this one on
    uint32_t copy_flags;    // extra copy flags (grey, chroma swap, alpha as luma)
    uint32_t scale;         // scaling mode 0 to 7
    bool table_converters;  // the table converters instead of the SIMD ones
    bool preload;           // the file reader's whole-movie preload
    uint32_t read_buffer;   // 0, or a read-ahead ring size for the next open
    bool borrowed_handle;   // the file opened by the caller's handle, the movie at an offset in it
    uint32_t file_offset;   // where the movie starts in the file when borrowed_handle
};

MovieOptions movie_options(const uint8_t* option_bytes);

// False when the image claims a picture beyond the bounds above (nothing is opened then).
bool picture_within_bounds(const uint8_t* image, size_t size);

// Opens the movie from `source` (with `source_flags`: OPEN_FROM_MEMORY or OPEN_FILE_HANDLE, or 0
// for a file name), whose movie is `image`, steps every frame as `kivo decode` does, copies each
// out in several surface types and dumps each sound track. Everything it opened is closed again
// before it returns.
void step_movie(const uint8_t* image, size_t size, const MovieSource& source, uint32_t source_flags,
                const MovieOptions& options);

}  // namespace kivo::fuzz
