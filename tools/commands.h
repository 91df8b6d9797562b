#pragma once
// Each subcommand of the `kivo` tool adds itself to the application here; its file holds its options
// and its action. An action that fails prints its reason on stderr and throws CLI::RuntimeError
// with the exit code.
#include <CLI/CLI.hpp>

namespace kivo::tools {

// kivo info MOVIE [--json]: the header, the sound tracks and the index figures of a movie.
void add_info_command(CLI::App& app);
// kivo encode (tools/encode.cpp).
void add_encode_command(CLI::App& app);

// kivo decode MOVIE --y4m OUT.y4m [--alpha OUT.gray] [--frames FIRST:LAST] [--quiet]: every frame
// decoded in order, the chosen range written as YUV4MPEG2 pictures and raw alpha planes.
void add_decode_command(CLI::App& app);

}  // namespace kivo::tools
