#pragma once
// The inputs of the tools: checked before any work so that every command names an input it
// cannot read the same way, and registered so that no output overwrites them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kivo::tools {

// A ContainerReadFn over a std::ifstream given as the context: reads up to size bytes at position.
size_t read_from_stream(void* stream, uint64_t position, void* destination, size_t size);

// "" when the file can be opened for reading, else "PATH: reason" with the system's reason
// ("No such file or directory", "Is a directory", "Permission denied"). "-" (standard input) is
// always readable.
std::string input_problem(const std::string& path);

// The form of every message about one file, "kivo: PATH: reason", and the failure that prints it on
// stderr and throws CLI::RuntimeError(1).
std::string file_message(const std::string& path, const std::string& reason);
[[noreturn]] void fail_file(const std::string& path, const std::string& reason);

// Every input of a command: each must be readable, and none may be written by the command's
// outputs (protect_input). A failure prints "kivo: PATH: reason" on stderr and throws
// CLI::RuntimeError(1).
void take_inputs(const std::vector<std::string>& paths);

}  // namespace kivo::tools
