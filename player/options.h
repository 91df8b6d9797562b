#pragma once
// The player's own options, the arguments that begin with "--" (the switches begin with '/'):
// what they ask for, and the arguments left for the switch parser.
#include <string>
#include <vector>

namespace kivo {

struct PlayerOptions {
    enum class Action { play, help, version, bad_option };
    Action action = Action::play;
    std::string bad;                // the option that was not understood
    double start_seconds = 0;       // --start
    int volume_percent = 100;       // --volume: the sound's start level, of its full amplitude
    bool full_screen = false;       // --fullscreen: start in desktop full screen
    std::vector<const char*> rest;  // the program name and every other argument, in order
};

// "SS", "SS.mmm", "MM:SS" or "HH:MM:SS.mmm" in seconds; false for anything else.
bool parse_time_text(const std::string& text, double* seconds);

// Takes the player's options out of the arguments. "-h" counts as "--help".
PlayerOptions parse_player_options(int argc, const char* const* argv);

// The first argument that can only be a mistyped absolute path: it begins with '/', has a later
// '/', its last component has no extension, and neither it nor it with ".kvo" exists. "" when
// none is (a switch never holds a second '/').
std::string missing_movie_path(const std::vector<const char*>& arguments);

// The help text of the options and the keys, printed by --help under the switches' list.
const char* options_help_text();

}  // namespace kivo
