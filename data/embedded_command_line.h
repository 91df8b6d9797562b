#pragma once
// The command line stored inside the executable: 512 characters, '~' filler until a tool that
// builds self-running movies writes a command line over its start.
#include <cstddef>

namespace kivo::data {

constexpr size_t EMBEDDED_COMMAND_LINE_SIZE = 512;
constexpr char EMBEDDED_FILLER = '~';
// The ELF section that holds the 512 bytes, so that a tool can find and overwrite them.
constexpr const char* EMBEDDED_COMMAND_LINE_SECTION = ".kivo_cmdline";

// Copies the stored bytes as they are in the running executable (no terminator added).
void read_embedded_command_line(char* out, size_t size);

}  // namespace kivo::data
