/*
 * Builds the bash completion and the man pages as strings from the registered CLI11 commands, and
 * adds the command that writes them to disk. The generate-docs callback runs during parsing and
 * walks the whole app, so commands must be registered before the parse to appear. It reads the
 * player's help text first, then builds and writes one file after another.
 */
#include "tools/manual.h"

#include <cstdio>
#include <fstream>
#include <set>
#include <vector>

#include <sstream>

namespace kivo::tools {
namespace {

// Passing a filter makes CLI11 go through the registered subcommands; without one it returns those
// selected on the command line. An empty group marks a hidden command.
std::vector<CLI::App*> commands_of(CLI::App& app) {
    std::vector<CLI::App*> out;
    for (CLI::App* command : app.get_subcommands([](CLI::App* c) { return !c->get_group().empty(); })) {
        out.push_back(command);
    }
    return out;
}

// The option words a command takes: --long and -s names (positionals take file names).
std::string option_words(const CLI::App& command) {
    // Each option gives its long names first: one declared as "-o,--output" adds "--output -o". A
    // pure positional has neither kind of name and adds nothing.
    std::string words;
    for (const CLI::Option* option : command.get_options()) {
        for (const std::string& name : option->get_lnames()) {
            words += (words.empty() ? "--" : " --") + name;
        }
        for (const std::string& name : option->get_snames()) {
            words += (words.empty() ? "-" : " -") + name;
        }
    }
    return words;
}

// Roff escapes: a leading dot or quote would be a request, a backslash an escape.
std::string roff_text(const std::string& text) {
    std::string out;
    bool line_start = true;
    for (char c : text) {
        if (line_start && (c == '.' || c == '\'')) {
            // \& has no width and prints nothing; it only moves the dot or quote away from the
            // start of the line.
            out += "\\&";
        }
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            // A bare - may be typeset as a hyphen; \- keeps the minus sign that users type in
            // options.
            out += "\\-";
        } else {
            out += c;
        }
        line_start = c == '\n';
    }
    // Callers append a request such as .fi right after this text, and a request counts only at the
    // start of a line.
    if (!out.empty() && out.back() != '\n') {
        out += '\n';
    }
    return out;
}

bool write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing pushes out the buffered bytes, so a late write error shows in the stream state only
    // after it.
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

std::string bash_completion(CLI::App& app) {
    std::string commands;
    std::string cases;
    for (CLI::App* command : commands_of(app)) {
        commands += (commands.empty() ? "" : " ") + command->get_name();
        // help gets its own branch below, offering the command names. A branch made here would
        // come first in the case statement and win.
        if (command->get_name() != "help") {
            cases += "        " + command->get_name() + ") words=\"" + option_words(*command) + "\" ;;\n";
        }
    }
    return "# bash completion for kivo, generated from its command definitions\n"
           "_kivo() {\n"
           "    local current=${COMP_WORDS[COMP_CWORD]}\n"
           "    if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
           "        COMPREPLY=($(compgen -W \"" +
           commands +
           " --help --version\" -- \"$current\"))\n"
           "        return\n"
           "    fi\n"
           "    local words=\"\"\n"
           "    case ${COMP_WORDS[1]} in\n" +
           cases + "        help) words=\"" + commands +
           "\" ;;\n"
           "    esac\n"
           "    if [[ $current == -* || ${COMP_WORDS[1]} == help ]]; then\n"
           "        COMPREPLY=($(compgen -W \"$words\" -- \"$current\"))\n"
           "    else\n"
           "        COMPREPLY=($(compgen -f -- \"$current\"))\n"
           "    fi\n"
           "}\n"
           "complete -o filenames -F _kivo kivo\n";
}

std::string kivo_man_page(CLI::App& app) {
    // Drops the first six characters, "kivo: ", from the description set in main, since the NAME
    // line already has the name. Changing that prefix means changing this number; a description
    // shorter than six characters makes substr throw.
    std::string page = ".TH KIVO 1\n.SH NAME\nkivo \\- " + roff_text(app.get_description().substr(6));
    page +=
        ".SH SYNOPSIS\n.B kivo\n.I command\n[options]\n.br\n.B kivo help\n[command]\n.br\n.B kivo "
        "--version\n";
    page += ".SH COMMANDS\n";
    for (CLI::App* command : commands_of(app)) {
        // .nf turns off line filling so the help keeps its columns, and .fi turns it back on.
        page += ".SS " + command->get_name() + "\n.nf\n" + roff_text(command->help("kivo")) + ".fi\n";
    }
    page +=
        ".SH EXIT STATUS\n0 on success; 1 for a usage error, a file that cannot be read or written, or a "
        "damaged movie; 2 when a movie ends early.\n";
    return page;
}

std::string player_man_page(const std::string& help_text) {
    return ".TH ZIVARARO 1\n.SH NAME\nZivaRaro \\- play Kivo movies\n.SH SYNOPSIS\n.B ZivaRaro\n"
           ".I movie ...\n[/switches]\n.SH DESCRIPTION\n.nf\n" +
           roff_text(help_text) + ".fi\n";
}

void add_generate_docs_command(CLI::App& app) {
    // The options and the callback use these strings during the parse, after this function has
    // returned, so the callback's copies of the pointers keep them alive.
    auto directory = std::make_shared<std::string>();
    auto player_help = std::make_shared<std::string>();
    // No group: left out of the help, the completion and the man page.
    CLI::App* command =
        app.add_subcommand("generate-docs", "write kivo.bash, kivo.1 and ZivaRaro.1")->group("");
    command->add_option("directory", *directory, "where to write them")->required();
    command
        ->add_option("--player-help", *player_help, "the player's help text (what `ZivaRaro --help` prints)")
        ->required();
    command->callback([&app, directory, player_help] {
        std::ifstream in(*player_help, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        // Copying through rdbuf() does not update the state of in, which therefore tells only of a
        // failed open; the empty test covers a file that gave no bytes.
        if (!in || text.str().empty()) {
            std::fprintf(stderr, "kivo: %s: cannot read the player's help text\n", player_help->c_str());
            throw CLI::RuntimeError(1);
        }
        const std::string base = *directory + "/";
        // Stops at the first file that fails; those written before it stay.
        if (!write_text(base + "kivo.bash", bash_completion(app)) ||
            !write_text(base + "kivo.1", kivo_man_page(app)) ||
            !write_text(base + "ZivaRaro.1", player_man_page(text.str()))) {
            std::fprintf(stderr, "kivo: %s: cannot write\n", directory->c_str());
            throw CLI::RuntimeError(1);
        }
    });
}

}  // namespace kivo::tools
