#pragma once
// Each subcommand of the `kivo` tool adds itself to the application here; its file holds its options
// and its action.
#include <CLI/CLI.hpp>

namespace kivo::tools {

// kivo encode (tools/encode.cpp).
void add_encode_command(CLI::App& app);

}  // namespace kivo::tools
