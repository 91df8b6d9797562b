// kivo: the command-line tool around the library.
#include <CLI/CLI.hpp>

#include "tools/commands.h"

int main(int argc, char** argv) {
    CLI::App app{"kivo: inspect, decode, encode and benchmark Kivo movies"};
    app.require_subcommand(1);
    kivo::tools::add_info_command(app);
    kivo::tools::add_decode_command(app);
    kivo::tools::add_encode_command(app);
    kivo::tools::add_selfrun_command(app);
    kivo::tools::add_bench_command(app);
    kivo::tools::add_thumbnail_command(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    return 0;
}
