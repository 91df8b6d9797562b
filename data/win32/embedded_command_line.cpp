#include "data/embedded_command_line.h"

#include "platform/win32/resources.h"

namespace kivo::data {

// On Windows the line is string 16 of the executable's string table (data/win32/resources.rc).
void read_embedded_command_line(char* out, size_t size) {
    char line[EMBEDDED_COMMAND_LINE_SIZE + 1];
    const size_t got = platform::load_string_resource(16, line, sizeof line);
    for (size_t i = 0; i < size && i < EMBEDDED_COMMAND_LINE_SIZE; i++) out[i] = i < got ? line[i] : '\0';
}

}  // namespace kivo::data
