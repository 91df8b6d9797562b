#include "platform/file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace kivo::platform {
namespace {

thread_local int last_open_error = 0;

}  // namespace

FileHandle file_open_existing(const char* name) {
    if (name == nullptr) {
        last_open_error = EINVAL;
        return NO_FILE;
    }
    int fd;
    do {
        fd = open(name, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        last_open_error = errno;
        return NO_FILE;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        last_open_error = S_ISDIR(info.st_mode) ? EISDIR : errno;
        close(fd);
        return NO_FILE;
    }
    last_open_error = 0;
    // Only a hint: a file system that ignores it is still read correctly.
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

int file_open_error() { return last_open_error; }

std::string file_error_text(int error) {
    char buffer[256];
    // The GNU strerror_r, which may return a static text instead of filling the buffer.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return text != nullptr ? text : "unknown error";
}

int file_check_readable(const char* name) {
    if (name == nullptr) return EINVAL;
    struct stat info {};
    if (stat(name, &info) != 0) return errno;
    if (S_ISDIR(info.st_mode)) return EISDIR;
    // Opening a FIFO to look would meet its writer and, on closing, cost that writer its reader (its
    // next write fails); a device may act on being opened. Only the permission is asked of those.
    if (!S_ISREG(info.st_mode)) return faccessat(AT_FDCWD, name, R_OK, AT_EACCESS) == 0 ? 0 : errno;
    int fd;
    do {
        fd = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    close(fd);
    return 0;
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

namespace {

void identity_from(const struct stat& info, FileIdentity* identity) {
    identity->device = static_cast<uint64_t>(info.st_dev);
    identity->inode = static_cast<uint64_t>(info.st_ino);
    identity->regular = S_ISREG(info.st_mode);
}

}  // namespace

bool file_identity(const char* name, FileIdentity* identity) {
    struct stat info {};
    if (name == nullptr || identity == nullptr || stat(name, &info) != 0) return false;
    identity_from(info, identity);
    return true;
}

bool file_handle_identity(FileHandle file, FileIdentity* identity) {
    struct stat info {};
    if (file < 0 || identity == nullptr || fstat(file, &info) != 0) return false;
    identity_from(info, identity);
    return true;
}

// The temporaries still open, in fixed storage so that a signal handler can remove them with
// nothing but unlink(). A slot is claimed and released by the thread writing the file; the
// handler only reads the names of slots marked in use.
namespace {

constexpr int TEMPORARY_SLOTS = 32;
struct TemporarySlot {
    std::atomic<int> state{0};  // 0 free, 1 claimed (name being written), 2 a live temporary
    char name[PATH_MAX];
};
TemporarySlot temporary_slots[TEMPORARY_SLOTS];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");

constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};

extern "C" void remove_temporaries_and_die(int signal_number) {
    const int saved = errno;
    for (TemporarySlot& slot : temporary_slots) {
        if (slot.state.load(std::memory_order_acquire) == 2) unlink(slot.name);
    }
    errno = saved;
    // SA_RESETHAND has put back the default action; the signal stays blocked until this handler
    // returns, and then ends the process as it would have without us.
    raise(signal_number);
}

void install_cleanup_handlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = remove_temporaries_and_die;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        for (int s : CLEANUP_SIGNALS) sigaddset(&action.sa_mask, s);
        for (int s : CLEANUP_SIGNALS) {
            struct sigaction previous {};
            // A signal the process was started to ignore stays ignored (a write to a closed pipe
            // then fails with EPIPE instead, and the temporary is removed on that way out).
            if (sigaction(s, nullptr, &previous) != 0 || previous.sa_handler != SIG_DFL) continue;
            sigaction(s, &action, nullptr);
        }
    });
}

int claim_slot(const std::string& name) {
    if (name.size() >= PATH_MAX) return -1;
    for (int i = 0; i < TEMPORARY_SLOTS; ++i) {
        int expected = 0;
        if (temporary_slots[i].state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
            std::memcpy(temporary_slots[i].name, name.c_str(), name.size() + 1);
            return i;
        }
    }
    return -1;
}

void release_slot(int slot) {
    if (slot >= 0) temporary_slots[slot].state.store(0, std::memory_order_release);
}

// The name the bytes end up under: symbolic links of the last component followed, as opening the
// name for writing would follow them (also a link to a file that does not exist yet).
int follow_links(const std::string& name, std::string* target) {
    std::string at = name;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (lstat(at.c_str(), &info) != 0) {
            if (errno != ENOENT) return errno;
            *target = at;
            return 0;
        }
        if (!S_ISLNK(info.st_mode)) {
            *target = at;
            return 0;
        }
        char link[PATH_MAX];
        const ssize_t length = readlink(at.c_str(), link, sizeof link - 1);
        if (length < 0) return errno;
        link[length] = '\0';
        if (link[0] == '/') {
            at = link;
        } else {
            const size_t slash = at.find_last_of('/');
            at = (slash == std::string::npos ? std::string() : at.substr(0, slash + 1)) + link;
        }
    }
    return ELOOP;
}

int open_in_place(const std::string& target, OutputHandle* output) {
    int fd;
    do {
        fd = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    output->file = fd;
    return 0;
}

std::atomic<unsigned> temporary_counter{0};

int open_replacement(const std::string& target, const struct stat* existing, bool executable,
                     OutputHandle* output) {
    install_cleanup_handlers();
    const mode_t new_mode = executable ? 0777 : 0666;  // the creation mask applies
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".kivo-%lx-%x", static_cast<unsigned long>(getpid()),
                      temporary_counter.fetch_add(1));
        const std::string temporary = target + suffix;
        const int slot = claim_slot(temporary);
        if (slot < 0) return temporary.size() >= PATH_MAX ? ENAMETOOLONG : EMFILE;
        int fd;
        do {
            fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, existing ? 0600 : new_mode);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            const int error = errno;
            release_slot(slot);
            if (error == EEXIST) continue;  // a leftover of an earlier process with our pid
            return error;
        }
        temporary_slots[slot].state.store(2, std::memory_order_release);
        if (existing != nullptr) {
            mode_t mode = existing->st_mode & 0777;
            if (executable) mode |= (mode & 0444) >> 2;
            // The replacement belongs to whoever owned the file, where we may say so (as root).
            if (existing->st_uid != geteuid() || existing->st_gid != getegid()) {
                if (fchown(fd, existing->st_uid, existing->st_gid) != 0) {
                    // Not ours to give away: the file becomes ours, as any rewrite by us would.
                }
            }
            fchmod(fd, mode);
        }
        output->file = fd;
        output->replaces = true;
        output->seekable = true;
        output->slot = slot;
        output->temporary = temporary;
        return 0;
    }
    return EEXIST;
}

}  // namespace

int output_open(const char* name, bool executable, OutputHandle* output) {
    if (name == nullptr || output == nullptr || *name == '\0') return ENOENT;
    *output = OutputHandle{};
    std::string target;
    if (const int error = follow_links(name, &target); error != 0) return error;
    output->target = target;
    struct stat info {};
    if (stat(target.c_str(), &info) != 0) {
        if (errno != ENOENT) return errno;
        return open_replacement(target, nullptr, executable, output);
    }
    if (S_ISREG(info.st_mode)) {
        // Renaming needs only the directory's permission; a file we may not write is not ours to
        // replace.
        if (access(target.c_str(), W_OK) != 0) return errno;
        return open_replacement(target, &info, executable, output);
    }
    return open_in_place(target, output);
}

void output_borrow(FileHandle file, OutputHandle* output) {
    *output = OutputHandle{};
    output->file = file;
    output->borrowed = true;
}

int output_write(OutputHandle* output, const void* bytes, size_t size) {
    if (output == nullptr || output->file < 0) return EBADF;
    const auto* from = static_cast<const unsigned char*>(bytes);
    while (size > 0) {
        const ssize_t done = write(output->file, from, size);
        if (done < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        from += done;
        size -= static_cast<size_t>(done);
    }
    return 0;
}

int output_write_at(OutputHandle* output, uint64_t offset, const void* bytes, size_t size) {
    if (output == nullptr || output->file < 0 || !output->seekable) return ESPIPE;
    const auto* from = static_cast<const unsigned char*>(bytes);
    while (size > 0) {
        const ssize_t done = pwrite(output->file, from, size, static_cast<off_t>(offset));
        if (done < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        from += done;
        offset += static_cast<uint64_t>(done);
        size -= static_cast<size_t>(done);
    }
    return 0;
}

int output_commit(OutputHandle* output) {
    if (output == nullptr) return EBADF;
    if (output->borrowed) {
        output->file = NO_FILE;
        return 0;
    }
    if (output->file < 0) return EBADF;
    int error = close(output->file) == 0 ? 0 : errno;
    output->file = NO_FILE;
    if (output->replaces) {
        if (error == 0 && rename(output->temporary.c_str(), output->target.c_str()) != 0) error = errno;
        if (error != 0) unlink(output->temporary.c_str());
        // Released only now: a signal between the rename and here finds no such name to remove.
        release_slot(output->slot);
        output->slot = -1;
        output->replaces = false;
    }
    return error;
}

void output_discard(OutputHandle* output) {
    if (output == nullptr) return;
    if (!output->borrowed && output->file >= 0) close(output->file);
    output->file = NO_FILE;
    if (output->replaces) {
        unlink(output->temporary.c_str());
        release_slot(output->slot);
        output->slot = -1;
        output->replaces = false;
    }
}

}  // namespace kivo::platform
