#pragma once
// Movies for the player's end-to-end tests and a way to run the built player on them.
#include <cstdint>
#include <string>
#include <vector>

#include "support/run_command.h"

namespace kivo::player_test {

struct TestMovie {
    int frames = 8;
    int width = 64;
    int height = 48;
    uint32_t rate_numerator = 25;
    uint32_t rate_denominator = 1;
    bool sound = false;
    int keyint = 10;     // a key frame every keyint frames
    bool sweep = false;  // with sound: a tone that rises all through, so no stretch repeats
};

// The movie's bytes (moving shapes, a melody when asked).
std::vector<uint8_t> make_movie(const TestMovie& movie);
// Writes it; false on failure.
bool write_movie(const std::string& path, const TestMovie& movie);

struct PlayerRun {
    int exit_code = -1;
    std::string out, err;
    std::vector<std::string> trace;  // the player's trace lines
    double seconds = 0;              // wall time of the run
};

// Runs `program` (default the built ZivaRaro) in dir, bounded by a minute, on the headless video
// driver and the silent sound driver, with messages on stderr, the profile kept in dir and the
// trace written to dir/trace. extra: more NAME=VALUE pairs (they come after the defaults and win).
PlayerRun run_player(const std::string& dir, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& extra = {}, const std::string& program = "");

// The number after "LABEL: " in a summary, or -1.
long summary_value(const std::string& text, const std::string& label);
// The text after "LABEL: " up to the end of its line, or "".
std::string summary_text(const std::string& text, const std::string& label);

// Trace lines beginning with prefix.
std::vector<std::string> trace_lines(const PlayerRun& run, const std::string& prefix);
// Index of the first trace line beginning with prefix, or -1.
int trace_index(const PlayerRun& run, const std::string& prefix);

}  // namespace kivo::player_test
