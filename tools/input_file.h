#pragma once
// Reading a movie file's header, tables and index for the tools.
#include <cstddef>
#include <cstdint>

namespace kivo::tools {

// A ContainerReadFn over a std::ifstream given as the context: reads up to size bytes at position.
size_t read_from_stream(void* stream, uint64_t position, void* destination, size_t size);

}  // namespace kivo::tools
