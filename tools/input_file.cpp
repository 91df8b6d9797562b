/*
 * Gives the commands one way to check, read and report their input files: failures are printed to
 * stderr here and then thrown as CLI::RuntimeError, whose code main returns.
 */
#include "tools/input_file.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>

#include "platform/file.h"
#include "tools/output_file.h"

namespace kivo::tools {

size_t read_from_stream(void* stream, uint64_t position, void* destination, size_t size) {
    auto* in = static_cast<std::ifstream*>(stream);
    // Without this, one read past the end would make all later ones fail.
    in->clear();
    in->seekg(static_cast<std::streamoff>(position));
    if (!*in) return 0;
    in->read(static_cast<char*>(destination), static_cast<std::streamsize>(size));
    // Less than size at the end of the file; callers compare the two.
    return static_cast<size_t>(in->gcount());
}

std::string input_problem(const std::string& path) {
    if (path == "-") return "";
    const int error = platform::file_check_readable(path.c_str());
    return error == 0 ? "" : path + ": " + platform::file_error_text(error);
}

std::string file_message(const std::string& path, const std::string& reason) {
    return "kivo: " + path + ": " + reason;
}

void fail_file(const std::string& path, const std::string& reason) {
    std::fprintf(stderr, "%s\n", file_message(path, reason).c_str());
    throw CLI::RuntimeError(1);
}

void take_inputs(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        if (const std::string problem = input_problem(path); !problem.empty()) {
            std::fprintf(stderr, "kivo: %s\n", problem.c_str());
            throw CLI::RuntimeError(1);
        }
        // Reached only by readable paths; those before a failing one stay registered.
        protect_input(path);
    }
}

}  // namespace kivo::tools
