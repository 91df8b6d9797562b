#pragma once
// Windows only: the executable's own string resources.
#include <cstddef>
#include <cstdint>

namespace kivo::platform {

// Copies string `id` of the running executable's string table into `out` (at most size - 1
// characters, in the system's code page, then a terminator). The number of characters copied; 0
// when the table has no such string.
size_t load_string_resource(uint32_t id, char* out, size_t size);

}  // namespace kivo::platform
