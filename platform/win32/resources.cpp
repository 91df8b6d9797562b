/*
 * Loads a string from the executable's own string table into the caller's buffer, with null or
 * empty buffers and failed loads all giving 0.
 */
#include "platform/win32/resources.h"

#include "platform/win32/system_headers.h"

namespace kivo::platform {

size_t load_string_resource(uint32_t id, char* out, size_t size) {
    if (out == nullptr || size == 0) return 0;
    out[0] = '\0';
    const int capacity = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size);
    const int got = LoadStringA(GetModuleHandleA(nullptr), id, out, capacity);
    return got > 0 ? static_cast<size_t>(got) : 0;
}

}  // namespace kivo::platform
