/*
 * Splits the command line into the player's own options and everything else, and holds the time
 * parser and help text that go with them. parse_player_options walks the arguments once, passing
 * the value of --start to parse_time_text, and collects what it does not claim in rest, in the
 * original order. missing_movie_path looks through such a list for a mistyped path, skipping its
 * first entry as the program name. No state is kept between calls.
 */
#include "player/options.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace kivo {

// Folds the fields from left to right in base 60: "1:02:03.5" gives 1, then 62, then 3723.5. On
// failure *seconds keeps its old value, so a caller's default survives.
bool parse_time_text(const std::string& text, double* seconds) {
    double total = 0;
    int fields = 0;
    size_t p = 0;
    for (;;) {
        const size_t colon = text.find(':', p);
        const std::string field = text.substr(p, colon == std::string::npos ? std::string::npos : colon - p);
        // Catches empty text, a leading, doubled or trailing colon, and a fourth field.
        if (field.empty() || ++fields > 3) return false;
        const bool last = colon == std::string::npos;
        size_t points = 0;
        for (char c : field) {
            if (c == '.')
                ++points;
            else if (c < '0' || c > '9')
                return false;
        }
        // Only the seconds may have a fraction, and minutes and seconds after a colon stay below 60.
        if (points > (last ? 1u : 0u) || field == ".") return false;
        const double value = std::strtod(field.c_str(), nullptr);
        // The first field has no upper limit, so "90:00" is accepted as 5400 seconds.
        if (fields > 1 && value >= 60) return false;
        total = total * 60 + value;
        if (last) break;
        p = colon + 1;
    }
    *seconds = total;
    return true;
}

// Stops at the first help, version or bad option, so rest then holds only the arguments before it.
// The pointers in rest are those of argv, which must outlive the result. A repeated option
// overwrites the earlier value.
PlayerOptions parse_player_options(int argc, const char* const* argv) {
    PlayerOptions o;
    for (int i = 0; i < argc; ++i) {
        const char* a = argv[i];
        if (i == 0 || a == nullptr || std::strncmp(a, "-", 1) != 0 || (std::strcmp(a, "-") == 0)) {
            if (a) o.rest.push_back(a);
            continue;
        }
        if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
            o.action = PlayerOptions::Action::help;
            return o;
        }
        // Single-dash arguments other than -h are not errors here; they stay in rest.
        if (std::strncmp(a, "--", 2) != 0) {
            o.rest.push_back(a);
            continue;
        }
        const char* equals = std::strchr(a, '=');
        const std::string name = equals ? std::string(a, static_cast<size_t>(equals - a)) : std::string(a);
        const std::string value = equals ? std::string(equals + 1) : std::string();
        // Stays false for an unknown name, a missing or unwanted "=value" and a value out of
        // range, so all of them end as bad_option.
        bool ok = false;
        if (name == "--version" && !equals) {
            o.action = PlayerOptions::Action::version;
            return o;
        } else if (name == "--fullscreen" && !equals) {
            o.full_screen = ok = true;
        } else if (name == "--start" && equals) {
            ok = parse_time_text(value, &o.start_seconds);
        } else if (name == "--volume" && equals && !value.empty() && value.size() <= 3 &&
                   value.find_first_not_of("0123456789") == std::string::npos) {
            // At most three digits get here, so atoi cannot overflow.
            o.volume_percent = std::atoi(value.c_str());
            ok = o.volume_percent <= 100;
        }
        if (!ok) {
            o.action = PlayerOptions::Action::bad_option;
            o.bad = a;
            return o;
        }
    }
    return o;
}

// Entries must not be null; parse_player_options leaves null arguments out of rest.
std::string missing_movie_path(const std::vector<const char*>& arguments) {
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string a = arguments[i];
        if (a.size() < 3 || a[0] != '/' || a.find('/', 1) == std::string::npos) continue;
        const std::string last = a.substr(a.rfind('/') + 1);
        if (last.empty() || last.find('.') != std::string::npos ||
            a.find_first_of(" \t\"|") != std::string::npos)
            continue;
        std::error_code error;
        // The error_code overloads do not throw; a failed lookup counts as not existing.
        if (std::filesystem::exists(a, error) || std::filesystem::exists(a + ".kvo", error)) continue;
        return a;
    }
    return "";
}

// Returns a string literal, which the caller must not free. The option names are repeated by hand
// from parse_player_options, so a new option has to be added in both.
const char* options_help_text() {
    return "  OPTIONS:\n"
           "    --start=TIME\t- Start each movie's first pass at TIME (seconds, MM:SS or HH:MM:SS.mmm).\n"
           "    -h, --help\t- Show this text.   --version\t- Show the player's name and version.\n"
           "    --fullscreen\t- Start in full screen.\n"
           "    --volume=PERCENT\t- Start at this sound level, 0 to 100 percent of full.\n"
           "  KEYS AND MOUSE:\n"
           "    space\t- Pause, and again to go on.\n"
           "    Enter\t- Go on; while paused with space, one more frame.\n"
           "    .\t- The next movie of the list.\n"
           "    Left / Right\t- 5 seconds back / forward.\n"
           "    Down / Up\t- 60 seconds back / forward.\n"
           "    Home / End\t- The first / the last frame.\n"
           "    PgUp / PgDn\t- The previous / the next key frame.\n"
           "    q\t- Quit at once, without the end picture.\n"
           "    9 or /, 0 or *\t- Sound 2 dB down / up (also the mouse wheel).\n"
           "    m\t- Mute, and again to unmute.\n"
           "    i\t- The movie's facts over the picture for 3 seconds.\n"
           "    click on the progress bar\t- Go to the frame under the pointer.\n"
           "    f, F11, double click\t- Full screen, and again back to the window.\n"
           "    Escape\t- Stop: the end picture follows; during it, quit at once.\n"
           "    click on the end picture\t- Open the maker's web page.\n";
}

}  // namespace kivo
