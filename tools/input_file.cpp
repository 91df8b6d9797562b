#include "tools/input_file.h"

#include <fstream>

namespace kivo::tools {

size_t read_from_stream(void* stream, uint64_t position, void* destination, size_t size) {
    auto* in = static_cast<std::ifstream*>(stream);
    in->clear();
    in->seekg(static_cast<std::streamoff>(position));
    if (!*in) return 0;
    in->read(static_cast<char*>(destination), static_cast<std::streamsize>(size));
    return static_cast<size_t>(in->gcount());
}

}  // namespace kivo::tools
