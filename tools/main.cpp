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
    // A first word that is neither an option nor a command is named as such, not taken for a
    // missing command.
    const auto is_command = [&app](const char* word) {
        const auto named =
            app.get_subcommands([word](CLI::App* command) { return command->check_name(word); });
        return !named.empty();
    };
    if (argc == 1) {
        std::fprintf(stderr, "kivo: a command is required (kivo help lists them)\n");
        return 1;
    }
    const std::string first = argv[1];
    if (first[0] != '-' && !is_command(argv[1])) {
        std::fprintf(stderr, "kivo: no command named %s (kivo help lists them)\n", argv[1]);
        return 1;
    }
    if (first[0] == '-' && first != "-h" && first != "--help" && first != "--version") {
        std::fprintf(stderr, "kivo: %s was not expected here: options follow their command (kivo help)\n",
                     argv[1]);
        return 1;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::RuntimeError& e) {
        return e.get_exit_code();  // the command has said why
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
        // Every usage error exits with 1 and names the command it belongs to.
        std::string command = "kivo";
        for (const CLI::App* sub = &app; !sub->get_subcommands().empty();) {
            sub = sub->get_subcommands().front();
            command += " " + sub->get_name();
        }
        std::fprintf(stderr, "%s: %s\nRun '%s --help' for more information.\n", command.c_str(), e.what(),
                     command.c_str());
        return 1;
    }
    return 0;
}
