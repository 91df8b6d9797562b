#pragma once
// A file a tool writes. A regular file is written under a temporary name beside it and renamed
// over it only when the whole output is done, so a failed or killed run never leaves a
// half-written file under the real name, nor a temporary beside it. Anything that is not a
// regular file (a device, a FIFO) is written in place; a symbolic link stays, its target gets the
// bytes. The name "-" writes to standard output.
//
// A file registered as an input of the running command is never written: asking for it as an
// output fails before anything is touched.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"

namespace kivo::tools {

// Remembers `path` (when it exists) as an input: any later OutputFile that is the same file, under
// whatever name or link, is refused.
void protect_input(const std::string& path);
// Forgets every input (for tests running several commands in one process).
void forget_inputs();
// "" when `path` may be written, else why not (it is one of the inputs).
std::string output_refusal(const std::string& path);

class OutputFile {
  public:
    // Throws std::runtime_error when the file cannot be created or is one of the inputs.
    // `executable`: the file gets execute permission (a program).
    explicit OutputFile(const std::string& path, bool executable = false);
    ~OutputFile();  // removes the temporary file unless commit() succeeded
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Throws std::runtime_error on a write error.
    void write(const void* bytes, size_t size);
    void write(const std::string& text) { write(text.data(), text.size()); }
    // Whether bytes already written can be rewritten (a regular file, not a pipe or device).
    bool seekable() const { return output_.seekable; }
    // Rewrites bytes already written; only when seekable(). Throws std::runtime_error.
    void write_at(uint64_t offset, const void* bytes, size_t size);
    // Puts the whole output in place. Throws std::runtime_error on failure.
    void commit();

    const std::string& path() const { return path_; }
    // The file the bytes end up in (symbolic links followed), and whether it is a regular file
    // this output made or replaced whole (not a device or FIFO written in place).
    const std::string& target() const { return output_.target; }
    bool replaces_file() const { return replaces_; }

  private:
    void flush();
    [[noreturn]] void fail(const char* doing, int error);

    std::string path_;
    platform::OutputHandle output_;
    std::vector<uint8_t> held_;  // written in large pieces
    bool done_ = false;
    bool replaces_ = false;
};

}  // namespace kivo::tools
