#pragma once
// Files made by a test and removed when it ends.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kivo::test {

class TempFile {
  public:
    explicit TempFile(const std::vector<uint8_t>& contents);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& path() const { return path_; }
    // Cuts the file to `size` bytes behind the back of whoever has it open.
    void truncate(uint64_t size) const;

  private:
    std::string path_;
};

// Bytes that differ from their neighbours and from the same offset in other 256-byte blocks,
// so a read from a wrong offset shows.
std::vector<uint8_t> pattern_bytes(size_t count, uint32_t seed = 1);
uint8_t pattern_byte(uint64_t offset, uint32_t seed = 1);

}  // namespace kivo::test
