#pragma once
// Self-running movies: a copy of the player with a movie appended and the embedded command line
// pointing at it.
#include <cstdint>
#include <string>
#include <vector>

namespace kivo::tools {

// Where the player's embedded command line (512 '~' characters) starts in its file; false when the
// file has none, or more than one such run (then it is not clear which to write).
bool find_embedded_command_line(const std::vector<uint8_t>& player, size_t* offset, std::string* error);

// A Windows player (a PE file) keeps the line as string 16 of its string table: 512 UTF-16 '~'.
// Where that string's characters start in the file; 0 when the file is no PE file, -1 (with the
// reason in *error) when it is one without such a string.
int find_pe_command_line(const std::vector<uint8_t>& player, size_t* offset, std::string* error);

// The copy's bytes: the player with ":OFFSET" (and " SWITCHES" when given) written over the start
// of its embedded line, the movie appended at OFFSET. False with the reason in *error.
bool build_self_running_movie(const std::vector<uint8_t>& player, const std::vector<uint8_t>& movie,
                              const std::string& switches, std::vector<uint8_t>* out, std::string* error);

}  // namespace kivo::tools
