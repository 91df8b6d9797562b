#include "data/embedded_command_line.h"

namespace kivo::data {
namespace {

struct EmbeddedLine {
    char bytes[EMBEDDED_COMMAND_LINE_SIZE];
};

constexpr EmbeddedLine filler_line() {
    EmbeddedLine line{};
    for (char& c : line.bytes) c = EMBEDDED_FILLER;
    return line;
}

}  // namespace

// Writable and "used" so the compiler neither drops it nor folds its filler into the readers:
// the bytes in the file are overwritten after linking.
__attribute__((section(".kivo_cmdline"), used)) constinit EmbeddedLine embedded_command_line = filler_line();

void read_embedded_command_line(char* out, size_t size) {
    const volatile char* stored = embedded_command_line.bytes;
    for (size_t i = 0; i < size && i < EMBEDDED_COMMAND_LINE_SIZE; i++) out[i] = stored[i];
}

}  // namespace kivo::data
