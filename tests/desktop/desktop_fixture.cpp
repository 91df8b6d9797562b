/*
 * Reads the command from a thumbnailer file, fills in its placeholders and runs it with a time
 * limit, so tests use the very line a desktop would. Two small file helpers report through their
 * return value instead of throwing on a file system error.
 */
#include "desktop/desktop_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/generated_movie.h"

namespace kivo::desktop_test {

std::string thumbnailer_exec(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Exec=", 0) == 0) return line.substr(5);
    }
    return "";
}

test_support::CommandResult run_thumbnailer(const std::string& exec, const std::string& bin,
                                            const std::string& input, const std::string& output, int size) {
    std::istringstream words(exec);
    std::vector<std::string> argv;
    for (std::string word; words >> word;) {
        // Placeholders are replaced after the split and only as whole words, so a path with blanks
        // stays one argument.
        if (word == "%i") word = input;
        if (word == "%o") word = output;
        if (word == "%s") word = std::to_string(size);
        argv.push_back(word);
    }
    if (argv.empty()) return {};
    std::string program = bin + "/" + argv[0];
    argv.erase(argv.begin());
    return test_support::run_bounded(60, program, argv);
}

// The link itself is examined, not its target, so a dangling symbolic link counts as existing.
bool file_exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

bool copy_file(const std::string& from, const std::string& to) {
    std::error_code error;
    return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
}

}  // namespace kivo::desktop_test
