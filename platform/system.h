#pragma once
// Facts about the machine and the running program.
#include <string>

namespace kivo::platform {

// Processors this process may run on; at least 1.
int processor_count();

// The full path of the running executable; empty when it cannot be found.
std::string executable_path();

}  // namespace kivo::platform
