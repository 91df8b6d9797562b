/*
 * Writes the given bytes to a uniquely named file in the temporary directory and removes it with
 * the object; also makes the repeatable byte patterns that tests compare against.
 */
#include "support/temp_file.h"

#include <atomic>
#include <fstream>
#include <random>
#include <stdexcept>

namespace kivo::test {

TempFile::TempFile(const std::vector<uint8_t>& contents) {
    // Keeps names apart within one process even if the random part repeats.
    static std::atomic<unsigned> counter{0};
    std::random_device entropy;
    std::filesystem::path dir = std::filesystem::temp_directory_path();
    path_ = (dir / ("kivo_test_" + std::to_string(entropy()) + "_" + std::to_string(counter++) + ".bin"))
                .string();
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
    if (!out) throw std::runtime_error("cannot write " + path_);
}

TempFile::~TempFile() {
    // With an error code remove does not throw, so a file already gone does no harm in the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

void TempFile::truncate(uint64_t size) const { std::filesystem::resize_file(path_, size); }

uint8_t pattern_byte(uint64_t offset, uint32_t seed) {
    // The product wraps at 64 bits. Offset 0 with seed 1 gives byte 1.
    uint64_t x = offset * 0x9E3779B97F4A7C15ull + seed;
    x ^= x >> 29;
    return static_cast<uint8_t>(x ^ (x >> 8));
}

std::vector<uint8_t> pattern_bytes(size_t count, uint32_t seed) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; i++) bytes[i] = pattern_byte(i, seed);
    return bytes;
}

}  // namespace kivo::test
