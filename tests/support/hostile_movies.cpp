#include "support/hostile_movies.h"

#include "format/container.h"
#include "base/open_flags.h"
#include "support/movie_builder.h"

namespace kivo::test_support {

std::vector<uint8_t> tiny_movie(uint32_t data_size, uint32_t largest_frame_size,
                                const std::vector<uint32_t>& entries, uint32_t tail) {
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
    for (size_t i = 0; i < entries.size(); ++i)
        set_word(bytes, static_cast<uint32_t>(HEADER_SIZE + 4 * i), entries[i]);
    for (uint32_t i = 0; i < tail; ++i)
        bytes[HEADER_SIZE + 4 * entries.size() + i] = static_cast<uint8_t>(i * 7);
    return bytes;
}

std::vector<HostileMovie> hostile_movies() {
    std::vector<HostileMovie> movies;
    // The first frame starts past the movie's end: the whole-movie size would wrap to 4 GB.
    movies.push_back(
        {"first-frame-past-end", tiny_movie(52, 8, {0x1000, 0x1008}, 8), 0, MESSAGE_BAD_FRAME_SIZES});
    movies.push_back({"first-frame-past-end-/P", tiny_movie(170, 8, {0xFFFFF000, 0xFFFFF008}, 8),
                      OPEN_PRELOAD, MESSAGE_BAD_FRAME_SIZES});
    // 60 bytes claiming nearly 4 GB, preloaded.
    movies.push_back({"huge-data-size-/P", tiny_movie(0xF0000000, 100, {52, 152}, 8), OPEN_PRELOAD, ""});
    // The largest frame claims nearly 4 GB: the frame buffer must not.
    movies.push_back({"huge-largest-frame", tiny_movie(0xF0000000, 0xF0000000, {52, 0xF0000000}, 8), 0, ""});
    // A second of frames spread over gigabytes: the read-ahead ring must not follow.
    std::vector<uint32_t> spread;
    for (uint32_t i = 0; i <= 30; ++i) spread.push_back(168 + i * 0x07000000u);
    movies.push_back({"huge-read-ahead", tiny_movie(0xF0000000, 0x07000000, spread, 40), 0, ""});
    // 60 bytes claiming the largest picture the header allows: gigabytes of planes.
    std::vector<uint8_t> huge_picture = tiny_movie(60, 8, {52, 60}, 8);
    set_word(huge_picture, FIELD_WIDTH, 32767);
    set_word(huge_picture, FIELD_HEIGHT, 32767);
    movies.push_back({"huge-picture", huge_picture, 0, MESSAGE_PICTURE_TOO_LARGE});
    // Doubled at open: the display size counts, not the coded one.
    std::vector<uint8_t> doubled = tiny_movie(60, 8, {52, 60}, 8);
    set_word(doubled, FIELD_WIDTH, 4096);
    set_word(doubled, FIELD_HEIGHT, 2304);
    set_word(doubled, FIELD_FILE_FLAGS, 4u << FILE_FLAG_SCALE_SHIFT);
    movies.push_back({"huge-doubled-picture", doubled, 0, MESSAGE_PICTURE_TOO_LARGE});
    return movies;
}

}  // namespace kivo::test_support
