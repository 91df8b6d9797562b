#pragma once
// Sources that can be read only once, front to back: standard input, pipes, FIFOs, terminals,
// sockets. They are opened without waiting for a writer and read with a bounded wait, and their
// bytes can be kept in an anonymous in-memory file, which can be seeked like any other.
#include <cstdint>
#include <string>

#include "platform/file.h"

namespace kivo::platform {

// The name of standard input as a source.
constexpr const char* STANDARD_INPUT_NAME = "-";

// 1 when `name` is "-" or names something other than a regular file or a directory (FIFO,
// character device, socket); never opens it, so never waits.
int is_stream_name(const char* name);

// Opens a stream for reading without waiting for a writer (standard input is duplicated).
// NO_FILE when it cannot be opened.
FileHandle stream_open(const char* name);

// Waits up to `wait_ms` for bytes, then reads what is there, up to `count`. The bytes read; 0 at
// the stream's end; STREAM_TIMED_OUT when nothing came in time; STREAM_FAILED on a read error.
constexpr int64_t STREAM_TIMED_OUT = -1;
constexpr int64_t STREAM_FAILED = -2;
int64_t stream_read(FileHandle stream, void* destination, uint32_t count, uint32_t wait_ms);

// An anonymous file in memory, open for reading and writing; NO_FILE when none can be made.
FileHandle memory_file_create(const char* label);

// Writes all `count` bytes; 1 on success.
int file_write_all(FileHandle file, const void* source, uint32_t count);

}  // namespace kivo::platform

namespace kivo::platform {

// A name under which an open file can be opened once more (for a file that has no name of its
// own, such as a memory file); empty when there is none.
std::string file_handle_name(FileHandle file);

}  // namespace kivo::platform
