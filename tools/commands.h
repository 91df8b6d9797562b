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
// kivo selfrun PLAYER MOVIE -o OUT [--switches "..."] (tools/selfrun.cpp).
void add_selfrun_command(CLI::App& app);

// kivo decode MOVIE [--y4m OUT.y4m] [--alpha OUT.gray] [--wav OUT.wav [--track T]]
//     [--raw OUT.bin --surface NAME [--scale M] [--table] [--copy-flags HEX]] [--png PATTERN]
//     [--frame N -o OUT.png] [--frames FIRST:LAST] [--start TIME] [--duration TIME] [--quiet]: every
// frame decoded in order as playback decodes it, the chosen range (frames counted from 0, as the
// library's index counts them) written as YUV4MPEG2 pictures, raw alpha planes, copy-out buffers
// and PNG pictures, and a sound track as a WAVE file.
void add_decode_command(CLI::App& app);

// kivo bench MOVIE [--realtime] [--workers 1|2] [--track ID] [--sound waveout|directsound|silent]
//     [--show [--style N]] [--quiet]: plays the movie through the whole engine and prints the
// playback summary.
void add_bench_command(CLI::App& app);

// kivo thumbnail MOVIE OUT.png [--size N] [--time T]: a picture of the movie at most N pixels on
// its longer side (tools/thumbnail.cpp).
void add_thumbnail_command(CLI::App& app);

}  // namespace kivo::tools
