// Entry point: a movie opened from its image in memory, stepped frame by frame with the copy-out
// and the sound dump. Input: the option bytes of movie_steps.h, then the movie.
#include <cstddef>
#include <cstdint>

#include "base/open_flags.h"
#include "fuzz/movie_steps.h"
#include "engine/decode_workers.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // One worker for the whole run, as `kivo decode` has; it holds nothing between frames.
    kivo::start_decode_workers(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kivo::fuzz;
    if (size < MOVIE_OPTION_BYTES) return 0;
    const uint8_t* image = data + MOVIE_OPTION_BYTES;
    const size_t image_size = size - MOVIE_OPTION_BYTES;
    if (!picture_within_bounds(image, image_size)) return -1;
    // An image size of 0 stands for "trust the header": an empty image cannot be given.
    if (image_size == 0) return 0;
    kivo::MovieSource source;
    source.image = image;
    source.image_size = image_size;
    step_movie(image, image_size, source, kivo::OPEN_FROM_MEMORY, movie_options(data));
    return 0;
}
