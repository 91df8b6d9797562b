#pragma once
// The user's profile: section and key values in an INI file, $XDG_CONFIG_HOME/kivo/profile.ini
// (default ~/.config/kivo/profile.ini). Section and key names compare without regard to case.
#include <string>

namespace kivo::platform {

// The file the profile lives in (the directory may not exist yet).
std::string profile_path();

// The value of key in section, or fallback when either is missing or the file cannot be read.
std::string profile_read(const std::string& section, const std::string& key, const std::string& fallback);

// Sets key in section (both created when missing), keeping everything else of the file. The file
// is written under a temporary name and renamed, so a reader never sees half a file. False on
// failure (the old file then stays as it was).
bool profile_write(const std::string& section, const std::string& key, const std::string& value);

}  // namespace kivo::platform
