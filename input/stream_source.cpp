#include "input/stream_source.h"

#include <vector>

#include "format/container.h"
#include "base/error_text.h"
#include "platform/stream.h"

namespace kivo {
namespace {

constexpr uint32_t PIECE = 65536;

int fail(platform::FileHandle stream, platform::FileHandle memory, const char* message) {
    platform::file_close(stream);
    platform::file_close(memory);
    set_error_text(message);
    return -1;
}

// The movie's own length once its first 8 bytes are known: what a Kivo header claims, or just
// the header's size for anything else (enough for the open to say what it is, without draining a
// device that never ends).
uint64_t claimed_length(const unsigned char* first) {
    if (first[0] != 'K' || first[1] != 'V' || first[2] != 'O') return HEADER_SIZE;
    return uint64_t{load_le32(first + 4)} + 8;
}

}  // namespace

int stream_source_load(const char* name, platform::FileHandle* file) {
    if (file == nullptr || !platform::is_stream_name(name)) return 0;
    *file = platform::NO_FILE;
    platform::FileHandle stream = platform::stream_open(name);
    if (stream == platform::NO_FILE) return fail(stream, platform::NO_FILE, "Error opening file.");
    platform::FileHandle memory = platform::memory_file_create("kivo-movie");
    if (memory == platform::NO_FILE) return fail(stream, memory, MESSAGE_OUT_OF_MEMORY);

    std::vector<unsigned char> piece(PIECE);
    unsigned char first[8] = {0};
    uint64_t total = 0;
    uint64_t wanted = UINT64_MAX;
    while (total < wanted) {
        // The length word first, so that nothing past the movie is taken from the stream.
        const uint64_t until = total < 8 ? 8 : wanted;
        const auto ask = static_cast<uint32_t>(until - total < PIECE ? until - total : PIECE);
        const int64_t got = platform::stream_read(stream, piece.data(), ask, STREAM_WAIT_MS);
        if (got == platform::STREAM_TIMED_OUT) return fail(stream, memory, MESSAGE_STREAM_SILENT);
        if (got < 0) return fail(stream, memory, MESSAGE_STREAM_READ);
        if (got == 0) break;  // a cut movie plays what it holds
        for (int64_t i = 0; i < got && total + static_cast<uint64_t>(i) < 8; ++i) {
            first[total + static_cast<uint64_t>(i)] = piece[static_cast<size_t>(i)];
        }
        if (!platform::file_write_all(memory, piece.data(), static_cast<uint32_t>(got))) {
            return fail(stream, memory, MESSAGE_OUT_OF_MEMORY);
        }
        const bool header_seen = total < 8 && total + static_cast<uint64_t>(got) >= 8;
        total += static_cast<uint64_t>(got);
        if (header_seen) {
            wanted = claimed_length(first);
            if (wanted > STREAM_MOVIE_LIMIT) return fail(stream, memory, MESSAGE_STREAM_TOO_LARGE);
        }
    }
    platform::file_close(stream);
    if (!platform::file_seek(memory, 0)) return fail(platform::NO_FILE, memory, MESSAGE_STREAM_READ);
    *file = memory;
    return 1;
}

}  // namespace kivo
