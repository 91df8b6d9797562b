#pragma once
// The bash completion and the man pages, made from the same command definitions and help texts the
// programs print, so that they cannot drift apart. `kivo generate-docs DIR` writes them at build time.
#include <CLI/CLI.hpp>

#include <string>

namespace kivo::tools {

// A bash completion script for `kivo`: the commands, and each command's options.
std::string bash_completion(CLI::App& app);
// kivo.1: the tool's and each command's help text, with the exit statuses.
std::string kivo_man_page(CLI::App& app);
// ZivaRaro.1: the player's own help text.
std::string player_man_page();

// Adds the hidden `generate-docs DIR` command writing kivo.bash, kivo.1 and ZivaRaro.1 into DIR.
void add_generate_docs_command(CLI::App& app);

}  // namespace kivo::tools
