// kivo selfrun PLAYER MOVIE -o OUT [--switches "..."]: a player that plays its own movie when started
// without arguments.
#include "tools/selfrun.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

#include "format/container.h"
#include "base/error_text.h"
#include "data/embedded_command_line.h"
#include "input/stream_source.h"
#include "platform/file.h"
#include "tools/commands.h"
#include "tools/input_file.h"
#include "tools/output_file.h"

namespace kivo::tools {
namespace {

bool read_file(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open " + path;
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        *error = "cannot read " + path;
        return false;
    }
    return true;
}

// The movie may come from standard input or a FIFO: the same stream loading as the other commands,
// so a FIFO with no writer ends in a message rather than a hang.
bool read_movie(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    platform::FileHandle held = platform::NO_FILE;
    // Negative means failure with the reason in error_text, zero sends the path to read_file, and
    // a positive result leaves the content behind held, which must be closed here.
    const int from_stream = stream_source_load(path.c_str(), &held);
    if (from_stream < 0) {
        *error = path + ": " + error_text;
        return false;
    }
    if (from_stream == 0) return read_file(path, bytes, error);
    uint64_t size = 0;
    // Reading starts at the first byte, wherever loading left the file position.
    bool ok = platform::file_size(held, &size) == 1 && platform::file_seek(held, 0) == 1;
    if (ok) {
        bytes->resize(static_cast<size_t>(size));
        uint64_t done = 0;
        while (ok && done < size) {
            // The count is 32 bits wide, so a large movie is read in pieces of at most 1 GiB: 2.5
            // GiB takes reads of 1, 1 and 0.5.
            const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(size - done, uint32_t{1} << 30));
            const uint32_t got = platform::file_read(held, bytes->data() + done, chunk);
            // A short read is an error and ends the loop; otherwise a read that returns 0 would be
            // repeated for ever.
            ok = got == chunk;
            done += got;
        }
    }
    // Also reached after a failed size, seek or read, so the handle is closed on those paths too.
    platform::file_close(held);
    if (!ok) *error = "cannot read " + path;
    return ok;
}

// A program: executable, put in place only when complete.
bool write_executable(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    // OutputFile reports trouble by exceptions, turned here into the false result and message that
    // the other steps use. commit comes last, so a write that throws never reaches it.
    try {
        OutputFile out(path, true);
        out.write(bytes.data(), bytes.size());
        out.commit();
    } catch (const std::runtime_error& e) {
        *error = e.what();
        return false;
    }
    return true;
}

}  // namespace

bool find_embedded_command_line(const std::vector<uint8_t>& player, size_t* offset, std::string* error) {
    const std::string filler(data::EMBEDDED_COMMAND_LINE_SIZE, data::EMBEDDED_FILLER);
    auto first = std::search(player.begin(), player.end(), filler.begin(), filler.end());
    if (first == player.end()) {
        *error =
            "the player has no embedded command line (512 '~' characters); is it already a self-running "
            "copy?";
        return false;
    }
    // The line is exactly 512 long: a longer run would leave its start in doubt.
    const size_t at = static_cast<size_t>(first - player.begin());
    // The search gives the earliest match, so for a run of 513 from byte 1000, at is 1000 and the
    // '~' at byte 1512 shows that the run is too long.
    const bool longer = (at > 0 && player[at - 1] == static_cast<uint8_t>(data::EMBEDDED_FILLER)) ||
                        (at + filler.size() < player.size() &&
                         player[at + filler.size()] == static_cast<uint8_t>(data::EMBEDDED_FILLER));
    // Searching again from first + 1 finds a separate second run further on.
    if (longer || std::search(first + 1, player.end(), filler.begin(), filler.end()) != player.end()) {
        *error =
            "the player holds more than one run of 512 '~' characters; its command line cannot be told apart";
        return false;
    }
    *offset = at;
    return true;
}

// All checks come before the first write to *out, so a refusal leaves it as it was.
bool build_self_running_movie(const std::vector<uint8_t>& player, const std::vector<uint8_t>& movie,
                              const std::string& switches, std::vector<uint8_t>* out, std::string* error) {
    size_t line_at = 0;
    if (!find_embedded_command_line(player, &line_at, error)) return false;
    // The container is opened only to prove that the movie can be parsed, and is released at once;
    // the movie's bytes are appended unchanged.
    MovieContainer container{};
    if (!container_from_memory(&container, movie.data(), movie.size())) {
        *error = std::string("the movie is not a playable Kivo movie: ") + error_text;
        return false;
    }
    container_release(&container);
    if (switches.find(data::EMBEDDED_FILLER) != std::string::npos) {
        *error = "the switches may not hold '~' (it ends the embedded command line)";
        return false;
    }
    // The movie starts where the player ends, and overwriting the line in place keeps the player's
    // length, so that length is the offset. A player of 300000 bytes with switches "/L /S" gives
    // ":300000 /L /S", 13 characters.
    std::string line = ":" + std::to_string(player.size());
    if (!switches.empty()) line += " " + switches;
    // The player takes at most 510 characters of its embedded line.
    if (line.size() > 510) {
        *error = "the command line is longer than the 510 characters the player reads";
        return false;
    }
    *out = player;
    // No terminator is copied: the filler behind the text stays, at least 2 of the 512 characters,
    // and ends the line.
    std::memcpy(out->data() + line_at, line.data(), line.size());
    out->insert(out->end(), movie.begin(), movie.end());
    return true;
}

void add_selfrun_command(CLI::App& app) {
    struct Options {
        std::string player, movie, output, switches;
    };
    // Shared with the callback, which runs when the command line is parsed, after this function
    // has returned.
    auto options = std::make_shared<Options>();
    CLI::App* command =
        app.add_subcommand("selfrun", "make a self-running movie: a player copy that plays its own movie");
    command->add_option("player", options->player, "the ZivaRaro player to copy")->required();
    command->add_option("movie", options->movie, "the Kivo movie to append")->required();
    command->add_option("-o,--output", options->output, "the self-running program to write")->required();
    command->add_option("--switches", options->switches, "switches stored with the movie, e.g. \"/L /S\"");
    command->callback([options] {
        std::vector<uint8_t> player, movie, out;
        std::string error;
        take_inputs({options->player, options->movie});
        // Each step runs only if those before it succeeded, so error holds the first failure and
        // the output is not opened until the whole program stands in memory.
        if (!read_file(options->player, &player, &error) || !read_movie(options->movie, &movie, &error) ||
            !build_self_running_movie(player, movie, options->switches, &out, &error) ||
            !write_executable(options->output, out, &error)) {
            std::cerr << "kivo selfrun: " << error << "\n";
            throw CLI::RuntimeError(1);
        }
    });
}

}  // namespace kivo::tools
