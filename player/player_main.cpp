// The player's main function: start-up in its fixed order, the loop over the movies of the list and
// the message loop that paces playback, and the end of the program.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "convert/surface_types.h"
#include "base/error_text.h"
#include "base/open_flags.h"
#include "base/timer.h"
#include "data/embedded_command_line.h"
#include "display/display_connection.h"
#include "platform/clock.h"
#include "platform/desktop.h"
#include "platform/message_box.h"
#include "platform/profile.h"
#include "platform/screen.h"
#include "platform/system.h"
#include "platform/thread.h"
#include "platform/window_paint.h"
#include "engine/decode_workers.h"
#include "player/full_screen.h"
#include "player/osd.h"
#include "player/player.h"
#include "player/sizing.h"
#include "engine/summary.h"
#include "player/test_hooks.h"
#include "player/update_reminder.h"
#include "sound/directsound.h"
#include "sound/sound_system.h"
#include "sound/waveout.h"

namespace kivo {

// Has static storage, so its plain members start at zero: player_main sets just those that need
// another value, and the teardown code can count on null pointers for what was not created yet.
PlayerState player;

namespace {

// The list is being played again (/L): --start applies to the first pass only.
bool list_repeated = false;

// What the message loop ends with besides the program's result.
constexpr int MOVIE_ENDED = -1;

void error_box(const char* text) {
    platform::message_box(ERROR_BOX_TITLE, text, platform::MessageIcon::ERROR);
}

// Spaces and control characters count as blank. The cast keeps bytes above 127, as in UTF-8 names,
// from turning negative and passing for blanks. The message loop uses this to tell whether the
// list still holds a movie.
bool settings_text_blank(const char* text) {
    for (const char* p = text; *p; ++p)
        if (static_cast<unsigned char>(*p) > 32) return false;
    return true;
}

// ---- Start-up -------------------------------------------------------------------------------------

void build_and_parse_settings(const char* command_line, char* text) {
    char embedded[data::EMBEDDED_COMMAND_LINE_SIZE];
    data::read_embedded_command_line(embedded, sizeof embedded);
    // player.screensaver must be set by now, as both the text and the environment depend on it.
    // The negated switches have to go before parse_switches reads the text, which player_main
    // later copies into the lists.
    build_settings_text(text, embedded, sizeof embedded, command_line, player.screensaver);
    remove_negated_switches(text);
    SettingsEnvironment environment;
    // Handed over as a function, so the profile is read just when the parser asks for it.
    environment.profile_line = [] {
        return platform::profile_read(PROFILE_SECTION, PROFILE_QUICK_PLAY_KEY, "");
    };
    environment.screen_width = platform::screen_width();
    environment.screen_height = platform::screen_height();
    environment.screensaver = player.screensaver;
    player.settings = parse_switches(text, environment);
}

platform::Window* create_player_window() {
    const PlayerSettings& s = player.settings;
    platform::WindowOptions options;
    options.title = PLAYER_TITLE;
    // A placeholder size: size_and_place sets the real one once a movie and its display buffer are
    // open.
    options.client_width = 32;
    options.client_height = 32;
    options.style = 0;  // shown once placed
    // A screen saver covers the screen or its preview area; anything else may be resized.
    if (!player.screensaver) options.style |= platform::WINDOW_RESIZABLE;
    if (s.window_style != 0) options.style |= platform::WINDOW_BORDERLESS;
    if (s.topmost) options.style |= platform::WINDOW_TOPMOST;
    // In preview mode the mode value itself is passed as the parent window. Otherwise the number
    // goes through uint32_t first, so one with its top bit set is not sign-extended to 64 bits.
    options.parent = screensaver_preview_mode()
                         ? player.screensaver_mode
                         : static_cast<uint64_t>(static_cast<uint32_t>(s.parent_window));
    options.cursor = s.hide_cursor ? platform::PointerShape::none : platform::PointerShape::arrow;
    return platform::window_create(options);
}

// ---- One movie ------------------------------------------------------------------------------------

// What an open is given besides the flags the switches set.
OpenOptions open_options_from_settings() {
    const PlayerSettings& s = player.settings;
    OpenOptions o;
    // Without an override the rate fields keep the defaults of OpenOptions. An override with a
    // zero in either part is passed on as 0 / 0, never as half a fraction.
    if (s.rate_override && s.rate.numerator != 0 && s.rate.denominator != 0) {
        o.rate_numerator = static_cast<uint32_t>(s.rate.numerator);
        o.rate_denominator = static_cast<uint32_t>(s.rate.denominator);
    } else if (s.rate_override) {
        o.rate_numerator = o.rate_denominator = 0;
    }
    if (screensaver_preview_mode()) {
        o.track_ids[0] = 0xFFFFFFFFu;  // no track has this id: the preview is silent
    } else if (s.track_id != 0) {
        o.track_ids[0] = static_cast<uint32_t>(s.track_id);
    }
    if (s.read_rate != 0) o.read_rate = static_cast<uint32_t>(s.read_rate);
    // Here -1 means "not given", so a buffer size of 0 is passed on, while a read rate of 0 above
    // leaves the default.
    if (s.read_buffer_size != -1) o.read_buffer_size = static_cast<uint32_t>(s.read_buffer_size);
    return o;
}

// The file name's last path component: everything after the last '/' (a ':' is part of a name).
std::string last_component(const std::string& name) {
    size_t cut = name.rfind('/');
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

// Both failed and program_ends lead play_list to a full teardown with result 1; failed shows an
// error box first.
enum class OpenResult { opened, failed, program_ends };

// The path and the system's reason when the last open failed to open the file itself, for the
// line under the library's message; "" otherwise.
std::string open_failure_detail;

// Must run right after the failed open, while error_text and the system's reason still belong to
// it. The comparison is by the exact message, so the texts set in open_by_name and the two here
// have to stay the same.
void note_open_failure(const std::string& path) {
    const int reason = platform::file_open_error();
    const bool file_not_opened = std::strcmp(error_text, "Error opening file.") == 0 ||
                                 std::strcmp(error_text, "Error opening EXE file.") == 0;
    open_failure_detail =
        reason == 0 || !file_not_opened ? "" : path + ": " + platform::file_error_text(reason);
}

OpenResult open_by_name(const OpenOptions& options) {
    const MovieName name = classify_movie_name(player.name);
    // The title name is cleared for every form but filled in for a plain file alone, so a movie
    // inside another file leaves it empty.
    player.title_name.clear();
    player.title_shown.clear();
    player.shown_frame = 0;
    const uint32_t flags = player.settings.open_flags;
    // A plain file is opened by its path inside movie_open. The other forms open the file here,
    // seek to the movie's offset and hand over the handle, which player.file keeps until the movie
    // is closed.
    if (name.form == NameForm::PLAIN_FILE) {
        if (update_reminder(player.window) == 1) return OpenResult::program_ends;
        player.movie = movie_open(name.file.c_str(), flags, options);
        if (!player.movie) {
            note_open_failure(name.file);
            return OpenResult::failed;
        }
        player.title_name = last_component(name.file);
        return OpenResult::opened;
    }
    const bool own = name.form == NameForm::OWN_EXECUTABLE;
    const std::string file = own ? platform::executable_path() : name.file;
    player.file = platform::NO_FILE;
    open_failure_detail.clear();
    bool tried = false;
    // A path of the own executable that is empty or longer than 255 bytes is not tried. Then tried
    // stays false and no system reason is reported, since any reason at hand would belong to
    // another open.
    if (!(own && (file.empty() || file.size() > 255))) {
        player.file = platform::file_open_existing(file.c_str());
        tried = true;
    }
    if (player.file == platform::NO_FILE || !platform::file_seek(player.file, name.offset)) {
        // Taken before player.file is reset below; afterwards a failed seek would look just like a
        // file that did not open.
        const bool not_opened = player.file == platform::NO_FILE;
        platform::file_close(player.file);
        player.file = platform::NO_FILE;
        set_error_text(own ? "Error opening EXE file." : "Error opening file.");
        if (tried && not_opened) note_open_failure(file);
        return OpenResult::failed;
    }
    MovieSource source;
    source.file_handle = player.file;
    // If this fails the handle stays in player.file, and fail_and_end closes it.
    player.movie = movie_open(source, flags | OPEN_FILE_HANDLE, options);
    return player.movie ? OpenResult::opened : OpenResult::failed;
}

// Callers close the movie first, because it may have been opened on this handle. Resetting to
// NO_FILE keeps a later teardown from closing the same handle again.
void close_file_handle() {
    platform::file_close(player.file);
    player.file = platform::NO_FILE;
}

// Full teardown on the ways out with result 1.
int fail_and_end() {
    // The movie goes before its file, and the display buffer before the window it draws into. The
    // timer resolution is not ended here: play_list begins it after the last point that can lead
    // to this function, and ends it before the next open.
    if (player.movie) movie_close(player.movie);
    player.movie = nullptr;
    close_file_handle();
    buffer_close(player.buffer);
    player.buffer = nullptr;
    platform::window_destroy(player.window);
    player.window = nullptr;
    return 1;
}

// The first frame decodes on the workers while the window is sized, and reads the movie's flags:
// it ends before they change, which costs nothing but the wait for that one frame.
void let_first_frame_end() { decode_finish(player.movie); }

// Fits the movie to the wanted size by doubling in the copy-out, unless the open flags already
// name a scale mode. Mode 1 doubles the height, 3 the width and 4 both: a 320 x 240 movie in mode
// 4 goes on as 640 x 480, with the 4 stored in its flags. Code that runs later sees the doubled
// size as the movie's own.
void apply_doubling(PictureSize& size) {
    Movie* m = player.movie;
    if ((m->flags & OPEN_SCALE_MASK) != 0) return;
    const uint32_t mode = automatic_doubling_mode(m->width, m->height, size.width, size.height);
    if (mode == 0) return;
    let_first_frame_end();
    if (mode == 1 || mode == 4) m->height *= 2;
    if (mode == 3 || mode == 4) m->width *= 2;
    m->flags |= mode << OPEN_SCALE_SHIFT;
    // The copy-out doubles; the display buffer shows the picture at its own size.
    size.buffer_flags = 0;
}

bool open_display_buffer(uint32_t flags) {
    const PlayerSettings& s = player.settings;
    Movie* m = player.movie;
    if (s.mode_width != 0)
        buffer_request_mode(static_cast<int>(s.mode_width), static_cast<int>(s.mode_height),
                            static_cast<int>(s.mode_depth));
    // While the buffers change over, player.buffer is null, so code that looks at it finds none
    // instead of one about to be closed.
    DisplayBuffer* old = player.buffer;
    player.buffer = nullptr;
    DisplayBuffer* b =
        buffer_open(player.window, static_cast<int>(m->width), static_cast<int>(m->height), flags);
    buffer_close(old);
    // The old buffer was still open during the first try and may have held what the new one needs,
    // so one more try follows its closing. Without an old buffer nothing has changed and the
    // failure stands.
    if (!b && old)
        b = buffer_open(player.window, static_cast<int>(m->width), static_cast<int>(m->height), flags);
    player.buffer = b;
    return b != nullptr;
}

// Replaces just the coordinates marked as centred, and needs the buffer open for the window's
// size. The left edge is rounded down to a multiple of 4: an 800 wide window on a 1366 wide screen
// gets 283, then 280. A window larger than the screen is placed so that its client area starts at
// the screen's edge.
void centre_placement(int32_t* x, int32_t* y) {
    const DisplayBuffer* b = player.buffer;
    if (*x == WINDOW_CENTRED)
        *x = b->screen_width >= b->window_width ? ((b->screen_width - b->window_width) / 2) & ~3
                                                : -b->client_offset_x;
    if (*y == WINDOW_CENTRED)
        *y = b->screen_height >= b->window_height ? (b->screen_height - b->window_height) / 2
                                                  : -b->client_offset_y;
}

// Says that the display mode /D asked for cannot be set and takes the mode back: the movie plays in
// a window on the screen as it is.
void give_up_display_mode() {
    PlayerSettings& s = player.settings;
    std::fprintf(
        stderr,
        "ZivaRaro: the display mode %u x %u (/D%d) cannot be set on this screen; playing in a window\n",
        s.mode_width, s.mode_height, s.display_mode);
    trace("display mode %u x %u refused", s.mode_width, s.mode_height);
    // With the mode cleared and the full-screen flag gone, the second run of size_and_place
    // requests no mode. The message above has to come first, as it prints these values.
    s.mode_width = s.mode_height = s.mode_depth = 0;
    s.buffer_flags &= ~BUFFER_FULLSCREEN;
    s.screen_width = platform::screen_width();
    s.screen_height = platform::screen_height();
}

// Sizing, doubling, the display buffer and placement; false after the error box.
bool size_and_place() {
    const PlayerSettings& s = player.settings;
    Movie* m = player.movie;
    // Kept from before apply_doubling, which changes all three, so a refused display mode can
    // start the sizing over from the movie's own figures.
    const uint32_t movie_width = m->width, movie_height = m->height, movie_flags = m->flags;
    PictureSize size = resolve_picture_size(s, m->width, m->height);
    apply_doubling(size);
    player.display_width = size.width;
    player.display_height = size.height;
    if (s.black_background || player.show_statistics) player.first_paint_pending = false;
    player.buffer_flags = s.buffer_flags | size.buffer_flags;
    if (!open_display_buffer(player.buffer_flags)) {
        platform::window_show(player.window, false);
        error_box(buffer_error_text);
        return false;
    }
    if (display_mode_refused()) {
        // The sizes were worked out for a screen of the mode's size: again for this one.
        give_up_display_mode();
        // The fields restored below are read by the decode workers, and apply_doubling may have
        // returned without waiting for them.
        let_first_frame_end();
        m->width = movie_width;
        m->height = movie_height;
        m->flags = movie_flags;
        return size_and_place();
    }
    DisplayBuffer* b = player.buffer;
    buffer_set_scale(b, player.display_width, player.display_height);

    // Worked on as copies, so the centred mark survives in player: with a black background the
    // next movie is centred afresh for its own size.
    int32_t x = player.place_x, y = player.place_y;
    centre_placement(&x, &y);
    int32_t window_x, window_y, window_width, window_height;
    // With a black background the window covers the screen and the placement moves the picture
    // inside it. The window starts at minus the client offset, so with offsets 8 and 31 it stands
    // at (-8, -31) and its client area begins at the screen's corner.
    if (s.black_background) {
        buffer_align_offset(b, &x, &y);
        player.picture_x = x;
        player.picture_y = y;
        window_x = -b->client_offset_x;
        window_y = -b->client_offset_y;
        window_width = b->frame_width + b->screen_width;
        window_height = b->frame_height + b->screen_height;
    } else {
        player.picture_x = 0;
        player.picture_y = 0;
        window_x = x;
        window_y = y;
        window_width = b->window_width;
        window_height = b->window_height;
    }
    // May enlarge the window and shift the picture, so it has to run before place_window, which
    // aligns the window by the picture's offset.
    if (player.show_statistics) {
        int32_t text_width, text_height;
        measure_statistics_text(&text_width, &text_height);
        player.band = reserve_statistics_band(&window_width, &player.picture_x, &player.picture_y,
                                              &window_height, text_width, text_height);
    }
    place_window(window_x, window_y, window_width, window_height);
    platform::window_show(player.window, true);
    player.has_focus = platform::window_has_focus(player.window);
    buffer_set_offset(b, player.picture_x, player.picture_y);

    const uint32_t mode = (m->flags & OPEN_SCALE_MASK) >> OPEN_SCALE_SHIFT;
    // For scale modes 2, 5 and 6 the whole window is marked for painting and interlace_paint is
    // set. The other branch clears the flag, since the previous movie may have left it on.
    if (mode == 2 || mode == 5 || mode == 6) {
        platform::window_invalidate(player.window);
        player.first_paint_pending = false;
        player.interlace_paint = true;
    } else {
        player.interlace_paint = false;
    }
    picture_placed();
    return true;
}

// ---- End of the program -----------------------------------------------------------------------------

int end_program() {
    if (player.end_picture_mode) trace("end picture shown for %u ms", ms_timer() - player.end_picture_start);
    platform::end_timer_resolution();
    if (screensaver_running_mode() && player.screensaver_mode == 2) platform::hold_system_screen_saver(false);
    std::string summary;
    bool show_summary = player.settings.show_summary;
    if (show_summary) {
        // The screen's figures come from the display buffer, so the text is made before the
        // teardown and shown in its box after it.
        SummaryDisplay display{buffer_style_name(player.buffer), 0, 0, 0};
        if (player.buffer) {
            display.screen_width = player.buffer->screen_width;
            display.screen_height = player.buffer->screen_height;
            display.screen_depth = player.buffer->screen_depth;
        }
        // When no summary can be made the box is dropped.
        show_summary = format_summary(player.summary, display, &summary);
        player.settings.show_summary = show_summary;
    }
    if (player.movie) movie_close(player.movie);
    player.movie = nullptr;
    close_file_handle();
    buffer_close(player.buffer);
    player.buffer = nullptr;
    platform::window_destroy(player.window);
    player.window = nullptr;
    if (show_summary) {
        platform::sleep_ms(10);
        platform::message_box(SUMMARY_BOX_TITLE, summary.c_str(), platform::MessageIcon::INFORMATION);
    }
    // A damaged movie is never a success, even after the frames before the damage played.
    const int status = player.ended_early ? 2 : 0;
    trace("exit %d after %u frames shown", status, player.frames_shown);
    return status;
}

// ---- The message loop ---------------------------------------------------------------------------------

bool deadline_not_passed(uint32_t deadline, uint32_t now) {
    // The signed difference survives the timer's wrap: deadline 0x10 and now 0xFFFFFFF0 give 32,
    // so not passed. This holds while the two lie less than 2^31 ms, about 24 days, apart. Equal
    // times count as not passed.
    return static_cast<int32_t>(deadline - now) >= 0;
}

// Plays the open movie until the list moves on (MOVIE_ENDED) or a quit event arrives, whose result
// comes from end_program after everything has been released. Each pass takes at most one event and
// starts over, so waiting events are handled before any frame is shown.
int message_loop() {
    // Milliseconds still to be slept: idle passes add to it, and the time measured around each
    // sleep is taken off.
    player.sleep_balance = 0;
    for (;;) {
        test_input_poll();
        // Stands at the top because several branches below start the next pass early and would
        // skip it.
        osd_tick();
        platform::WindowEvent event;
        if (platform::window_peek_event(&event)) {
            if (event.message == platform::WindowMessage::quit) return end_program();
            window_procedure(event);
            continue;
        }
        if (player.preview_start != 0) {
            // Unsigned subtraction gives the right elapsed time across a timer wrap. A start of 0
            // means no delay is running.
            if (ms_timer() - player.preview_start >= PREVIEW_DELAY_MS)
                player.preview_start = 0;
            else
                platform::sleep_ms(1);  // the delay is waited out, not spun
            continue;
        }
        const int w = movie_wait(player.movie);
        // A non-zero wait means the next frame is not due yet. A request to leave the movie does
        // not wait for it, but a destroyed window stops playback in any case.
        if ((w != 0 && player.quit_request != QUIT_MOVIE) || player.window_destroyed) {
            player.sleep_balance += 1;
        } else {
            if (player.start_pending && !player.end_reached && player.quit_request == QUIT_NONE) {
                // Cleared before the seek, so a seek that fails is not tried again and playback
                // goes on from the beginning. A successful one has already put its frame up, so
                // the pass ends there.
                player.start_pending = false;
                if (seek_to_frame(frame_at_seconds(player.movie, player_options.start_seconds))) continue;
            }
            if (player.end_reached || player.quit_request == QUIT_MOVIE) {
                // Both are reset before leaving, or the next movie would end on its first pass.
                player.end_reached = false;
                player.quit_request = QUIT_NONE;
                movie_pause(player.movie, 1);
                if (!settings_text_blank(player.list)) return MOVIE_ENDED;
                const int32_t was = player.list_loops;
                // Counts down through unsigned, so going below the lowest value wraps instead of
                // being undefined. A start of 2 replays once (was = 2) and then ends (was = 1); a
                // start of 0 needs about four billion passes to come to 1.
                player.list_loops = static_cast<int32_t>(static_cast<uint32_t>(was) - 1);
                if (was != 1) {
                    list_repeated = true;
                    // The names were taken out of player.list one by one; the untouched copy
                    // brings them all back, and play_list takes the first again.
                    std::memcpy(player.list, player.full_list, sizeof player.list);
                    return MOVIE_ENDED;
                }
                // Puts the picture in place of the movie and clears end_picture_shown, so
                // show_frame below still copies it once. If the picture could not be opened
                // player.movie is null, and show_frame returns at once.
                show_end_picture();
            }
            if (player.end_picture_shown && !player.end_picture_repeated) {
                // The picture does not change: copying and blitting it again would only burn a
                // core for the picture's whole time. A paint message blits the buffer as it is.
                platform::sleep_ms(5);
            } else {
                show_frame();
            }
        }
        // A paused or unfocused player builds up sleep faster, so it wakes less often.
        if (player.user_paused || (!player.has_focus && !player.settings.play_without_focus))
            player.sleep_balance += 5;
        if (player.sleep_balance > 0) {
            const uint32_t before = ms_timer();
            platform::sleep_ms(static_cast<uint32_t>(std::min(player.sleep_balance, 10)));
            // Sleeping too long leaves a credit: a balance of 5 and a sleep that took 16 ms give
            // -11, and the next eleven waiting passes go without sleep. The floor limits that
            // credit to 100 after a long stall.
            player.sleep_balance -= static_cast<int32_t>(ms_timer() - before);
            if (player.sleep_balance < SLEEP_BALANCE_FLOOR) player.sleep_balance = SLEEP_BALANCE_FLOOR;
        }
        if (player.end_picture_mode) {
            // The picture stays until its deadline, longer when the test hook holds it. A missing
            // picture or a quit request ends it at once. Closing the window posts the quit, and a
            // later pass receives it and ends the program.
            if ((deadline_not_passed(player.end_deadline, ms_timer()) || test_end_picture_held()) &&
                player.movie && player.quit_request != QUIT_END_PICTURE)
                continue;
            destroy_window();
        }
    }
}

// Each round opens and plays the movie in player.name, with no movie and no file handle left from
// the round before. The window and the display buffer live on between rounds; size_and_place
// replaces the buffer.
int play_list() {
    for (;;) {
        trace("open %s", player.name.c_str());
        const OpenResult opened = open_by_name(open_options_from_settings());
        if (opened == OpenResult::program_ends) return fail_and_end();
        if (opened == OpenResult::failed) {
            std::string message = error_text;
            if (!open_failure_detail.empty()) message += "\n" + open_failure_detail;
            error_box(message.c_str());
            return fail_and_end();
        }
        // The level belongs to the open tracks, so every newly opened movie needs it again.
        apply_volume();
        // The first frame decodes while the window is sized (let_first_frame_end guards the writes).
        decode_start(player.movie);
        if (!size_and_place()) return fail_and_end();
        // Every movie of the list's first pass starts there, not just the first one.
        player.start_pending = !list_repeated && player_options.start_seconds > 0;
        if (screensaver_running_mode() && player.screensaver_mode == 2)
            platform::hold_system_screen_saver(true);
        platform::begin_timer_resolution();

        const int result = message_loop();
        // Any other result comes from end_program, which has already closed the movie, the buffer
        // and the window.
        if (result != MOVIE_ENDED) return result;

        trace("end movie %s frames %u", player.name.c_str(), player.movie->frames_played);
        movie_close(player.movie);
        player.movie = nullptr;
        close_file_handle();
        platform::end_timer_resolution();
        // Getting here means that more than one movie is to be played or the list repeats, and
        // list_loops does that counting; each further movie runs once.
        player.movie_loops = 1;
        // The next movie opens where the window now stands, which may not be where it was first
        // placed. With a black background the window covers the screen, so the picture's placement
        // is kept.
        if (!player.settings.black_background) {
            const platform::Point corner = windowed_position();
            player.place_x = corner.x;
            player.place_y = corner.y;
        }
        next_file_token(player.name, player.list);
    }
}

}  // namespace

void place_window(int32_t x, int32_t y, int32_t width, int32_t height) {
    DisplayBuffer* b = player.buffer;
    if (b) {
        // The picture, not the window, must sit on the alignment the display buffer needs.
        int32_t px = x + player.picture_x, py = y + player.picture_y;
        // The picture's position is aligned and the window's is worked back from it: x 101 with
        // picture offset 6 puts the picture at 107, and if the buffer moves that to 104 the window
        // goes to 98.
        buffer_align_offset(b, &px, &py);
        x = px - player.picture_x;
        y = py - player.picture_y;
    }
    const int32_t frame_width = b ? b->frame_width : 0, frame_height = b ? b->frame_height : 0;
    // When the placement is merely noted the window itself is not moved, but the buffer still has
    // to learn the picture's offset, which the caller may have changed.
    if (note_window_placement(x, y, width, height, width - frame_width, height - frame_height)) {
        if (b) buffer_set_offset(b, player.picture_x, player.picture_y);
        return;
    }
    // This call takes the client area without the frame, while x and y are the outer corner.
    platform::window_set_client_size(player.window, width - frame_width, height - frame_height);
    platform::window_move(player.window, x, y);
    if (b) buffer_set_offset(b, player.picture_x, player.picture_y);
}

void destroy_window() {
    // The message loop can come here on several passes before the quit event arrives; the flag
    // keeps a second quit from being posted.
    if (player.window_destroyed) return;
    player.window_destroyed = true;
    platform::window_show(player.window, false);
    platform::window_post_quit();
}

int player_main(const char* process_command_line) {
    player.process_command_line = process_command_line;
    player.file = platform::NO_FILE;
    player.first_paint_pending = true;
    // Being set is enough, even to an empty value.
    player.end_picture_repeated = std::getenv("KIVO_END_PICTURE_EVERY_FRAME") != nullptr;
    start_decode_workers(platform::processor_count());

    // The screen's size is one of the settings' inputs.
    const bool video = platform::video_start();
    // Has to precede the settings, which are built differently for a screen saver.
    player.screensaver = is_screensaver_name() == 1;
    char text[SETTINGS_TEXT_SIZE];
    build_and_parse_settings(process_command_line, text);
    const int screensaver_result = screensaver_setup();
    // A result of 0 or more ends the program here. Every way out from this point stops the video
    // started above, if it did start.
    if (screensaver_result >= 0) {
        if (video) platform::video_stop();
        return screensaver_result;
    }
    player.show_statistics = player.settings.show_statistics;
    player.extra_copy_flags = player.settings.extra_copy_flags;
    player.place_x = player.settings.window_left;
    player.place_y = player.settings.window_top;

    if (settings_need_help(text)) {
        platform::message_box(HELP_BOX_TITLE, help_text(), platform::MessageIcon::INFORMATION);
        if (video) platform::video_stop();
        return 1;
    }
    player.window = create_player_window();
    if (video) platform::video_stop();  // the window holds its own start
    if (!player.window) {
        platform::message_box("Windows", "Error creating window.", platform::MessageIcon::ERROR);
        return 1;
    }
    if (screensaver_preview_mode()) {
        // Stretched over the preview window's whole client area.
        const platform::Rect client = platform::window_client_rect(player.window);
        // Taken from the window just created, so this cannot move up to where the settings are
        // parsed; the first size_and_place then uses it as the wanted size.
        player.settings.width = Rational{client.right, 1};
        player.settings.height = Rational{client.bottom, 1};
        player.place_x = 0;
        player.place_y = 0;
    }
    set_volume_percent(player_options.volume_percent);
    set_sound_system(player.settings.wave_out ? sound_system_waveout : sound_system_directsound);

    // full_list stays whole for repeats, while names are taken out of list.
    std::memcpy(player.full_list, text, sizeof player.full_list);
    std::memcpy(player.list, text, sizeof player.list);
    next_file_token(player.name, player.list);
    player.list_loops = 1;
    player.movie_loops = player.settings.loop_count;
    // Text left after the first name means there are several movies, and then the loop count goes
    // to the list instead of the movie. With a count of 3, one name plays three times in a row,
    // while a and b play as a b a b a b.
    if (!settings_text_blank(player.list)) {
        player.list_loops = player.settings.loop_count;
        player.movie_loops = 1;
    }
    return play_list();
}

}  // namespace kivo
