/*
 * Scripted input, hold points and a trace log for test runs, all switched on by environment
 * variables; with these unset, nothing is injected, held or written. The first test_input_poll
 * parses the script into entries, and every poll then moves each entry from waiting to armed, when
 * its trigger is seen, to done, when its delay has passed and its input is sent. Polling must
 * therefore go on for delayed entries to run. The two hold functions stay true until a named file
 * exists.
 */
#include "player/test_hooks.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/timer.h"
#include "platform/input_injection.h"
#include "player/player.h"

namespace kivo {
namespace {

enum class Trigger { start, frames, end_picture, file };

// Parsed fields stay fixed after loading; only armed_at and done change, and done is never
// cleared, so an entry runs at most once.
struct ScriptEntry {
    std::string text;
    Trigger trigger;
    uint32_t frames;
    std::string file;  // Trigger::file: the file whose appearance triggers
    uint32_t delay_ms;
    platform::InjectedInput input;
    std::string key;   // key:NAME: the key's name
    int resize_width;  // resize:W:H: the client size asked (0: no resize)
    int resize_height;
    bool at_point;  // x, y given
    int x, y;
    uint32_t armed_at;  // 0 = trigger not yet seen
    bool done;
};

struct Script {
    bool loaded;
    std::vector<ScriptEntry> entries;
};
// Static storage starts zeroed, so loaded is false until the first poll.
Script script;

bool parse_action(const std::string& action, ScriptEntry* e) {
    using platform::InjectedInput;
    const struct {
        const char* name;
        InjectedInput input;
    } kNames[] = {
        {"escape", InjectedInput::key_escape},
        {"enter", InjectedInput::key_return},
        {"space", InjectedInput::key_space},
        {"period", InjectedInput::key_period},
        {"key", InjectedInput::key_a},
        {"focus-lost", InjectedInput::focus_lost},
        {"focus-gained", InjectedInput::focus_gained},
        {"q", InjectedInput::key_q},
        {"left", InjectedInput::key_left},
        {"right", InjectedInput::key_right},
        {"up", InjectedInput::key_up},
        {"down", InjectedInput::key_down},
        {"home", InjectedInput::key_home},
        {"end", InjectedInput::key_end},
        {"pgup", InjectedInput::key_page_up},
        {"pgdn", InjectedInput::key_page_down},
        {"9", InjectedInput::key_9},
        {"0", InjectedInput::key_0},
        {"m", InjectedInput::key_m},
        {"wheel-up", InjectedInput::wheel_up},
        {"wheel-down", InjectedInput::wheel_down},
        {"key:i", InjectedInput::key_i},
    };
    // Exact names come first, so "key:i" is sent as key_i here and does not reach the general
    // key:NAME case below.
    for (const auto& n : kNames) {
        if (action == n.name) {
            e->input = n.input;
            return true;
        }
    }
    int x = 0, y = 0;
    if (action.rfind("key:", 0) == 0 && action.size() > 4) {
        e->key = action.substr(4);
        return true;
    }
    // Both sizes must be positive, because the poll recognises a resize by resize_width > 0.
    if (std::sscanf(action.c_str(), "resize:%d:%d", &x, &y) == 2 && x > 0 && y > 0) {
        e->resize_width = x;
        e->resize_height = y;
        return true;
    }
    // Without coordinates at_point stays false, and the poll aims at the middle of the picture.
    if (action == "click" || action == "double-click") {
        e->input = action == "click" ? InjectedInput::left_click : InjectedInput::double_click;
        return true;
    }
    if (std::sscanf(action.c_str(), "click:%d:%d", &x, &y) == 2) {
        e->input = InjectedInput::left_click;
    } else if (std::sscanf(action.c_str(), "double-click:%d:%d", &x, &y) == 2) {
        e->input = InjectedInput::double_click;
    } else if (std::sscanf(action.c_str(), "move:%d:%d", &x, &y) == 2) {
        e->input = InjectedInput::mouse_move;
    } else {
        return false;
    }
    e->at_point = true;
    e->x = x;
    e->y = y;
    return true;
}

bool parse_entry(const std::string& text, ScriptEntry* e) {
    *e = ScriptEntry{};
    e->text = text;
    // An entry reads when+delay=action: "f100+250=click:10:20" clicks at 10,20 once 250 ms have
    // passed after 100 frames were shown. The first '=' splits it and the '+' is looked for only
    // before that, so a file: path can hold neither character.
    size_t equals = text.find('=');
    if (equals == std::string::npos) return false;
    std::string when = text.substr(0, equals);
    size_t plus = when.find('+');
    if (plus != std::string::npos) {
        e->delay_ms = static_cast<uint32_t>(std::strtoul(when.c_str() + plus + 1, nullptr, 10));
        when.resize(plus);
    }
    if (when == "start") {
        e->trigger = Trigger::start;
    } else if (when == "end") {
        // The file: form has to be tested before the frame count, as it also starts with 'f'.
        e->trigger = Trigger::end_picture;
    } else if (when.rfind("file:", 0) == 0 && when.size() > 5) {
        e->trigger = Trigger::file;
        e->file = when.substr(5);
    } else if (when.size() > 1 && when[0] == 'f') {
        e->trigger = Trigger::frames;
        e->frames = static_cast<uint32_t>(std::strtoul(when.c_str() + 1, nullptr, 10));
    } else {
        return false;
    }
    return parse_action(text.substr(equals + 1), e);
}

void load_script() {
    // Set before the variable is read, so an absent script is not looked up again on every poll.
    script.loaded = true;
    const char* text = std::getenv("KIVO_TEST_INPUT");
    if (!text) return;
    std::string all = text;
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(';', start);
        if (end == std::string::npos) end = all.size();
        ScriptEntry e;
        // Empty pieces, as after a trailing ';', and entries that do not parse are dropped; the
        // rest still run.
        if (end > start && parse_entry(all.substr(start, end - start), &e)) script.entries.push_back(e);
        start = end + 1;
    }
}

bool triggered(const ScriptEntry& e) {
    switch (e.trigger) {
        case Trigger::start:
            return true;
        case Trigger::frames:
            return player.frames_shown >= e.frames;
        case Trigger::end_picture:
            return player.end_picture_mode;
        case Trigger::file:
            return access(e.file.c_str(), F_OK) == 0;
    }
    return false;
}

std::FILE* trace_file() {
    static bool opened = false;
    static std::FILE* file = nullptr;
    if (opened) return file;
    // Set before opening, so a failed open is not retried and tracing stays off for the whole run.
    opened = true;
    const char* where = std::getenv("KIVO_PLAYER_TRACE");
    if (!where || !*where) return nullptr;
    file = std::strcmp(where, "1") == 0 ? stderr : std::fopen(where, "a");
    return file;
}

}  // namespace

void test_input_poll() {
    if (!script.loaded) load_script();
    // Nothing is armed before there is a window, so a "start" delay counts from the first poll
    // that finds one.
    if (script.entries.empty() || player.window == nullptr || player.window_destroyed) return;
    const uint32_t now = ms_timer();
    for (ScriptEntry& e : script.entries) {
        if (e.done) continue;
        if (e.armed_at == 0) {
            if (!triggered(e)) continue;
            // The lowest bit is forced on because 0 means not armed. This can put armed_at 1 ms
            // ahead of now.
            e.armed_at = now | 1;
        }
        // The signed difference copes with both that and timer wrap: armed at 1001 with now 1000
        // gives -1, so even a delay of 0 waits for a later poll. Unsigned, it would look like a
        // huge elapsed time.
        if (static_cast<int32_t>(now - e.armed_at) < static_cast<int32_t>(e.delay_ms)) continue;
        int x = e.x, y = e.y;
        if (!e.at_point && player.buffer) {
            x = player.picture_x + player.buffer->dest_width / 2;
            y = player.picture_y + player.buffer->dest_height / 2;
        }
        // Traced before the injection, so lines that the input itself causes come after it.
        trace("input %s", e.text.c_str());
        if (!e.key.empty())
            platform::inject_key(player.window, e.key.c_str());
        else if (e.resize_width > 0)
            platform::window_set_client_size(player.window, e.resize_width, e.resize_height);
        else
            platform::inject_input(player.window, e.input, x, y);
        e.done = true;
    }
}

bool test_end_picture_held() {
    // The path is read once, but the file is looked for on every call: creating it ends the hold,
    // and removing it starts the hold again.
    static const char* const path = std::getenv("KIVO_TEST_HOLD_END");
    return path && *path && access(path, F_OK) != 0;
}

bool test_osd_held(uint32_t n) {
    static const char* const path = std::getenv("KIVO_TEST_HOLD_OSD");
    // Each number has its own file: with the path "hold", n = 2 is held until "hold2" exists. 0 is
    // never held.
    return n != 0 && path && *path && access((path + std::to_string(n)).c_str(), F_OK) != 0;
}

void trace(const char* format, ...) {
    std::FILE* file = trace_file();
    if (!file) return;
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(file, format, arguments);
    va_end(arguments);
    std::fputc('\n', file);
    // Flushed line by line, so the trace can be followed during the run and is kept if the player
    // crashes.
    std::fflush(file);
}

}  // namespace kivo
