#pragma once
// The movie container: a 44-byte header, three sound-track tables, the frame index and the frames.
// Every offset counts from the header's first byte; every number is little-endian.
//
// Two layers. The pieces (header_validate, index_validate, frame_locate, frame_walk) work on bytes
// and words the caller already holds, so the movie core can read through its own reader and keep
// the tables in its own planned block. container_read and container_from_memory put the pieces
// together for callers that just want a validated movie description (tools, tests).
//
// Failures return 0 with the reason in error_text; nothing reads outside the buffers it is given.
#include <cstddef>
#include <cstdint>

namespace kivo {

constexpr uint32_t HEADER_SIZE = 44;
constexpr uint32_t MAX_TRACK_COUNT = 256;
constexpr uint32_t MAX_INDEX_CAPACITY = 1000000;
constexpr uint32_t MAX_PICTURE_SIDE = 32767;

// The accepted signature words: "KVO" followed by the version letter.
constexpr uint32_t SIGNATURE_KVOF = 0x664F564B;
constexpr uint32_t SIGNATURE_KVOG = 0x674F564B;
constexpr uint32_t SIGNATURE_KVOH = 0x684F564B;
constexpr uint32_t SIGNATURE_KVOI = 0x694F564B;

// file_flags bits with a meaning here; the rest are kept and ignored.
constexpr uint32_t FILE_FLAG_GRAYSCALE = 0x00020000;
constexpr uint32_t FILE_FLAG_ALPHA = 0x00100000;
constexpr uint32_t FILE_FLAG_SCALE_MASK = 0x70000000;
constexpr int FILE_FLAG_SCALE_SHIFT = 28;

// audio_format bits.
constexpr uint32_t AUDIO_FORMAT_RATE_MASK = 0x0000FFFF;
constexpr uint32_t AUDIO_FORMAT_DCT = 0x10000000;
constexpr uint32_t AUDIO_FORMAT_STEREO = 0x20000000;
constexpr uint32_t AUDIO_FORMAT_16BIT = 0x40000000;
constexpr uint32_t AUDIO_FORMAT_REAL_DFT = 0x80000000;

// Bit 0 of an index entry marks a key frame; the offset is the entry with that bit cleared.
constexpr uint32_t INDEX_KEY_FRAME = 1;

constexpr const char* MESSAGE_NOT_KIVO = "Not a Kivo file.";
constexpr const char* MESSAGE_NO_FRAMES = "The file doesn't contain any compressed frames yet.";
constexpr const char* MESSAGE_CORRUPT_HEADER = "The file has a corrupt header.";
constexpr const char* MESSAGE_BAD_FRAME_SIZES = "This file has bad frame size data.";
constexpr const char* MESSAGE_PICTURE_TOO_LARGE = "The picture is larger than the file could hold.";
// Pictures up to this many pixels are taken from any file. A larger one must come from a file of at
// least a byte a pixel: a picture can be coded in a few bytes whatever its size, so a tiny file could
// otherwise claim gigabytes of planes, and every real movie of such a size is far larger than that.
constexpr uint64_t FREE_PICTURE_PIXELS = uint64_t{4096} * 2304;
constexpr const char* MESSAGE_HEADER_READ = "Error reading Kivo header.";
constexpr const char* MESSAGE_OUT_OF_MEMORY = "Out of memory.";

inline uint32_t load_le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline void store_le32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

// Decodes count little-endian words from bytes into words (host order). bytes and words may be
// the same memory, so tables read straight into their final place can be decoded there.
void load_le32_words(const uint8_t* bytes, uint32_t* words, size_t count);

struct MovieHeader {
    uint32_t signature;  // "KVO" and the version letter as one word
    char version;        // 'f', 'g', 'h' or 'i'
    uint32_t data_size;  // movie length less 8
    uint32_t frame_count;
    uint32_t largest_frame_size;
    uint32_t index_capacity;
    uint32_t width;
    uint32_t height;
    uint32_t rate_numerator;
    uint32_t rate_denominator;
    uint32_t file_flags;
    uint32_t track_count;
};

// Decodes and checks the header. `available` is how many of the 44 bytes the source delivered:
// fewer counts as a read error. The rules run in their fixed order and the first failure decides
// the message ("Not a Kivo file.", "The file doesn't contain any compressed frames yet.", "The file
// has a corrupt header."). *header is filled whenever at least 44 bytes are there.
int header_validate(const uint8_t* bytes, size_t available, MovieHeader* header);

// OPEN_OLD_LAYOUT for "f", "g", "h"; OPEN_SWAP_CHROMA as well for "f", "g".
uint32_t header_version_flags(const MovieHeader& header);

// Where the tables and the index lie and how many bytes they take together (valid for a header
// that passed header_validate, whose counts keep these far from overflowing).
constexpr uint32_t track_table_offset(uint32_t table, uint32_t track_count) {
    return HEADER_SIZE + 4 * table * track_count;
}
constexpr uint32_t frame_index_offset(uint32_t track_count) { return HEADER_SIZE + 12 * track_count; }
constexpr size_t tables_and_index_size(const MovieHeader& header) {
    return size_t{12} * header.track_count + size_t{4} * (size_t{header.index_capacity} + 1);
}

// R: the frame rate rounded to whole frames per second, at least 1 (32-bit arithmetic).
uint32_t rounded_frame_rate(uint32_t rate_numerator, uint32_t rate_denominator);

struct ReadAheadNeed {
    uint32_t need;        // bytes one second of frames may take
    uint32_t peak_frame;  // 0-based index position where that second starts
};

// Checks that entries 0 .. frame_count are strictly increasing (raw words, key bits included) and
// computes the one-second read-ahead need over a window of `rounded_rate` frames. `entries` holds
// at least frame_count + 1 words. Failure: "This file has bad frame size data.".
int index_validate(const uint32_t* entries, uint32_t frame_count, uint32_t rounded_rate, ReadAheadNeed* need);

struct FrameLocation {
    uint32_t offset;  // from the movie's first byte
    uint32_t size;
    uint32_t is_key;  // 1 for a key frame
};

// Frame n (1-based) of a validated index; 0 when n is 0 or past frame_count.
int frame_locate(const uint32_t* entries, uint32_t frame_count, uint32_t n, FrameLocation* location);

// Sound-track description of track t, from the three tables.
struct TrackInfo {
    uint32_t audio_buffer_size;
    uint32_t audio_format;
    uint32_t track_id;
};

enum AudioKind : uint32_t {
    AUDIO_KIND_NONE = 0,  // neither transform bit: never opened
    AUDIO_KIND_DCT = 1,
    AUDIO_KIND_REAL_DFT = 2,  // bit 31 wins over bit 28
};

AudioKind audio_format_kind(uint32_t audio_format);
inline uint32_t audio_format_rate(uint32_t audio_format) { return audio_format & AUDIO_FORMAT_RATE_MASK; }
inline uint32_t audio_format_channels(uint32_t audio_format) {
    return (audio_format & AUDIO_FORMAT_STEREO) ? 2 : 1;
}
inline uint32_t audio_format_bits(uint32_t audio_format) {
    return (audio_format & AUDIO_FORMAT_16BIT) ? 16 : 8;
}

// One track's packet inside a frame: the bytes after its length word. length 0 = no sound.
struct SoundPacket {
    const uint8_t* data;
    uint32_t length;
};

// Count of decoded sample bytes a packet announces in its first word; 0 for a packet shorter
// than that word.
inline uint32_t sound_packet_decoded_size(const SoundPacket& packet) {
    return packet.length >= 4 ? load_le32(packet.data) : 0;
}

struct FrameWalk {
    uint32_t tracks_walked;  // packets found whole inside the frame, in table order
    const uint8_t* video;    // first byte of the video data; null when the walk left the frame
    uint32_t video_size;     // bytes from video to the frame's end
};

// Walks one frame's packets. packets (track_count entries, may be null) receives every track's
// packet; a track the walk did not reach gets {null, 0}. A length word that does not fit, or a
// packet running past the frame's end, ends the walk with the cursor outside the frame: no later
// track has sound and there is no video data. A walk ending exactly at the frame's end also has
// no video data. Returns 1 when video data remains, else 0.
int frame_walk(const uint8_t* frame, uint32_t frame_size, uint32_t track_count, SoundPacket* packets,
               FrameWalk* walk);

// ---- Whole description ----

// Reads up to size bytes at position (from the movie's first byte) into destination and returns
// how many bytes it delivered; fewer than asked means the end or an error.
using ContainerReadFn = size_t (*)(void* context, uint64_t position, void* destination, size_t size);

struct MovieContainer {
    MovieHeader header;
    uint32_t* audio_buffer_sizes;  // track_count words each (null when there are no tracks)
    uint32_t* audio_formats;
    uint32_t* track_ids;
    uint32_t* frame_index;  // index_capacity + 1 words; entries past frame_count are not validated
    uint32_t rounded_rate;  // R
    ReadAheadNeed read_ahead;
    void* block;  // the one allocation behind the tables
};

// Reads the header, the tables and the index through read, validates them and computes R and the
// read-ahead need. Messages: those of header_validate, "Error reading Kivo header." when the
// tables or index are cut short, "Out of memory.", "This file has bad frame size data.".
// On failure *container holds nothing to release.
int container_read(MovieContainer* container, ContainerReadFn read, void* context);

// The same over a movie image of size bytes in memory (the words are copied out, so the image
// needs no alignment).
int container_from_memory(MovieContainer* container, const uint8_t* image, size_t size);

void container_release(MovieContainer* container);

TrackInfo container_track(const MovieContainer& container, uint32_t track);

}  // namespace kivo
