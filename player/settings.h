#pragma once
// The player's settings text: one line assembled from the command line stored in the executable,
// the process command line and (by /!) the line kept in the user's profile. Switches are cut out
// of it one by one; what is left is the list of movies.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kivo {

constexpr size_t SETTINGS_TEXT_SIZE = 1024;  // holds at most 1023 characters and the NUL
constexpr size_t EMBEDDED_LINE_LIMIT = 510;  // characters taken from the embedded command line
constexpr size_t PROFILE_LINE_LIMIT = 256;

constexpr const char* PROFILE_SECTION = "Zelto Video Tools";
constexpr const char* PROFILE_QUICK_PLAY_KEY = "KivoQuickPlay";

constexpr const char* HELP_BOX_TITLE = "Kivo Video Player Help";
constexpr const char* PLAYER_VERSION = "1.9e";

constexpr int32_t WINDOW_CENTRED = -3000;

// Display-buffer flags the switches set.
constexpr uint32_t SETTINGS_BUFFER_FULLSCREEN = 0x00800000;
constexpr uint32_t SETTINGS_BLIT_STYLE_DIB = 2;

struct Rational {
    int32_t numerator;
    int32_t denominator;
    bool operator==(const Rational&) const = default;
};

struct PlayerSettings {
    int32_t loop_count = 1;      // /L: 0 = forever
    int32_t parent_window = 0;   // /#
    bool rate_override = false;  // /F given; rate 0/0 = as fast as possible
    Rational rate{0, 0};
    int32_t track_id = 0;                  // /T
    int32_t read_rate = 0;                 // /M, bytes per second
    int32_t read_buffer_size = -1;         // /E
    int32_t disabled_controls = 0;         // /U: 1 pause, 2 skip, 4 quit
    int32_t window_style = 0;              // /I modulo 100: 0 normal, 1 no caption, 2 nothing
    bool topmost = false;                  // /I of 100 or more
    bool wave_out = false;                 // /Z
    bool show_summary = false;             // /S
    bool show_statistics = false;          // /Q
    bool play_without_focus = false;       // /J
    bool black_background = false;         // /R
    bool hide_cursor = false;              // /C
    uint32_t extra_copy_flags = 0;         // /A 1000: COPY_ALPHA_AS_LUMA
    int32_t window_left = WINDOW_CENTRED;  // /X
    int32_t window_top = WINDOW_CENTRED;   // /Y
    Rational width{0, 0};                  // /W: 0/0 = movie's width
    Rational height{0, 0};                 // /H
    int32_t screen_width = 0;              // the screen's size, or the /D mode's
    int32_t screen_height = 0;
    int32_t display_mode = 0;  // /D as given
    // The mode asked of the display buffer: all 0 when none. Depth codes: 8, 16, 24, 32 exactly;
    // 1 = 16, 32, 24; 2 = 32, 24, 16; 3 = 32, 24.
    uint32_t mode_width = 0;
    uint32_t mode_height = 0;
    uint32_t mode_depth = 0;
    uint32_t buffer_flags = 0;  // display-buffer open flags: full-screen bit and blit style
    uint32_t open_flags = 0;    // OPEN_* for every movie_open
};

// What parse_switches needs from outside the text.
struct SettingsEnvironment {
    // The profile line for /! (read only when /! is there); null = empty.
    std::function<std::string()> profile_line;
    int32_t screen_width = 0;
    int32_t screen_height = 0;
    bool screensaver = false;  // is_screensaver_name
};

// The process command line rebuilt from argv: arguments joined by one blank, one holding a blank
// or a double quote enclosed in double quotes, and so is one naming an existing path or a ".kvo"
// file, so that the '/' of a path is not taken for a switch. argv[0] is the program's name.
std::string process_command_line(int argc, const char* const* argv);

// The part of a process command line after the program's name and the blanks that follow it.
const char* command_line_arguments(const char* command_line);

// Fills text (SETTINGS_TEXT_SIZE bytes): the embedded line (at most 510 characters, cut at the
// first '~'), then, unless running as a screen saver, the process command line's arguments,
// directly after it. What does not fit is cut.
void build_settings_text(char* text, const char* embedded_line, size_t embedded_size,
                         const char* command_line, bool screensaver);

// Cuts every /-X and each switch of letter X before it, with its argument.
void remove_negated_switches(char* text);

// Takes the switches out of text in their fixed order and returns the settings.
PlayerSettings parse_switches(char* text, const SettingsEnvironment& environment);

// True when the text left after parsing holds a '/' or nothing but blanks: the help box is due.
bool settings_need_help(const char* text);

// The help box's text, lines separated and ended by line feeds.
const char* help_text();

// Takes the first name from list, which keeps the rest (both trimmed). An empty list gives "".
void next_file_token(std::string& out, char* list);

enum class NameForm {
    OWN_EXECUTABLE,  // ":offset"
    FILE_AT_OFFSET,  // "file|offset"
    PLAIN_FILE,      // a file name, ".kvo" added when it has no extension
};

struct MovieName {
    NameForm form;
    std::string file;  // empty for OWN_EXECUTABLE
    uint32_t offset;   // byte where the movie starts (0 for a plain file)
};

MovieName classify_movie_name(const std::string& name);

// The screen-saver arguments: 1 none, 2 run (/s), 3 configure (/c), or the preview window's
// handle (/p N; 0 without a number). Given the arguments after the program's name.
uint32_t screensaver_mode(const char* arguments);

// 1 when the file name ends in "scr" (any case, a final '"' ignored) and is longer than 4.
int is_screensaver_name(const char* file_name);
// The same for this executable.
int is_screensaver_name();

// Reads a decimal integer: leading blanks and tabs, an optional sign, digits; wraps at 32 bits.
// *end (if given) receives the first character after it.
int32_t parse_decimal(const char* text, const char** end);

}  // namespace kivo
