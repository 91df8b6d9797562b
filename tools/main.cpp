// kivo: the command-line tool around the library.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "tools/commands.h"
#include "tools/manual.h"

#ifndef KIVO_TOOL_VERSION
#define KIVO_TOOL_VERSION "unknown"
#endif

int main(int argc, char** argv) {
    CLI::App app{"kivo: inspect, decode, encode and benchmark Kivo movies"};
    app.name("kivo");
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("kivo ") + KIVO_TOOL_VERSION);
    kivo::tools::add_info_command(app);
    kivo::tools::add_decode_command(app);
    kivo::tools::add_encode_command(app);
    kivo::tools::add_selfrun_command(app);
    kivo::tools::add_bench_command(app);
    kivo::tools::add_thumbnail_command(app);

    // kivo help [COMMAND]: the same text as --help, on standard output.
    std::string topic;
    CLI::App* help = app.add_subcommand("help", "show the help of the tool or of one command");
    help->add_option("command", topic, "the command to describe");
    help->callback([&app, &topic] {
        if (topic.empty()) {
            // app.help() would describe the selected command, which is help itself.
            std::fputs(app.get_formatter()->make_help(&app, "kivo", CLI::AppFormatMode::Normal).c_str(),
                       stdout);
            return;
        }
        for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
            if (command->get_name() == topic) {
                std::fputs(command->help("kivo").c_str(), stdout);
                return;
            }
        }
        std::fprintf(stderr, "kivo help: no command named %s\n", topic.c_str());
        throw CLI::RuntimeError(1);
    });
    kivo::tools::add_generate_docs_command(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // The library's own codes for usage errors (100 and up) mean one thing here: exit 1.
        const int code = app.exit(e);
        return code >= 100 ? 1 : code;
    }
    return 0;
}
