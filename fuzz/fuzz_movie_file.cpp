// Entry point: the same movie stepping as fuzz_movie_memory, through the file reader (with and
// without the whole-movie preload, with read-ahead rings of several sizes). The movie lies in a
// memory file opened by its /proc path, so no input touches the disk.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/movie_steps.h"
#include "player/decode_workers.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kivo::start_decode_workers(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kivo::fuzz;
    if (size < MOVIE_OPTION_BYTES) return 0;
    const uint8_t* image = data + MOVIE_OPTION_BYTES;
    const size_t image_size = size - MOVIE_OPTION_BYTES;
    if (!picture_within_bounds(image, image_size)) return -1;

    // A fresh file for every input: nothing of the last input's file can be read.
    const int fd = memfd_create("kivo-fuzz-movie", MFD_CLOEXEC);
    if (fd < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    size_t written = 0;
    while (written < image_size) {
        const ssize_t n = write(fd, image + written, image_size - written);
        if (n <= 0) {
            std::perror("write");
            std::abort();
        }
        written += static_cast<size_t>(n);
    }
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    step_movie(image, image_size, name.c_str(), movie_options(data));
    close(fd);
    return 0;
}
