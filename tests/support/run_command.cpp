/*
 * Runs a program through the system shell and hands back its exit code and both output streams.
 * run_command builds one quoted command line whose redirections lead into a scratch directory,
 * then reads the files back before that directory is removed.
 */
#include "support/run_command.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/system.h"

namespace kivo::test_support {
namespace {

// Single quotes keep every character but the single quote itself, which is closed, escaped and
// reopened.
std::string shell_word(const std::string& word) {
    // The word a'b comes out as 'a'\''b'.
    std::string out = "'";
    for (char c : word) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    out += "'";
    return out;
}

}  // namespace

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool write_text_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

TemporaryDirectory::TemporaryDirectory() {
    std::random_device device;
    std::mt19937_64 rng(device());
    for (;;) {
        std::filesystem::path p =
            std::filesystem::temp_directory_path() / ("kivo_test_" + std::to_string(rng()));
        // create_directory returns false when the name is already there, so a collision draws
        // another number; other errors throw.
        if (std::filesystem::create_directory(p)) {
            path = p.string();
            return;
        }
    }
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

CommandResult run_command(const std::string& program, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& extra_environment) {
    TemporaryDirectory scratch;
    std::string line = "(";
    if (!extra_environment.empty()) {
        // The shell does not take a quoted NAME=VALUE word as an assignment, so env sets the
        // variables instead.
        line += "env";
        for (const std::string& e : extra_environment) line += " " + shell_word(e);
        line += " ";
    }
    line += shell_word(program);
    for (const std::string& a : arguments) line += " " + shell_word(a);
    line += ") </dev/null >" + shell_word(scratch.file("out")) + " 2>" + shell_word(scratch.file("err")) +
            "; echo $? >" + shell_word(scratch.file("code"));
    CommandResult result;
    // The line ends with the echo, so this status tells whether the code file could be written,
    // not how the program did. On failure exit_code stays -1.
    if (std::system(line.c_str()) != 0) return result;
    result.out = read_whole_file(scratch.file("out"));
    result.err = read_whole_file(scratch.file("err"));
    std::string code = read_whole_file(scratch.file("code"));
    if (!code.empty()) result.exit_code = std::atoi(code.c_str());
    return result;
}

std::string built_program(const std::string& name) {
    const char* dir = std::getenv("KIVO_BUILD_DIR");
    // An empty variable counts as a missing one.
    if (dir != nullptr && dir[0] != '\0') return std::string(dir) + "/" + name;
    // Test programs are built beside the products.
    return (std::filesystem::path(platform::executable_path()).parent_path() / name).string();
}

}  // namespace kivo::test_support
