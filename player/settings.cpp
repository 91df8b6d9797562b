#include "player/settings.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "convert/surface_types.h"
#include "base/open_flags.h"
#include "platform/file.h"
#include "platform/system.h"

namespace kivo {
namespace {

constexpr size_t TEXT_LIMIT = SETTINGS_TEXT_SIZE - 1;

// The text is 8-bit; every comparison below is on unsigned codes.
unsigned code(char c) { return static_cast<unsigned char>(c); }
bool is_blank(char c) { return c != '\0' && code(c) <= 32; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Switch letters compare in upper case, where only 'a' to 'z' change.
unsigned upper(char c) { return (c >= 'a' && c <= 'z') ? code(c) - 32 : code(c); }

void cut(char* text, size_t position, size_t length) {
    size_t rest = std::strlen(text + position + length);
    std::memmove(text + position, text + position + length, rest + 1);
}

// Appends as much of addition as fits in the settings text.
void append_limited(char* text, const char* addition, size_t limit = TEXT_LIMIT) {
    size_t n = std::strlen(text);
    while (n < limit && *addition != '\0') text[n++] = *addition++;
    text[n] = '\0';
}

void trim_in_place(char* text) {
    size_t begin = 0;
    while (is_blank(text[begin])) begin++;
    size_t end = std::strlen(text);
    while (end > begin && is_blank(text[end - 1])) end--;
    std::memmove(text, text + begin, end - begin);
    text[end - begin] = '\0';
}

uint32_t gcd(uint32_t a, uint32_t b) {
    while (b != 0) {
        uint32_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

struct Fraction {
    uint32_t numerator;
    uint32_t denominator;
};

void reduce(Fraction& f) {
    if (f.numerator == 0 || f.denominator == 0) return;
    uint32_t g = gcd(f.numerator, f.denominator);
    f.numerator /= g;
    f.denominator /= g;
}

// Digits, optionally a point and more digits: all digits form the numerator, the digits after
// the point the power of ten of the denominator (32-bit, wrapping).
Fraction read_decimal_fraction(const char* text, size_t* position) {
    Fraction f{0, 1};
    size_t p = *position;
    while (is_digit(text[p])) f.numerator = f.numerator * 10 + static_cast<uint32_t>(text[p++] - '0');
    if (text[p] == '.') {
        p++;
        while (is_digit(text[p])) {
            f.numerator = f.numerator * 10 + static_cast<uint32_t>(text[p++] - '0');
            f.denominator *= 10;
        }
    }
    *position = p;
    reduce(f);
    return f;
}

// The three forms a switch takes. Each looks for the first occurrence of "/X" in that form.
// A quoted span is a file name, never a switch: on this system paths are full of '/'.
size_t find_switch(const char* text, char letter, bool (*fits)(const char* argument)) {
    bool quoted = false;
    for (size_t p = 0; text[p] != '\0'; p++) {
        if (text[p] == '"') quoted = !quoted;
        if (quoted) continue;
        if (text[p] == '/' && text[p + 1] != '\0' && upper(text[p + 1]) == upper(letter) &&
            fits(text + p + 2)) {
            return p;
        }
    }
    return SIZE_MAX;
}

bool fits_flag(const char* argument) { return code(argument[0]) < code('0'); }
bool fits_number(const char* argument) {
    return is_digit(argument[0]) || (argument[0] == '-' && is_digit(argument[1]));
}

bool take_flag(char* text, char letter) {
    size_t p = find_switch(text, letter, fits_flag);
    if (p == SIZE_MAX) return false;
    cut(text, p, 2);
    return true;
}

bool take_integer(char* text, char letter, int32_t* value) {
    size_t p = find_switch(text, letter, fits_number);
    if (p == SIZE_MAX) return false;
    const char* end = nullptr;
    *value = parse_decimal(text + p + 2, &end);
    cut(text, p, static_cast<size_t>(end - text) - p);
    return true;
}

bool take_rational(char* text, char letter, Rational* value) {
    size_t p = find_switch(text, letter, fits_number);
    if (p == SIZE_MAX) return false;
    size_t q = p + 2;
    bool negative = text[q] == '-';
    if (negative) q++;
    Fraction first = read_decimal_fraction(text, &q);
    Fraction second{1, 1};
    if (text[q] == ';' && is_digit(text[q + 1])) {
        q++;
        second = read_decimal_fraction(text, &q);
    }
    Fraction result{first.numerator * second.denominator, first.denominator * second.numerator};
    reduce(result);
    if (result.denominator == 0) result.denominator = 1;
    uint32_t numerator = negative ? 0u - result.numerator : result.numerator;
    value->numerator = static_cast<int32_t>(numerator);
    value->denominator = static_cast<int32_t>(result.denominator);
    cut(text, p, q - p);
    return true;
}

struct ModeSize {
    uint32_t width;
    uint32_t height;
};

constexpr ModeSize kResolutions[14] = {
    {0, 0},     {320, 200}, {320, 240}, {320, 400}, {400, 300},  {480, 360},  {512, 384},
    {640, 400}, {640, 480}, {800, 600}, {960, 720}, {1024, 768}, {1152, 864}, {1280, 1024},
};
// Depth code asked of the display buffer for each c of /D.
constexpr uint32_t kDepthCodes[7] = {16, 24, 32, 8, 1, 2, 3};

void apply_display_options(uint32_t v, PlayerSettings& s) {
    if (v / 1000 == 1) {
        s.open_flags |= OPEN_ALPHA;
        s.extra_copy_flags |= COPY_ALPHA_AS_LUMA;
        v -= 1000;
    }
    if (v / 100 == 1) {
        s.open_flags |= OPEN_GRAYSCALE;
        v -= 100;
    }
    uint32_t mode = v >= 8 ? 7 : v;
    s.open_flags |= mode << OPEN_SCALE_SHIFT;
}

void apply_display_mode(int32_t value, PlayerSettings& s) {
    if (value == 0) return;
    s.display_mode = value;
    s.buffer_flags |= SETTINGS_BUFFER_FULLSCREEN;
    uint32_t v = static_cast<uint32_t>(value);
    uint32_t r = v % 100;
    uint32_t c = v / 100;
    // Codes outside the tables ask for no mode; the screen keeps its size.
    if (r == 0 || r > 13 || c > 6) return;
    s.mode_width = kResolutions[r].width;
    s.mode_height = kResolutions[r].height;
    s.mode_depth = kDepthCodes[c];
    s.screen_width = static_cast<int32_t>(s.mode_width);
    s.screen_height = static_cast<int32_t>(s.mode_height);
}

}  // namespace

int32_t parse_decimal(const char* text, const char** end) {
    const char* p = text;
    while (*p == ' ' || *p == '\t') p++;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    uint32_t value = 0;
    while (is_digit(*p)) value = value * 10 + static_cast<uint32_t>(*p++ - '0');
    if (end != nullptr) *end = p;
    return static_cast<int32_t>(negative ? 0u - value : value);
}

// An argument that is an existing path, or a movie's name, is quoted so that its '/' characters
// are not taken for switches (a name form with '|' or ':' counts by its file part).
bool names_a_file(const char* argument) {
    if (argument[0] == '\0' || std::strchr(argument, '/') == nullptr) return false;
    std::string name = argument;
    size_t bar = name.rfind('|');
    if (bar != std::string::npos) name.resize(bar);
    std::error_code error;
    if (std::filesystem::exists(name, error) || std::filesystem::exists(name + ".kvo", error)) return true;
    size_t n = name.size();
    return n > 4 && (name.compare(n - 4, 4, ".kvo") == 0 || name.compare(n - 4, 4, ".KVO") == 0);
}

std::string process_command_line(int argc, const char* const* argv) {
    std::string line;
    for (int i = 0; i < argc; i++) {
        if (argv[i] == nullptr) continue;
        if (i > 0) line += ' ';
        const char* word = argv[i];
        // No quoting holds a name with a double quote in it: an existing file of such a name is
        // opened here and named by its descriptor, which the player then opens as any file.
        std::string descriptor_name;
        std::error_code error;
        if (i > 0 && std::strchr(word, '"') != nullptr && std::filesystem::is_regular_file(word, error)) {
            const platform::FileHandle held = platform::file_open_existing(word);
            if (held != platform::NO_FILE) {
                descriptor_name = "/dev/fd/" + std::to_string(held);
                word = descriptor_name.c_str();
            }
        }
        bool enclose = i > 0 && names_a_file(word);
        for (const char* c = word; *c != '\0'; c++) {
            if (code(*c) <= 32 || *c == '"') enclose = true;
        }
        if (enclose) line += '"';
        line += word;
        if (enclose) line += '"';
    }
    return line;
}

const char* command_line_arguments(const char* command_line) {
    if (command_line == nullptr) return "";
    const char* p = command_line;
    if (*p == '"') {
        p++;
        while (*p != '\0' && *p != '"') p++;
        if (*p == '"') p++;
    } else {
        while (code(*p) > 32) p++;
    }
    while (is_blank(*p)) p++;
    return p;
}

void build_settings_text(char* text, const char* embedded_line, size_t embedded_size,
                         const char* command_line, bool screensaver) {
    size_t n = 0;
    if (embedded_line != nullptr) {
        while (n < embedded_size && n < EMBEDDED_LINE_LIMIT && embedded_line[n] != '\0' &&
               embedded_line[n] != '~') {
            text[n] = embedded_line[n];
            n++;
        }
    }
    text[n] = '\0';
    if (!screensaver) append_limited(text, command_line_arguments(command_line));
}

// The end of the quoted name that starts at text[at] (past its closing quote), or `at` itself when
// no quote starts a word there (a quote after a switch letter is that switch's argument).
namespace {
size_t past_quoted(const char* text, size_t at) {
    if (text[at] != '"' || (at > 0 && code(text[at - 1]) > 32)) return at;
    at++;
    while (text[at] != '\0' && text[at] != '"') at++;
    return text[at] == '"' ? at + 1 : at;
}
}  // namespace

// A quoted span is a file name here too: a path such as "/films/-Lost.kvo" neither negates a switch
// nor loses a part to one.
void remove_negated_switches(char* text) {
    size_t i = 0;
    while (text[i] != '\0') {
        if (const size_t past = past_quoted(text, i); past != i) {
            i = past;
            continue;
        }
        if (text[i] != '/' || text[i + 1] != '-') {
            i++;
            continue;
        }
        if (text[i + 2] == '\0') {
            text[i] = '\0';
            return;
        }
        const unsigned letter = upper(text[i + 2]);
        bool negation_gone = false;
        size_t j = 0;
        while (j < i) {
            if (const size_t past = past_quoted(text, j); past != j) {
                j = past;
                continue;
            }
            if (text[j] != '/' || upper(text[j + 1]) != letter) {
                j++;
                continue;
            }
            size_t end = j + 2;
            if (text[end] == '"') {
                end++;
                while (text[end] != '\0' && text[end] != '"') end++;
                if (text[end] == '"') end++;
            } else {
                while (code(text[end]) > 32 && text[end] != '/') end++;
            }
            cut(text, j, end - j);
            if (end > i) {
                // A quoted argument ran over the /-X itself: it went with the cut.
                negation_gone = true;
                i = j;
                break;
            }
            i -= end - j;
        }
        if (!negation_gone) cut(text, i, 3);
    }
}

PlayerSettings parse_switches(char* text, const SettingsEnvironment& environment) {
    PlayerSettings s;
    int32_t v = 0;
    Rational r{0, 0};

    if (take_flag(text, '!')) {
        std::string line = environment.profile_line ? environment.profile_line() : std::string();
        if (line.size() > PROFILE_LINE_LIMIT) line.resize(PROFILE_LINE_LIMIT);
        // The blank keeps a name at the end of the text apart from the profile's first word.
        append_limited(text, " ");
        append_limited(text, line.c_str());
    }
    if (take_integer(text, 'L', &v)) {
        s.loop_count = v;
    } else if (take_flag(text, 'L')) {
        s.loop_count = 0;
    }
    if (take_integer(text, '#', &v)) s.parent_window = v;
    if (take_rational(text, 'F', &r)) {
        s.rate_override = true;
        s.rate = r;
        s.open_flags |= OPEN_RATE_OVERRIDE;
    } else if (take_flag(text, 'F')) {
        s.rate_override = true;
        s.rate = Rational{0, 0};
        s.open_flags |= OPEN_RATE_OVERRIDE;
    }
    if (take_integer(text, 'T', &v)) {
        s.track_id = v;
        if (v != 0) s.open_flags |= OPEN_TRACK_LIST;
    }
    if (take_integer(text, 'M', &v)) {
        s.read_rate = v;
        if (v != 0) s.open_flags |= OPEN_READ_RATE;
    }
    if (take_integer(text, 'E', &v)) {
        s.read_buffer_size = v;
        if (v != -1) s.open_flags |= OPEN_READ_BUFFER_SIZE;
    }
    if (take_integer(text, 'U', &v)) s.disabled_controls = v;
    if (take_integer(text, 'I', &v)) {
        s.window_style = v % 100;
        s.topmost = v / 100 != 0;
    }
    if (take_flag(text, 'Z')) s.wave_out = true;
    if (take_flag(text, 'S')) s.show_summary = true;
    if (take_flag(text, 'Q')) s.show_statistics = true;
    if (take_flag(text, 'J')) s.play_without_focus = true;
    if (take_flag(text, 'R')) {
        s.black_background = true;
        s.window_style = 2;
    }
    if (take_flag(text, 'C')) s.hide_cursor = true;
    if (take_flag(text, 'N')) s.open_flags |= OPEN_NEVER_SKIP;
    if (take_flag(text, 'G')) s.open_flags |= OPEN_NO_INITIAL_FILL;
    if (take_flag(text, 'P')) s.open_flags |= OPEN_PRELOAD;
    if (take_flag(text, 'K')) s.open_flags |= OPEN_NO_IO_THREAD;
    if (take_integer(text, 'A', &v)) apply_display_options(static_cast<uint32_t>(v), s);
    if (take_integer(text, 'X', &v)) s.window_left = v;
    if (take_integer(text, 'Y', &v)) s.window_top = v;
    if (take_rational(text, 'W', &r)) s.width = r;
    if (take_rational(text, 'H', &r)) s.height = r;

    s.screen_width = environment.screen_width;
    s.screen_height = environment.screen_height;
    if (take_integer(text, 'D', &v)) apply_display_mode(v, s);

    bool has_blit_style = take_integer(text, 'B', &v);
    if (environment.screensaver) {
        s.loop_count = 0;
        s.black_background = true;
        s.window_style = 2;
        s.hide_cursor = true;
        s.buffer_flags |= SETTINGS_BLIT_STYLE_DIB;
    } else if (has_blit_style) {
        s.buffer_flags |= static_cast<uint32_t>(v);
    }
    return s;
}

bool settings_need_help(const char* text) {
    bool quoted = false;
    for (const char* p = text; *p != '\0'; p++) {
        if (*p == '"') quoted = !quoted;
        if (*p == '/' && !quoted) return true;
    }
    for (const char* p = text; *p != '\0'; p++) {
        if (code(*p) > 32) return false;
    }
    return true;
}

void next_file_token(std::string& out, char* list) {
    char* p = list;
    while (is_blank(*p)) p++;
    out.clear();
    const char* rest = p;
    if (*p == '"') {
        char* closing = std::strchr(p + 1, '"');
        if (closing != nullptr) {
            out.assign(p + 1, closing);
            // The closing quote ends the name, so a separating ',' may follow it at once; the
            // rebuilt command line quotes every path, and "a" , "b" must stay a list of two.
            char* r = closing + 1;
            while (is_blank(*r)) r++;
            if (*r == ',') r++;
            rest = r;
        } else {
            out.assign(p);
            rest = p + std::strlen(p);
        }
    } else if (*p != '\0') {
        char* q = p;
        while (code(*q) > 32) q++;
        out.assign(p, q);
        char* r = q;
        while (is_blank(*r)) r++;
        if (r > q && *r == ',') r++;
        rest = r;
    }
    size_t begin = 0, end = out.size();
    while (begin < end && code(out[begin]) <= 32) begin++;
    while (end > begin && code(out[end - 1]) <= 32) end--;
    out = out.substr(begin, end - begin);
    std::memmove(list, rest, std::strlen(rest) + 1);
    trim_in_place(list);
}

MovieName classify_movie_name(const std::string& name) {
    // A file manager hands over the names of existing files, whose ':' and '|' are part of the name.
    std::error_code error;
    if ((name.find('|') != std::string::npos || (!name.empty() && name[0] == ':')) &&
        std::filesystem::is_regular_file(name, error)) {
        return MovieName{NameForm::PLAIN_FILE, name, 0};
    }
    if (!name.empty() && name[0] == ':') {
        return MovieName{NameForm::OWN_EXECUTABLE, std::string(),
                         static_cast<uint32_t>(parse_decimal(name.c_str() + 1, nullptr))};
    }
    size_t bar = name.rfind('|');
    if (bar != std::string::npos) {
        return MovieName{NameForm::FILE_AT_OFFSET, name.substr(0, bar),
                         static_cast<uint32_t>(parse_decimal(name.c_str() + bar + 1, nullptr))};
    }
    // Standard input is taken as it stands.
    if (name == "-") return MovieName{NameForm::PLAIN_FILE, name, 0};
    // The last path component has an extension when a point comes before any separator.
    bool has_extension = false;
    for (size_t i = name.size(); i > 0; i--) {
        char c = name[i - 1];
        if (c == '.') {
            has_extension = true;
            break;
        }
        if (c == ':' || c == '\\' || c == '/') break;
    }
    // A movie known by its contents may have no extension at all: an existing file of the very name
    // is opened as it is when no file of the name with ".kvo" exists.
    if (!has_extension && std::filesystem::is_regular_file(name, error) &&
        !std::filesystem::exists(name + ".kvo", error)) {
        return MovieName{NameForm::PLAIN_FILE, name, 0};
    }
    return MovieName{NameForm::PLAIN_FILE, has_extension ? name : name + ".kvo", 0};
}

uint32_t screensaver_mode(const char* arguments) {
    if (arguments == nullptr) return 1;
    const char* p = arguments;
    while (*p != '\0' && *p != '/' && *p != '-') p++;
    if (*p == '\0') return 1;
    switch (upper(p[1])) {
        case 'C':
            return 3;
        case 'S':
            return 2;
        case 'P': {
            const char* d = p + 2;
            while (*d != '\0' && !is_digit(*d)) d++;
            uint32_t handle = 0;
            while (is_digit(*d)) handle = handle * 10 + static_cast<uint32_t>(*d++ - '0');
            return handle;
        }
        default:
            return 1;
    }
}

int is_screensaver_name(const char* file_name) {
    if (file_name == nullptr) return 0;
    size_t n = std::strlen(file_name);
    if (n <= 4) return 0;
    if (file_name[n - 1] == '"') n--;
    return upper(file_name[n - 3]) == 'S' && upper(file_name[n - 2]) == 'C' && upper(file_name[n - 1]) == 'R'
               ? 1
               : 0;
}

int is_screensaver_name() { return is_screensaver_name(platform::executable_path().c_str()); }

}  // namespace kivo
