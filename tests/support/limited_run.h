#pragma once
// Runs a built program in a child process with limits, for tests of what hostile input may make a
// command do: an address-space limit, a watchdog that ends a hung run, and the peak resident
// memory the run reached.
#include <cstdint>
#include <string>
#include <vector>

namespace kivo::test_support {

struct LimitedRun {
    std::vector<std::string> environment;      // NAME=VALUE set for the run, beside the test's own
    std::string standard_input = "/dev/null";  // a path the child reads as its standard input
    uint64_t address_space_limit = 0;          // bytes; 0 = none
    unsigned watchdog_seconds = 120;           // the child is killed by SIGALRM past this
};

struct LimitedResult {
    int exit_code = -1;  // -1 when the child did not exit by itself
    int signal = 0;      // the signal that ended it, if one did
    uint64_t peak_resident_bytes = 0;
    std::string err;
};

LimitedResult run_limited(const std::string& program, const std::vector<std::string>& arguments,
                          const LimitedRun& limits = {});

// True in builds whose sanitizers reserve huge address space and add their own memory, where
// neither an address-space limit nor a resident-memory figure says anything about our code.
bool sanitized_build();

}  // namespace kivo::test_support
