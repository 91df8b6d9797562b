#pragma once
// Files for reading movies: opened existing, shared with other readers, read sequentially.
#include <cstdint>

namespace kivo::platform {

// A file descriptor. A handle a caller lends to the library is used but never closed by it.
using FileHandle = int;
constexpr FileHandle NO_FILE = -1;

// Opens an existing file for reading, with the hint that it will be read front to back.
// NO_FILE when it cannot be opened.
FileHandle file_open_existing(const char* name);

// Reads up to `count` bytes; fewer only at the end of the file or on a read error.
uint32_t file_read(FileHandle file, void* destination, uint32_t count);

// Moves to an absolute offset; 1 on success.
int file_seek(FileHandle file, uint64_t offset);

// The current offset; 1 on success.
int file_tell(FileHandle file, uint64_t* offset);

// The file's length in bytes; 1 on success.
int file_size(FileHandle file, uint64_t* size);

// NO_FILE is ignored.
void file_close(FileHandle file);

}  // namespace kivo::platform
