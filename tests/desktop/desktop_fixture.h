#pragma once
// What the desktop tests share: the thumbnailer run as its .thumbnailer file says, and files.
#include <string>
#include <vector>

#include "support/run_command.h"

namespace kivo::desktop_test {

// The words of the Exec line of the thumbnailer file at `path`, "" when it has none.
std::string thumbnailer_exec(const std::string& path);

// Runs an Exec line as a file manager does: %i the input, %o the output, %s the size; the program
// is looked up in `bin` first. At most 60 seconds.
test_support::CommandResult run_thumbnailer(const std::string& exec, const std::string& bin,
                                            const std::string& input, const std::string& output, int size);

bool file_exists(const std::string& path);
bool copy_file(const std::string& from, const std::string& to);

}  // namespace kivo::desktop_test
