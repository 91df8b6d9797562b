/*
 * Reads one-pass sources under a time limit and keeps their bytes in memory. is_stream_name sorts
 * out which names are such sources, stream_open turns one into a descriptor, and stream_read takes
 * bytes from it. file_write_all can store those bytes in a file from memory_file_create, which
 * file_handle_name gives a path. Nothing here closes a descriptor, so the caller owns the handles
 * it gets.
 */
#include "platform/stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/back_end.h"

namespace kivo::platform {

// A name that stat cannot reach counts as no stream, and a symbolic link is judged by its target.
int is_stream_name(const char* name) {
    if (name == nullptr) return 0;
    if (std::strcmp(name, STANDARD_INPUT_NAME) == 0) return 1;
    struct stat info {};
    if (stat(name, &info) != 0) return 0;
    return S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode) || S_ISSOCK(info.st_mode) ? 1 : 0;
}

FileHandle stream_open(const char* name) {
    if (name == nullptr) return NO_FILE;
    int fd;
    if (std::strcmp(name, STANDARD_INPUT_NAME) == 0) {
        // The duplicate can be closed without closing standard input itself.
        fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    } else {
        // Without O_NONBLOCK, opening a FIFO waits for a writer, for ever if none comes.
        do {
            fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
    }
    return fd < 0 ? NO_FILE : fd;
}

int64_t stream_read(FileHandle stream, void* destination, uint32_t count, uint32_t wait_ms) {
    if (stream < 0 || destination == nullptr) return STREAM_FAILED;
    if (count == 0) return 0;
    const uint32_t start = real_time_ms();
    for (;;) {
        // Time already spent comes off the next wait, so interruptions do not extend the deadline:
        // with 100 ms allowed and 30 gone, poll gets 70.
        const uint32_t spent = real_time_ms() - start;
        if (spent > wait_ms) return STREAM_TIMED_OUT;
        struct pollfd watch {};
        watch.fd = stream;
        watch.events = POLLIN;
        const int ready = poll(&watch, 1, static_cast<int>(wait_ms - spent));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return STREAM_FAILED;
        }
        if (ready == 0) return STREAM_TIMED_OUT;
        const ssize_t got = read(stream, destination, count);
        if (got >= 0) return got;
        // A non-blocking FIFO may report readiness and still have nothing yet; standard input is
        // read as it is, so a descriptor shared with the parent keeps its own mode.
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        return STREAM_FAILED;
    }
}

FileHandle memory_file_create(const char* label) {
    const int fd = memfd_create(label != nullptr ? label : "kivo", MFD_CLOEXEC);
    return fd < 0 ? NO_FILE : fd;
}

int file_write_all(FileHandle file, const void* source, uint32_t count) {
    if (file < 0) return 0;
    const auto* in = static_cast<const unsigned char*>(source);
    uint32_t done = 0;
    while (done < count) {
        // A write may take only part of the data; the next round goes on after the bytes done.
        const ssize_t wrote = write(file, in + done, count - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return 0;
        done += static_cast<uint32_t>(wrote);
    }
    return 1;
}

std::string file_handle_name(FileHandle file) {
    if (file < 0) return std::string();
    // The path holds for this process only, and only while the descriptor stays open.
    return "/proc/self/fd/" + std::to_string(file);
}

}  // namespace kivo::platform
