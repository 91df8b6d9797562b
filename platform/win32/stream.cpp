/*
 * Recognises, opens and reads streams, and creates, fills and names files, through system handles
 * wrapped as FileHandle. stream_open and memory_file_create make the wrapped handle; stream_read,
 * file_write_all and file_handle_name turn it back with system_handle and report failure when that
 * gives no valid one. is_stream_name needs no open stream and can be asked beforehand.
 */
#include "platform/stream.h"

#include "platform/win32/system_headers.h"
#include <fcntl.h>
#include <io.h>

#include <cstring>

#include "platform/back_end.h"
#include "platform/win32/file_internal.h"

namespace kivo::platform {

int is_stream_name(const char* name) {
    if (name == nullptr) return 0;
    if (std::strcmp(name, STANDARD_INPUT_NAME) == 0) return 1;
    // Named pipes and devices; a name that does not exist is no stream.
    if (std::strncmp(name, "\\\\.\\", 4) == 0) return 1;
    // Access 0 is enough to ask for the type, and FILE_FLAG_BACKUP_SEMANTICS lets a directory open
    // too, to be ruled out below as a disk type.
    HANDLE handle = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return 0;
    const DWORD type = GetFileType(handle);
    CloseHandle(handle);
    return type == FILE_TYPE_PIPE || type == FILE_TYPE_CHAR ? 1 : 0;
}

FileHandle stream_open(const char* name) {
    if (name == nullptr) return NO_FILE;
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (std::strcmp(name, STANDARD_INPUT_NAME) == 0) {
        // A duplicate is handed out, so closing the stream leaves the process's own standard input
        // open.
        HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
        if (in == nullptr || in == INVALID_HANDLE_VALUE ||
            !DuplicateHandle(GetCurrentProcess(), in, GetCurrentProcess(), &handle, 0, FALSE,
                             DUPLICATE_SAME_ACCESS))
            return NO_FILE;
    } else {
        handle = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    return file_handle_of(handle, _O_RDONLY);
}

// Returns the bytes read, which may be fewer than count; 0 for a count of 0, at the end of the
// data or when a pipe's writer has gone; else a STREAM_ code. wait_ms matters for pipes only:
// other handles go straight to ReadFile, which may block.
int64_t stream_read(FileHandle stream, void* destination, uint32_t count, uint32_t wait_ms) {
    HANDLE handle = system_handle(stream);
    if (handle == INVALID_HANDLE_VALUE || destination == nullptr) return STREAM_FAILED;
    if (count == 0) return 0;
    if (GetFileType(handle) != FILE_TYPE_PIPE) {
        DWORD got = 0;
        if (!ReadFile(handle, destination, count, &got, nullptr))
            return GetLastError() == ERROR_BROKEN_PIPE ? 0 : STREAM_FAILED;
        return got;
    }
    // A pipe is asked how much is waiting, so that the read never blocks past the time-out.
    const uint32_t start = real_time_ms();
    for (;;) {
        DWORD waiting = 0;
        if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &waiting, nullptr))
            return GetLastError() == ERROR_BROKEN_PIPE ? 0 : STREAM_FAILED;
        if (waiting > 0) {
            DWORD got = 0;
            // With 300 bytes waiting and a count of 4096 this asks for 300.
            const DWORD take = waiting < count ? waiting : count;
            if (!ReadFile(handle, destination, take, &got, nullptr))
                return GetLastError() == ERROR_BROKEN_PIPE ? 0 : STREAM_FAILED;
            return got;
        }
        // Tested after a peek, so a wait of 0 still takes what is already there.
        if (real_time_ms() - start >= wait_ms) return STREAM_TIMED_OUT;
        Sleep(1);
    }
}

FileHandle memory_file_create(const char* label) {
    char folder[MAX_PATH + 1];
    char name[MAX_PATH + 1];
    const DWORD n = GetTempPathA(sizeof folder, folder);
    if (n == 0 || n > MAX_PATH) return NO_FILE;
    // This creates an empty file to reserve the name; CREATE_ALWAYS then reopens it, and a failed
    // open has to delete it.
    if (GetTempFileNameA(folder, "kvo", 0, name) == 0) return NO_FILE;
    (void)label;
    // Kept in memory as far as the cache allows, and gone when the handle closes.
    HANDLE handle =
        CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DeleteFileA(name);
        return NO_FILE;
    }
    return file_handle_of(handle, _O_RDWR);
}

int file_write_all(FileHandle file, const void* source, uint32_t count) {
    HANDLE handle = system_handle(file);
    if (handle == INVALID_HANDLE_VALUE) return 0;
    const auto* in = static_cast<const unsigned char*>(source);
    uint32_t done = 0;
    while (done < count) {
        DWORD wrote = 0;
        // A write may take part of the data, so the loop goes on from done. Zero bytes written
        // counts as failure, or the loop might never end.
        if (!WriteFile(handle, in + done, count - done, &wrote, nullptr) || wrote == 0) return 0;
        done += wrote;
    }
    return 1;
}

std::string file_handle_name(FileHandle file) {
    HANDLE handle = system_handle(file);
    if (handle == INVALID_HANDLE_VALUE) return std::string();
    char path[MAX_PATH + 8];
    const DWORD n = GetFinalPathNameByHandleA(handle, path, sizeof path, FILE_NAME_NORMALIZED);
    // For a path too long the system returns the size needed, so an n this large means no usable
    // path was stored.
    if (n == 0 || n >= sizeof path) return std::string();
    return std::string(path, n);
}

}  // namespace kivo::platform
