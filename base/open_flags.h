#pragma once
// The word a caller gives movie_open; merged with the file's flags into Movie::flags.
#include <cstdint>

namespace kivo {

constexpr uint32_t OPEN_NO_FRAME_PLANES = 0x00000400;
constexpr uint32_t OPEN_RATE_OVERRIDE = 0x00001000;
constexpr uint32_t OPEN_PRELOAD = 0x00002000;
constexpr uint32_t OPEN_TRACK_LIST = 0x00004000;
constexpr uint32_t OPEN_OLD_LAYOUT = 0x00008000;
constexpr uint32_t OPEN_SWAP_CHROMA = 0x00010000;
constexpr uint32_t OPEN_GRAYSCALE = 0x00020000;
constexpr uint32_t OPEN_NEVER_SKIP = 0x00080000;
constexpr uint32_t OPEN_ALPHA = 0x00100000;
constexpr uint32_t OPEN_NO_INITIAL_FILL = 0x00200000;
constexpr uint32_t OPEN_READ_RATE = 0x00400000;
constexpr uint32_t OPEN_FILE_HANDLE = 0x00800000;
constexpr uint32_t OPEN_READ_BUFFER_SIZE = 0x01000000;
constexpr uint32_t OPEN_CUSTOM_READER = 0x02000000;
constexpr uint32_t OPEN_FROM_MEMORY = 0x04000000;
constexpr uint32_t OPEN_NO_IO_THREAD = 0x08000000;
constexpr uint32_t OPEN_SCALE_MASK = 0x70000000;
constexpr int OPEN_SCALE_SHIFT = 28;
// Passed through into the movie's flags unchanged.
constexpr uint32_t OPEN_PASS_THROUGH = 0x80000000;

}  // namespace kivo
