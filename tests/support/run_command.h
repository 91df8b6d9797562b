#pragma once
// Runs a built executable from a test and collects what it did.
#include <string>
#include <vector>

namespace kivo::test_support {

struct CommandResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs program (a path) with the arguments, each passed as one word; extra_environment entries
// are NAME=VALUE pairs set for the run only.
CommandResult run_command(const std::string& program, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& extra_environment = {});

// $KIVO_BUILD_DIR/name, or name beside the running test program when the variable is missing.
std::string built_program(const std::string& name);

// A fresh empty directory under the system's temporary directory, removed by the destructor.
struct TemporaryDirectory {
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    std::string path;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

std::string read_whole_file(const std::string& path);
bool write_text_file(const std::string& path, const std::string& text);

}  // namespace kivo::test_support
