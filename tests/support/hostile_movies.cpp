#include "support/hostile_movies.h"

#include "core/container.h"
#include "core/open_flags.h"
#include "support/movie_builder.h"

namespace kivo::test_support {

std::vector<uint8_t> tiny_movie(uint32_t data_size, uint32_t largest_frame_size, const std::vector<uint32_t>& entries,
                                uint32_t tail) {
    const auto count = static_cast<uint32_t>(entries.size() - 1);
    std::vector<uint8_t> bytes(HEADER_SIZE + 4 * entries.size() + tail, 0);
    bytes[0] = 'K';
    bytes[1] = 'V';
    bytes[2] = 'O';
    bytes[3] = 'i';
    set_word(bytes, FIELD_DATA_SIZE, data_size);
    set_word(bytes, FIELD_FRAME_COUNT, count);
    set_word(bytes, FIELD_LARGEST_FRAME_SIZE, largest_frame_size);
    set_word(bytes, FIELD_INDEX_CAPACITY, count);
    set_word(bytes, FIELD_WIDTH, 16);
    set_word(bytes, FIELD_HEIGHT, 16);
    set_word(bytes, FIELD_RATE_NUMERATOR, 25);
    set_word(bytes, FIELD_RATE_DENOMINATOR, 1);
    for (size_t i = 0; i < entries.size(); ++i) set_word(bytes, static_cast<uint32_t>(HEADER_SIZE + 4 * i), entries[i]);
    for (uint32_t i = 0; i < tail; ++i) bytes[HEADER_SIZE + 4 * entries.size() + i] = static_cast<uint8_t>(i * 7);
    return bytes;
}

std::vector<HostileMovie> hostile_movies() {
    std::vector<HostileMovie> movies;
    // The first frame starts past the movie's end: the whole-movie size would wrap to 4 GB.
    movies.push_back({"first-frame-past-end", tiny_movie(52, 8, {0x1000, 0x1008}, 8), 0, MESSAGE_BAD_FRAME_SIZES});
    movies.push_back(
        {"first-frame-past-end-/P", tiny_movie(170, 8, {0xFFFFF000, 0xFFFFF008}, 8), OPEN_PRELOAD, MESSAGE_BAD_FRAME_SIZES});
    // 60 bytes claiming nearly 4 GB, preloaded.
    movies.push_back({"huge-data-size-/P", tiny_movie(0xF0000000, 100, {52, 152}, 8), OPEN_PRELOAD, ""});
    // The largest frame claims nearly 4 GB: the frame buffer must not.
    movies.push_back({"huge-largest-frame", tiny_movie(0xF0000000, 0xF0000000, {52, 0xF0000000}, 8), 0, ""});
    // A second of frames spread over gigabytes: the read-ahead ring must not follow.
    std::vector<uint32_t> spread;
    for (uint32_t i = 0; i <= 30; ++i) spread.push_back(168 + i * 0x07000000u);
    movies.push_back({"huge-read-ahead", tiny_movie(0xF0000000, 0x07000000, spread, 40), 0, ""});
    return movies;
}

}  // namespace kivo::test_support
