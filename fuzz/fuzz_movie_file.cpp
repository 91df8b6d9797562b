// Entry point: the same movie stepping as fuzz_movie_memory, through the file reader (with and
// without the whole-movie preload, with read-ahead rings of several sizes, by name or by a borrowed
// handle). The movie lies in a memory file, so no input touches the disk.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/open_flags.h"
#include "fuzz/movie_steps.h"
#include "engine/decode_workers.h"

namespace {

[[noreturn]] void die(const char* what) {
    std::perror(what);
    std::abort();
}

void write_all(int fd, const uint8_t* bytes, size_t size) {
    size_t written = 0;
    while (written < size) {
        const ssize_t n = write(fd, bytes + written, size - written);
        if (n <= 0) die("write");
        written += static_cast<size_t>(n);
    }
}

}  // namespace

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
    const MovieOptions options = movie_options(data);

    // A fresh file for every input: nothing of the last input's file can be read. With a borrowed
    // handle the movie follows other bytes, as a movie appended to a program does.
    const int fd = memfd_create("kivo-fuzz-movie", MFD_CLOEXEC);
    if (fd < 0) die("memfd_create");
    const uint32_t offset = options.borrowed_handle ? options.file_offset : 0;
    const std::vector<uint8_t> before(offset, 0xEE);
    write_all(fd, before.data(), before.size());
    write_all(fd, image, image_size);
    kivo::MovieSource source;
    std::string name;
    if (options.borrowed_handle) {
        if (lseek(fd, offset, SEEK_SET) != static_cast<off_t>(offset)) die("lseek");
        source.file_handle = fd;
        step_movie(image, image_size, source, kivo::OPEN_FILE_HANDLE, options);
    } else {
        name = "/proc/self/fd/" + std::to_string(fd);
        source.name = name.c_str();
        step_movie(image, image_size, source, 0, options);
    }
    close(fd);
    return 0;
}
