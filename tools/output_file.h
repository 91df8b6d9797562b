#pragma once
// A file a tool writes: to a temporary name beside the target, renamed over the target only when
// the whole output is done, so a failed run never leaves a half-written file under the real name.
// The name "-" writes to stdout instead.
#include <cstddef>
#include <cstdio>
#include <string>

namespace kivo::tools {

class OutputFile {
public:
    // Throws std::runtime_error when the file cannot be created.
    explicit OutputFile(const std::string& path);
    ~OutputFile();  // removes the temporary file unless commit() succeeded
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Throws std::runtime_error on a write error.
    void write(const void* bytes, size_t size);
    void write(const std::string& text) { write(text.data(), text.size()); }
    // Flushes, closes and renames onto the target. Throws std::runtime_error on failure.
    void commit();

    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string temporary_;
    std::FILE* file_ = nullptr;
    bool to_stdout_ = false;
    bool committed_ = false;
};

}  // namespace kivo::tools
