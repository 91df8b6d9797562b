#pragma once
// A movie that comes from standard input ("-"), a pipe or a FIFO is read once, front to back,
// into an in-memory file: the format needs random access (the index first, then the frames).
// The read waits a bounded time for data, so a FIFO with no writer ends in a message rather than
// a hang, and stops at the movie's own length or at a limit past which the movie is refused.
#include <cstdint>

#include "platform/file.h"

namespace kivo {

// The most a stream may bring into memory.
constexpr uint64_t STREAM_MOVIE_LIMIT = uint64_t{1024} << 20;
// How long a stream may stay silent, before its first byte or between two.
constexpr uint32_t STREAM_WAIT_MS = 5000;

constexpr const char* MESSAGE_STREAM_SILENT = "No data came from the stream for 5 seconds.";
constexpr const char* MESSAGE_STREAM_TOO_LARGE =
    "The movie is larger than the 1024 MB a stream can bring into memory.";
constexpr const char* MESSAGE_STREAM_READ = "Error reading the stream.";

// 1: `name` is a stream, and *file is an in-memory file holding what it brought, positioned at its
// start (the caller closes it). 0: `name` is no stream; read it as a file. -1: the stream could
// not be read; error_text says why.
int stream_source_load(const char* name, platform::FileHandle* file);

}  // namespace kivo
