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

namespace {

uint32_t read16(const std::vector<uint8_t>& b, size_t at) {
    return at + 2 <= b.size() ? static_cast<uint32_t>(b[at] | b[at + 1] << 8) : 0;
}
uint32_t read32(const std::vector<uint8_t>& b, size_t at) {
    return at + 4 <= b.size() ? read16(b, at) | read16(b, at + 2) << 16 : 0;
}

// One level of a resource directory (at `directory` inside the section): the entry with this id,
// its offset field (high bit: another directory), or false.
bool resource_entry(const std::vector<uint8_t>& b, size_t section, size_t section_size, uint32_t directory,
                    uint32_t id, uint32_t* target) {
    const size_t at = section + directory;
    if (directory > section_size || section_size - directory < 16) return false;
    const uint32_t named = read16(b, at + 12), ids = read16(b, at + 14);
    const size_t entries = at + 16;
    const uint64_t count = uint64_t{named} + ids;
    if (count * 8 > section_size - directory - 16) return false;
    for (uint32_t i = named; i < named + ids; i++) {
        if (read32(b, entries + size_t{i} * 8) == id) {
            *target = read32(b, entries + size_t{i} * 8 + 4);
            return true;
        }
    }
    return false;
}

}  // namespace

int find_pe_command_line(const std::vector<uint8_t>& b, size_t* offset, std::string* error) {
    if (b.size() < 0x40 || b[0] != 'M' || b[1] != 'Z') return 0;
    const uint32_t pe = read32(b, 0x3C);
    if (pe > b.size() - 24 || read32(b, pe) != 0x00004550u) return 0;
    auto fail = [error](const char* why) {
        *error = std::string("the Windows player's string table is damaged or missing: ") + why;
        return -1;
    };
    const uint32_t sections = read16(b, pe + 6), optional_size = read16(b, pe + 20);
    const size_t optional = size_t{pe} + 24;
    const uint32_t magic = read16(b, optional);
    // The data directories follow the optional header's fixed part; the resources are the third.
    const size_t directories = optional + (magic == 0x20B ? 112 : magic == 0x10B ? 96 : 0);
    if (directories == optional || directories + 3 * 8 > optional + optional_size)
        return fail("no data directories");
    const uint32_t resource_rva = read32(b, directories + 2 * 8);
    if (resource_rva == 0) return fail("no resources");
    // The section that holds the resources, and where its bytes lie in the file.
    size_t section = 0, section_size = 0;
    for (uint32_t i = 0; i < sections; i++) {
        const size_t header = optional + optional_size + size_t{i} * 40;
        if (header + 40 > b.size()) return fail("section table cut short");
        const uint32_t rva = read32(b, header + 12), raw_size = read32(b, header + 16),
                       raw = read32(b, header + 20);
        if (resource_rva >= rva && resource_rva - rva < raw_size) {
            if (raw > b.size() || raw_size > b.size() - raw) return fail("resource section outside the file");
            section = raw + (resource_rva - rva);
            section_size = raw_size - (resource_rva - rva);
            break;
        }
    }
    if (section_size == 0) return fail("resource section not found");
    // Type 6 (strings), then block 2 (strings 16 to 31), then its first language.
    uint32_t next = 0;
    if (!resource_entry(b, section, section_size, 0, 6, &next) || !(next & 0x80000000u))
        return fail("no string table");
    if (!resource_entry(b, section, section_size, next & 0x7FFFFFFFu, 2, &next) || !(next & 0x80000000u))
        return fail("no string 16");
    const uint32_t languages = next & 0x7FFFFFFFu;
    if (languages > section_size || section_size - languages < 24) return fail("no string 16");
    const uint32_t data_entry = read32(b, section + languages + 16 + 4);
    if (data_entry & 0x80000000u || data_entry > section_size - 8) return fail("no string 16");
    const uint32_t data_rva = read32(b, section + data_entry),
                   data_size = read32(b, section + data_entry + 4);
    if (data_rva < resource_rva || data_rva - resource_rva > section_size ||
        data_size > section_size - (data_rva - resource_rva))
        return fail("string block outside its section");
    const size_t block = section + (data_rva - resource_rva);
    // String 16 is the block's first: its length, then its characters.
    const size_t length = read16(b, block);
    if (length != data::EMBEDDED_COMMAND_LINE_SIZE || data_size < 2 + 2 * length)
        return fail("string 16 is not 512 characters long (is it already a self-running copy?)");
    for (size_t i = 0; i < length; i++) {
        if (read16(b, block + 2 + 2 * i) != static_cast<uint32_t>(data::EMBEDDED_FILLER))
            return fail("string 16 is not all '~' (is it already a self-running copy?)");
    }
    *offset = block + 2;
    return 1;
}

bool build_self_running_movie(const std::vector<uint8_t>& player, const std::vector<uint8_t>& movie,
                              const std::string& switches, std::vector<uint8_t>* out, std::string* error) {
    size_t line_at = 0;
    const int windows = find_pe_command_line(player, &line_at, error);
    if (windows < 0 || (windows == 0 && !find_embedded_command_line(player, &line_at, error))) return false;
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
    std::string line = ":" + std::to_string(player.size());
    if (!switches.empty()) line += " " + switches;
    // The player takes at most 510 characters of its embedded line.
    if (line.size() > 510) {
        *error = "the command line is longer than the 510 characters the player reads";
        return false;
    }
    *out = player;
    if (windows == 1) {
        // The string table holds UTF-16 characters; the player reads them back in its code page, which
        // agrees with these only for ASCII.
        for (size_t i = 0; i < line.size(); i++) {
            const auto c = static_cast<unsigned char>(line[i]);
            if (c >= 0x80) {
                *error = "the switches of a Windows player must be ASCII";
                return false;
            }
            (*out)[line_at + 2 * i] = c;
            (*out)[line_at + 2 * i + 1] = 0;
        }
    } else {
        std::memcpy(out->data() + line_at, line.data(), line.size());
    }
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
