#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kivo::platform {

FileHandle file_open_existing(const char* name) {
    if (name == nullptr) return NO_FILE;
    int fd;
    do {
        fd = open(name, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return NO_FILE;
    struct stat info {};
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(fd);
        return NO_FILE;
    }
    // Only a hint: a file system that ignores it is still read correctly.
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

uint32_t file_read(FileHandle file, void* destination, uint32_t count) {
    if (file < 0 || destination == nullptr) return 0;
    auto* out = static_cast<unsigned char*>(destination);
    uint32_t done = 0;
    while (done < count) {
        ssize_t got = read(file, out + done, count - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<uint32_t>(got);
    }
    return done;
}

int file_seek(FileHandle file, uint64_t offset) {
    if (file < 0 || offset > static_cast<uint64_t>(INT64_MAX)) return 0;
    return lseek(file, static_cast<off_t>(offset), SEEK_SET) >= 0 ? 1 : 0;
}

int file_tell(FileHandle file, uint64_t* offset) {
    if (file < 0 || offset == nullptr) return 0;
    off_t at = lseek(file, 0, SEEK_CUR);
    if (at < 0) return 0;
    *offset = static_cast<uint64_t>(at);
    return 1;
}

int file_size(FileHandle file, uint64_t* size) {
    if (file < 0 || size == nullptr) return 0;
    struct stat info {};
    if (fstat(file, &info) != 0) return 0;
    *size = static_cast<uint64_t>(info.st_size);
    return 1;
}

void file_close(FileHandle file) {
    if (file >= 0) close(file);
}

}  // namespace kivo::platform
