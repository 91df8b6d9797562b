/*
 * Reads and changes single values in a small INI file. profile_path picks the file; both
 * profile_read and profile_write load it as lines and walk them with section_of and entry_of,
 * remembering whether the current section is the wanted one. A read returns the first match, while
 * a write changes or adds one entry and keeps the other lines in their order. The new content goes
 * to a temporary file that is then renamed over the old one.
 */
#include "platform/profile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace kivo::platform {
namespace {

std::string trim(const std::string& s) {
    size_t begin = 0, end = s.size();
    while (begin < end && (s[begin] == ' ' || s[begin] == '\t' || s[begin] == '\r')) begin++;
    while (end > begin && (s[end - 1] == ' ' || s[end - 1] == '\t' || s[end - 1] == '\r')) end--;
    return s.substr(begin, end - begin);
}

// Folds ASCII letters only: a to z lie 32 above A to Z, so 'k' (107) becomes 'K' (75). Other bytes
// must match exactly, whatever the locale.
bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// "[name]" gives name; anything else gives false.
bool section_of(const std::string& line, std::string* name) {
    std::string t = trim(line);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
    *name = trim(t.substr(1, t.size() - 2));
    return true;
}

// "key=value" gives both, trimmed; comments and other lines give false.
bool entry_of(const std::string& line, std::string* key, std::string* value) {
    std::string t = trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') return false;
    // The first '=' splits the line, so the value may hold more of them: "a=b=c" gives key a and
    // value b=c.
    size_t eq = t.find('=');
    if (eq == std::string::npos) return false;
    *key = trim(t.substr(0, eq));
    *value = trim(t.substr(eq + 1));
    return true;
}

std::vector<std::string> read_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Line breaks would split the entry into lines of their own.
std::string one_line(const std::string& s) {
    std::string out = s;
    for (char& c : out) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return out;
}

// write may take fewer bytes than asked, hence the loop. fsync comes before success is reported,
// so that profile_write renames the file only once its content is stored; close is called even
// when fsync failed.
bool write_whole_file(const std::string& path, const std::string& content) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            ::close(fd);
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

}  // namespace

// Only an absolute XDG_CONFIG_HOME counts; otherwise HOME is used. With neither the result is
// empty, which makes profile_read give the fallback and profile_write fail.
std::string profile_path() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0') return std::string();
        base = home;
        base += "/.config";
    }
    base += "/kivo/profile.ini";
    return base;
}

std::string profile_read(const std::string& section, const std::string& key, const std::string& fallback) {
    std::string path = profile_path();
    if (path.empty()) return fallback;
    // Entries before the first section header belong to no section and never match.
    bool inside = false;
    std::string name, k, v;
    for (const std::string& line : read_lines(path)) {
        if (section_of(line, &name)) {
            inside = same_name(name, section);
        } else if (inside && entry_of(line, &k, &v) && same_name(k, key)) {
            return v;
        }
    }
    return fallback;
}

bool profile_write(const std::string& section, const std::string& key, const std::string& value) {
    std::string path = profile_path();
    if (path.empty()) return false;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    if (error) return false;

    std::vector<std::string> lines = read_lines(path);
    std::string entry = one_line(key);
    entry += '=';
    entry += one_line(value);
    bool inside = false;
    bool done = false;
    size_t section_end = 0;  // line after the last entry of the wanted section
    bool section_found = false;
    std::string name, k, v;
    for (size_t i = 0; i < lines.size() && !done; i++) {
        if (section_of(lines[i], &name)) {
            inside = same_name(name, section);
            if (inside) {
                section_found = true;
                section_end = i + 1;
            }
        } else if (inside) {
            if (entry_of(lines[i], &k, &v) && same_name(k, key)) {
                lines[i] = entry;
                done = true;
            } else if (!trim(lines[i]).empty()) {
                section_end = i + 1;
            }
        }
    }
    if (!done) {
        if (section_found) {
            // Blank lines do not move section_end, so the entry lands ahead of the gap: with [a],
            // x=1, a blank line and [b], it is 2 and the entry goes between x=1 and the blank
            // line. If the section occurs twice, the last one takes the entry.
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(section_end), entry);
        } else {
            if (!lines.empty() && !trim(lines.back()).empty()) lines.push_back("");
            std::string header(1, '[');
            header += one_line(section);
            header += ']';
            lines.push_back(header);
            lines.push_back(entry);
        }
    }
    std::ostringstream content;
    for (const std::string& line : lines) content << line << '\n';

    // The temporary file lies in the same directory, since rename works only within one file
    // system; the process id keeps two processes from writing the same temporary file.
    std::string temporary = path;
    temporary += ".tmp.";
    temporary += std::to_string(::getpid());
    if (!write_whole_file(temporary, content.str())) {
        std::remove(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace kivo::platform
