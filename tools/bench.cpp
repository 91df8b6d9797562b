// kivo bench: plays a movie through the whole engine, as the player does but with no window (or,
// with --show, in a window through the display buffer), and prints the playback summary. The tool
// to tell whether a machine plays a movie in real time.
#include <cstdio>
#include <memory>
#include <string>

#include "display/display_buffer.h"
#include "tools/bench_playback.h"
#include "sound/sound_system.h"
#include "tools/commands.h"
#include "tools/input_file.h"

namespace kivo::tools {
namespace {

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "kivo bench: %s\n", message.c_str());
    throw CLI::RuntimeError(1);
}

}  // namespace

void add_bench_command(CLI::App& app) {
    auto* sub =
        app.add_subcommand("bench", "Play a movie through the whole engine and print the playback summary");
    auto options = std::make_shared<BenchOptions>();
    auto style = std::make_shared<int>(0);
    sub->add_option("MOVIE", options->movie, "The movie file")->required();
    sub->add_flag("--realtime", options->realtime, "Play at the movie's rate (default: as fast as possible)");
    sub->add_option("--workers", options->workers, "Decode workers, 1 or 2 (default 2)");
    sub->add_option("--track", options->track, "Play the sound track with this id (default: id 0)");
    sub->add_option("--sound", options->sound,
                    "Sound output: " + sound_backend_names(", ", " or ") + " (default)");
    sub->add_flag("--show", options->show, "Show the frames in a window through the display buffer");
    sub->add_option("--style", *style, "Blit style of --show, 0 (automatic) to 10");
    sub->add_option("--read-rate", options->read_rate,
                    "Read the movie no faster than this many bytes per second");
    sub->add_flag("--quiet", options->quiet, "No progress on stderr");
    sub->footer(
        "The summary is the player's own text: its slowest and peak frames count from 1, as the player's "
        "summary always has, where the tool's options and other messages count frames from 0. A damaged "
        "movie "
        "is named on stderr with its first frame that cannot be read, counting from 0.");
    sub->callback([options, style] {
        if (options->workers != 1 && options->workers != 2) fail("--workers takes 1 or 2");
        if (*style < 0 || static_cast<uint32_t>(*style) >= BLIT_STYLE_COUNT) fail("--style takes 0 to 10");
        if (*style != 0 && !options->show) fail("--style goes with --show");
        if (options->track > 0xFFFFFFFFll) fail("--track takes a track id");
        options->style = static_cast<uint32_t>(*style);
        take_inputs({options->movie});
        std::string summary, error;
        if (!tools::bench_play(*options, &summary, &error)) fail_file(options->movie, error);
        std::fputs(summary.c_str(), stdout);
        std::fflush(stdout);
        // The frames before the damage were measured, but a damaged movie is no success.
        if (!error.empty()) fail_file(options->movie, error);
    });
}

}  // namespace kivo::tools
