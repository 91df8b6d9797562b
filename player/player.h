#pragma once
// The player's process-wide state and the operations of its window thread: the main function,
// the movie loop, the message loop, one playback step, the end picture and the window procedure.
#include <cstdint>
#include <string>

#include "engine/movie.h"
#include "display/display_buffer.h"
#include "platform/file.h"
#include "platform/window.h"
#include "player/options.h"
#include "player/settings.h"
#include "player/statistics_line.h"

namespace kivo {

constexpr const char* PLAYER_TITLE = "Kivo Video Player";
constexpr const char* ERROR_BOX_TITLE = "Kivo Error";
constexpr uint32_t END_PICTURE_MS = 2250;
constexpr uint32_t PREVIEW_DELAY_MS = 500;
constexpr int32_t SLEEP_BALANCE_FLOOR = -100;

// quit_request values.
constexpr int QUIT_NONE = 0;
constexpr int QUIT_MOVIE = 1;
constexpr int QUIT_END_PICTURE = 2;

// Bits of /U.
constexpr int32_t CONTROL_PAUSE = 1;
constexpr int32_t CONTROL_SKIP = 2;
constexpr int32_t CONTROL_QUIT = 4;

struct PlayerState {
    PlayerSettings settings;
    uint32_t screensaver_mode;         // 0 when not a screen saver (is_screensaver_name 0)
    bool screensaver;                  // the executable's name ends in "scr"
    std::string process_command_line;  // program name and arguments

    platform::Window* window;
    Movie* movie;
    DisplayBuffer* buffer;
    platform::FileHandle file;  // opened for the ":offset" and "file|offset" forms

    // Placement: the window's (or with /R the picture's) position, -3000 = centre; the picture's
    // offset inside the client area; the size it is shown at.
    int32_t place_x, place_y;
    int32_t picture_x, picture_y;
    int32_t display_width, display_height;
    uint32_t buffer_flags;  // display-buffer open flags of the current movie

    int32_t movie_loops;
    int32_t list_loops;
    bool end_reached;
    int quit_request;
    bool user_paused;
    bool has_focus;
    bool first_paint_pending;
    bool interlace_paint;
    bool end_picture_mode;
    uint32_t end_deadline;
    uint32_t end_picture_start;
    bool end_picture_shown;     // the end picture is in the buffer: only a paint shows it again
    bool end_picture_repeated;  // KIVO_END_PICTURE_EVERY_FRAME: the old continuous copy, to compare
    bool window_destroyed;
    uint32_t preview_start;
    bool show_statistics;  // /Q, turned off for the end picture
    StatisticsBand band;

    uint32_t extra_copy_flags;
    int32_t sleep_balance;

    char full_list[SETTINGS_TEXT_SIZE];
    char list[SETTINGS_TEXT_SIZE];
    std::string name;  // the movie being played, as taken from the list

    // Screen-saver input.
    bool password_verified;
    int16_t last_mouse_x, last_mouse_y;
    int mouse_moves;

    uint32_t shown_frame;  // the movie's frame on the screen, 0 before the first
    int32_t volume;        // hundredths of a decibel, 0 = full; below VOLUME_FLOOR silent
    bool muted;
    bool start_pending;       // --start: the first pass still has to go there
    std::string title_shown;  // the title last set
    std::string title_name;   // the movie's file name for the title

    uint32_t frames_shown;    // over the whole run
    bool ended_early;         // some movie ended at a frame that could not be read (exit status 2)
    PlaybackSummary summary;  // the last movie's playback, taken when it ends or is quit
};

extern PlayerState player;
// The "--" options of the command line.
extern PlayerOptions player_options;

// Seeking (seeking.cpp). Frame n of the movie playing, shown at once, with pause kept and the
// sound moved along; n is clamped to the movie. False when nothing could be shown.
bool seek_to_frame(uint32_t n);
// The seek keys' target from the frame shown: seconds away, or a key frame (direction -1 / +1).
uint32_t frame_seconds_away(int32_t seconds);
// Sound level (volume.cpp): the level in hundredths of a decibel below full, and mute, applied to
// every open track of the movie on the output in use.
constexpr int32_t VOLUME_STEP = 200;
constexpr int32_t VOLUME_FLOOR = -6000;  // below this the next step down is silence
void apply_volume();
void change_volume(int32_t steps);
void toggle_mute();
void set_volume_percent(int percent);

// The window title: the movie's name, its position and length, and "paused".
void update_title(bool force);
// A time as a clock reading: "1:05", "1:02:03".
std::string clock_text(uint64_t seconds);
// Where frame stands in the movie and its length: "0:12 / 1:30"; "" for a movie without a rate.
std::string position_text(const Movie* m, uint32_t frame);
// Frame numbers for a time, at the movie's own rate (1 at time 0).
uint32_t frame_at_seconds(const Movie* m, double seconds);

// The main function, given the process command line (the program's name first).
int player_main(const char* process_command_line);

// One playback step; the end picture.
void show_frame();
void show_end_picture();
// Says on stderr that the movie ends early, at which frame, and remembers it for the exit status.
void note_early_end(const Movie* m);

// The window procedure for one message.
void window_procedure(const platform::WindowEvent& event);

// The quit of Escape (also used by the screen saver).
void player_quit();

// Moves and sizes the window (outer rectangle), keeping the picture on the alignment the display
// buffer needs, and re-reads the picture's screen position.
void place_window(int32_t x, int32_t y, int32_t width, int32_t height);

// Marks the window gone and posts the quit; the window itself is released at the program's end,
// after the display buffer that draws into it.
void destroy_window();

// Screen saver (screensaver.cpp).
// After the switches: 0 or a result to return at once (-1 = go on).
int screensaver_setup();
// Messages that end a running screen saver; true when the message was taken.
bool screensaver_message(const platform::WindowEvent& event);
int verify_screensaver_password(platform::Window* window);
// True for the run and no-argument modes (a mode value from 1 to 15).
bool screensaver_running_mode();
bool screensaver_preview_mode();

}  // namespace kivo
