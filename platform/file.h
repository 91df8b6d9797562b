#pragma once
// Files: movies opened existing for shared, sequential reading; and the files the tools write,
// which never replace anything but a regular file and leave no temporary behind, even when the
// process is killed by a signal.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kivo::platform {

// A file descriptor. A handle a caller lends to the library is used but never closed by it.
using FileHandle = int;
constexpr FileHandle NO_FILE = -1;

// Opens an existing file for reading, with the hint that it will be read front to back.
// NO_FILE when it cannot be opened; file_open_error() then tells why.
FileHandle file_open_existing(const char* name);

// Why the last file_open_existing of the calling thread failed: an errno value (EISDIR for a
// directory), or 0 when it succeeded.
int file_open_error();

// The system's words for an errno value ("No such file or directory").
std::string file_error_text(int error);

// 0 when `name` can be opened for reading, else the errno value that says why not (EISDIR for a
// directory). Never waits for the writer of a FIFO.
int file_check_readable(const char* name);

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

// What makes two names the same file: the device and the inode, after following links.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool regular = false;
};
// False when the name does not exist (or cannot be looked at).
bool file_identity(const char* name, FileIdentity* identity);
bool file_handle_identity(FileHandle file, FileIdentity* identity);

// A file being written. A regular file (or a name that does not exist yet) is written under a
// temporary name beside it, unique to this process, and renamed over it by output_commit, keeping
// an existing file's permissions; a symbolic link is followed, so the link stays and its target
// gets the bytes. Anything else (a device, a FIFO) is written in place: replacing it would break
// it. Until committed or discarded, the temporary is removed if the process is killed by
// SIGINT, SIGTERM, SIGHUP, SIGPIPE or SIGXFSZ (the signal then still ends the process).
struct OutputHandle {
    FileHandle file = NO_FILE;
    bool borrowed = false;  // a descriptor of the caller's (standard output): never closed
    bool replaces = false;  // written under `temporary`, renamed over `target` when committed
    bool seekable = false;  // output_write_at may be used
    int slot = -1;          // where the temporary is registered for removal on a signal
    std::string target;     // the file the bytes end up in (links followed)
    std::string temporary;
};

// 0 on success, else the errno value. `executable`: a new file gets execute permission as the
// process's file-creation mask allows; an existing one gets it for whoever may read it.
int output_open(const char* name, bool executable, OutputHandle* output);
// Standard output (or another descriptor of the caller's), written in place and never closed.
void output_borrow(FileHandle file, OutputHandle* output);
// 0 or the errno value.
int output_write(OutputHandle* output, const void* bytes, size_t size);
// Overwrites bytes already written; only when output->seekable. 0 or the errno value.
int output_write_at(OutputHandle* output, uint64_t offset, const void* bytes, size_t size);
// Closes the file and puts it in place. 0 or the errno value; on failure the temporary is gone.
int output_commit(OutputHandle* output);
// Closes the file and removes the temporary, leaving the target as it was.
void output_discard(OutputHandle* output);

}  // namespace kivo::platform
