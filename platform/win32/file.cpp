/*
 * Reads, identifies and writes files through Win32 handles wrapped in C runtime descriptors, with
 * system errors turned into errno values. Each operation gets the handle back from the descriptor
 * and calls the system directly, so the runtime's buffering and text translation play no part.
 * Output starts with output_open or output_borrow, goes through the write functions and ends with
 * output_commit or output_discard. The seek, tell and size functions return 1 for success and 0
 * for failure, while the output functions return 0 for success and an errno value otherwise.
 */
#include "platform/file.h"

#include "platform/win32/system_headers.h"
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win32/file_internal.h"

namespace kivo::platform {
namespace {

// Set by file_open_existing on every path, to 0 on success, and read by file_open_error. Being per
// thread, it is not disturbed by opens elsewhere.
thread_local int last_open_error = 0;

bool is_directory(const char* name) {
    const DWORD attributes = GetFileAttributesA(name);
    // The first test matters: INVALID_FILE_ATTRIBUTES has all bits set, so a missing name would
    // otherwise pass as a directory.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Opens for reading, sharing with every other reader and writer.
HANDLE open_for_reading(const char* name, DWORD flags) {
    return CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

}  // namespace

// Several system codes share one errno value, for example a sharing violation and a denied access
// both give EACCES. Codes not listed become EIO, so the result is never 0.
int errno_of_system_error(unsigned long error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
        case ERROR_INVALID_DRIVE:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_BROKEN_PIPE:
            return EPIPE;
        default:
            return EIO;
    }
}

// The descriptor still owns the handle it returns, so callers must not close it themselves.
HANDLE system_handle(FileHandle file) {
    if (file < 0) return INVALID_HANDLE_VALUE;
    return reinterpret_cast<HANDLE>(_get_osfhandle(file));
}

// Ownership passes in at the call. After success the handle is closed only through file_close;
// after failure it is already closed.
FileHandle file_handle_of(HANDLE handle, int flags) {
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return NO_FILE;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return NO_FILE;
    }
    return fd;
}

FileHandle file_open_existing(const char* name) {
    if (name == nullptr) {
        last_open_error = EINVAL;
        return NO_FILE;
    }
    // Asked first because opening a directory this way fails as a denied access, which would be
    // reported as EACCES instead of EISDIR.
    if (is_directory(name)) {
        last_open_error = EISDIR;
        return NO_FILE;
    }
    // The hint lets the cache read ahead of the reader and drop what it has passed.
    HANDLE handle = open_for_reading(name, FILE_FLAG_SEQUENTIAL_SCAN);
    if (handle == INVALID_HANDLE_VALUE) {
        last_open_error = errno_of_system_error(GetLastError());
        return NO_FILE;
    }
    const FileHandle fd = file_handle_of(handle, _O_RDONLY);
    // The file itself did open, so a failure at this point is put down to the descriptor table
    // being full.
    last_open_error = fd == NO_FILE ? EMFILE : 0;
    return fd;
}

int file_open_error() { return last_open_error; }

std::string file_error_text(int error) {
    const char* text = std::strerror(error);
    return text != nullptr ? text : "unknown error";
}

// Really opens the file, since attributes alone do not tell whether reading is allowed. The answer
// is returned directly and file_open_error is left unchanged.
int file_check_readable(const char* name) {
    if (name == nullptr) return EINVAL;
    if (is_directory(name)) return EISDIR;
    HANDLE handle = open_for_reading(name, 0);
    if (handle == INVALID_HANDLE_VALUE) return errno_of_system_error(GetLastError());
    CloseHandle(handle);
    return 0;
}

// Repeats until count bytes have arrived, so a short result means the end of the file or an error;
// the two look the same to the caller.
uint32_t file_read(FileHandle file, void* destination, uint32_t count) {
    HANDLE handle = system_handle(file);
    if (handle == INVALID_HANDLE_VALUE || destination == nullptr) return 0;
    auto* out = static_cast<unsigned char*>(destination);
    uint32_t done = 0;
    while (done < count) {
        DWORD got = 0;
        if (!ReadFile(handle, out + done, count - done, &got, nullptr) || got == 0) break;
        done += got;
    }
    return done;
}

int file_seek(FileHandle file, uint64_t offset) {
    HANDLE handle = system_handle(file);
    // Larger offsets would turn negative in the signed LONGLONG. An offset beyond the end of the
    // file is accepted.
    if (handle == INVALID_HANDLE_VALUE || offset > static_cast<uint64_t>(INT64_MAX)) return 0;
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(handle, to, nullptr, FILE_BEGIN) ? 1 : 0;
}

int file_tell(FileHandle file, uint64_t* offset) {
    HANDLE handle = system_handle(file);
    if (handle == INVALID_HANDLE_VALUE || offset == nullptr) return 0;
    LARGE_INTEGER none{}, at{};
    // Moving by zero from the current place changes nothing and reports the position.
    if (!SetFilePointerEx(handle, none, &at, FILE_CURRENT)) return 0;
    *offset = static_cast<uint64_t>(at.QuadPart);
    return 1;
}

int file_size(FileHandle file, uint64_t* size) {
    HANDLE handle = system_handle(file);
    if (handle == INVALID_HANDLE_VALUE || size == nullptr) return 0;
    LARGE_INTEGER length{};
    if (!GetFileSizeEx(handle, &length)) return 0;
    *size = static_cast<uint64_t>(length.QuadPart);
    return 1;
}

void file_close(FileHandle file) {
    if (file >= 0) _close(file);
}

namespace {

bool identity_of_handle(HANDLE handle, FileIdentity* identity) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return false;
    identity->device = info.dwVolumeSerialNumber;
    // Joins the two halves of the file index: high 2 and low 5 give 0x200000005. The index is
    // unique only within a volume, so it must be compared together with device.
    identity->inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity->regular =
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && GetFileType(handle) == FILE_TYPE_DISK;
    return true;
}

}  // namespace

bool file_identity(const char* name, FileIdentity* identity) {
    if (name == nullptr || identity == nullptr) return false;
    // No access asked: only the file's facts are read. Directories open only with backup semantics.
    HANDLE handle = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool ok = identity_of_handle(handle, identity);
    CloseHandle(handle);
    return ok;
}

bool file_handle_identity(FileHandle file, FileIdentity* identity) {
    HANDLE handle = system_handle(file);
    if (handle == INVALID_HANDLE_VALUE || identity == nullptr) return false;
    return identity_of_handle(handle, identity);
}

// ---- Files being written --------------------------------------------------------------------------
// A regular file is written under a temporary name beside it that the system deletes when the handle
// closes, so a process that is killed leaves nothing behind; committing takes the deletion back and
// renames the temporary over the target.

int output_open(const char* name, bool executable, OutputHandle* output) {
    (void)executable;  // what runs is said by the name here, not by a permission
    if (name == nullptr || output == nullptr) return EINVAL;
    *output = OutputHandle{};
    if (is_directory(name)) return EISDIR;
    std::string target = name;
    HANDLE probe = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    // Asks for no access, just to learn the type. A name that does not exist yet gives an invalid
    // probe and is treated as a regular file.
    const bool device = probe != INVALID_HANDLE_VALUE && GetFileType(probe) != FILE_TYPE_DISK;
    if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);
    if (device) {
        // A device cannot be replaced by a rename, so it is written directly, and output_discard
        // cannot take those bytes back.
        HANDLE handle = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return errno_of_system_error(GetLastError());
        output->file = file_handle_of(handle, _O_WRONLY);
        output->target = target;
        return output->file == NO_FILE ? EMFILE : 0;
    }
    static LONG serial = 0;
    // The process id and the counter keep names apart between processes and threads: out.bin in
    // process 1234 gives out.bin.kivo-1234-1.tmp first. Staying beside the target keeps both on
    // one volume, which the rename needs.
    const std::string temporary = target + ".kivo-" + std::to_string(GetCurrentProcessId()) + "-" +
                                  std::to_string(InterlockedIncrement(&serial)) + ".tmp";
    // DELETE access is required to set and clear the deletion mark, and CREATE_NEW refuses a name
    // already in use instead of overwriting it.
    HANDLE handle = CreateFileA(temporary.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return errno_of_system_error(GetLastError());
    FILE_DISPOSITION_INFO dispose{};
    dispose.DeleteFile = TRUE;
    SetFileInformationByHandle(handle, FileDispositionInfo, &dispose, sizeof dispose);
    // Comes after the deletion mark, so when no descriptor is available, closing the handle also
    // removes the temporary.
    output->file = file_handle_of(handle, _O_RDWR);
    if (output->file == NO_FILE) return EMFILE;
    output->replaces = true;
    output->seekable = true;
    output->target = target;
    output->temporary = temporary;
    return 0;
}

// The descriptor stays the caller's: commit and discard both leave it open. Only a disk file
// counts as seekable, not a pipe or console.
void output_borrow(FileHandle file, OutputHandle* output) {
    *output = OutputHandle{};
    output->file = file;
    output->borrowed = true;
    output->seekable = GetFileType(system_handle(file)) == FILE_TYPE_DISK;
}

int output_write(OutputHandle* output, const void* bytes, size_t size) {
    HANDLE handle = system_handle(output->file);
    const auto* in = static_cast<const unsigned char*>(bytes);
    while (size > 0) {
        // WriteFile takes a 32-bit count, so large blocks go out in pieces of at most 1 GiB: 2.5
        // GiB is written as 1, 1 and 0.5.
        const DWORD piece = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD wrote = 0;
        if (!WriteFile(handle, in, piece, &wrote, nullptr)) return errno_of_system_error(GetLastError());
        // Success with no bytes written would otherwise loop forever.
        if (wrote == 0) return EIO;
        in += wrote;
        size -= wrote;
    }
    return 0;
}

// Patches earlier bytes and then returns to where writing had got to, so that sequential
// output_write calls can go on. A write error takes precedence over a failure to seek back.
int output_write_at(OutputHandle* output, uint64_t offset, const void* bytes, size_t size) {
    if (!output->seekable) return ESPIPE;
    uint64_t end = 0;
    if (file_tell(output->file, &end) != 1 || file_seek(output->file, offset) != 1) return EIO;
    const int result = output_write(output, bytes, size);
    if (file_seek(output->file, end) != 1 && result == 0) return EIO;
    return result;
}

int output_commit(OutputHandle* output) {
    if (output->borrowed) return 0;
    int result = 0;
    if (output->replaces) {
        HANDLE handle = system_handle(output->file);
        FILE_DISPOSITION_INFO keep{};
        keep.DeleteFile = FALSE;
        // The data is flushed before the deletion mark is cleared. If the flush fails, the mark
        // stays and closing the handle removes the temporary.
        if (!FlushFileBuffers(handle) ||
            !SetFileInformationByHandle(handle, FileDispositionInfo, &keep, sizeof keep)) {
            result = errno_of_system_error(GetLastError());
        }
        // Must come before the rename, because the handle was opened without sharing deletion and
        // would block it.
        file_close(output->file);
        output->file = NO_FILE;
        if (result == 0 && !MoveFileExA(output->temporary.c_str(), output->target.c_str(),
                                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            result = errno_of_system_error(GetLastError());
        }
        // Needed when the mark was already cleared but the rename failed; the old target is still
        // in place then.
        if (result != 0) DeleteFileA(output->temporary.c_str());
    } else {
        file_close(output->file);
        output->file = NO_FILE;
    }
    return result;
}

void output_discard(OutputHandle* output) {
    if (output->borrowed) return;
    // The temporary goes with its handle.
    file_close(output->file);
    // Makes a second discard, or a discard after a commit, harmless, since file_close ignores
    // negative descriptors.
    output->file = NO_FILE;
}

}  // namespace kivo::platform
