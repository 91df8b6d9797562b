#pragma once
// Tiny movie files whose headers and indexes claim far more than they hold: each must be refused
// or played for what it is, never taken at its word for the memory it asks for.
#include <cstdint>
#include <string>
#include <vector>

namespace kivo::test_support {

struct HostileMovie {
    std::string name;
    std::vector<uint8_t> bytes;
    // Open flags the case is meant for (0, or OPEN_PRELOAD for a movie played with /P).
    uint32_t open_flags = 0;
    // The library's message when the open must fail; empty when it opens (and plays nothing
    // beyond what the file holds).
    std::string refusal;
};

// Version "i", 16 x 16 at 25/1, no tracks; `entries` is the whole index (capacity = size - 1);
// `tail` bytes of frame data follow it.
std::vector<uint8_t> tiny_movie(uint32_t data_size, uint32_t largest_frame_size,
                                const std::vector<uint32_t>& entries, uint32_t tail);

std::vector<HostileMovie> hostile_movies();

}  // namespace kivo::test_support
