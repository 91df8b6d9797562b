#include "platform/profile.h"

#include "platform/win32/system_headers.h"

#include <vector>

namespace kivo::platform {

// The user's profile is the system's own (WIN.INI through the profile functions, which the system
// may map into the registry); its sections and keys compare without regard to case there too.
std::string profile_path() {
    char folder[MAX_PATH];
    const UINT n = GetWindowsDirectoryA(folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return std::string();
    std::string path(folder, n);
    if (path.back() != '\\') path += '\\';
    return path + "win.ini";
}

std::string profile_read(const std::string& section, const std::string& key, const std::string& fallback) {
    std::vector<char> buffer(1024);
    for (;;) {
        const DWORD n = GetProfileStringA(section.c_str(), key.c_str(), fallback.c_str(), buffer.data(),
                                          static_cast<DWORD>(buffer.size()));
        // A value that filled the buffer may have been cut: try again with more room.
        if (n + 1 < buffer.size() || buffer.size() >= (1u << 20)) return std::string(buffer.data(), n);
        buffer.resize(buffer.size() * 2);
    }
}

bool profile_write(const std::string& section, const std::string& key, const std::string& value) {
    // Line breaks would split the entry into lines of their own.
    std::string line = value;
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return WriteProfileStringA(section.c_str(), key.c_str(), line.c_str()) != 0;
}

}  // namespace kivo::platform
