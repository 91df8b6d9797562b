/*
 * Decodes and checks the header, tables and frame index, then finds frames and the packets inside
 * them. container_read drives the opening: header_validate checks the counts, one block sized from
 * them receives the tables and index, load_le32_words decodes it in place and index_validate
 * checks the entries. That order matters, since the allocation and the index reads rely on limits
 * set by the header check. Afterwards frame_locate turns an index entry into a byte range, and
 * frame_walk splits those bytes into sound packets and video.
 */
#include "format/container.h"

#include <cstring>

#include "base/error_text.h"
#include "base/memory.h"
#include "base/open_flags.h"

namespace kivo {

void load_le32_words(const uint8_t* bytes, uint32_t* words, size_t count) {
    // Word i is built from its own four bytes before anything later is touched, so in place works.
    for (size_t i = 0; i < count; i++) words[i] = load_le32(bytes + 4 * i);
}

namespace {

bool is_accepted_signature(uint32_t word) {
    return word == SIGNATURE_KVOF || word == SIGNATURE_KVOG || word == SIGNATURE_KVOH ||
           word == SIGNATURE_KVOI;
}

bool header_is_sound(const MovieHeader& h) {
    // (track_count + 1) * index_capacity * 4 is a 32-bit product in the format; it cannot wrap
    // once track_count <= 256 and index_capacity <= 1000000 hold, which are checked first.
    return h.index_capacity >= h.frame_count && h.index_capacity <= MAX_INDEX_CAPACITY &&
           h.largest_frame_size <= h.data_size && h.track_count <= MAX_TRACK_COUNT &&
           (h.track_count + 1) * h.index_capacity * 4 <= h.data_size && h.width <= MAX_PICTURE_SIDE &&
           h.height <= MAX_PICTURE_SIDE && h.rate_numerator != 0 && h.rate_denominator != 0;
}

}  // namespace

int header_validate(const uint8_t* bytes, size_t available, MovieHeader* header) {
    if (bytes == nullptr || available < HEADER_SIZE) {
        set_error_text(MESSAGE_NOT_KIVO);
        return 0;
    }
    MovieHeader h{};
    h.signature = load_le32(bytes);
    h.version = static_cast<char>(bytes[3]);
    h.data_size = load_le32(bytes + 4);
    h.frame_count = load_le32(bytes + 8);
    h.largest_frame_size = load_le32(bytes + 12);
    h.index_capacity = load_le32(bytes + 16);
    h.width = load_le32(bytes + 20);
    h.height = load_le32(bytes + 24);
    h.rate_numerator = load_le32(bytes + 28);
    h.rate_denominator = load_le32(bytes + 32);
    h.file_flags = load_le32(bytes + 36);
    h.track_count = load_le32(bytes + 40);
    if (header != nullptr) *header = h;

    if (!is_accepted_signature(h.signature)) {
        set_error_text(MESSAGE_NOT_KIVO);
        return 0;
    }
    if (h.frame_count == 0) {
        set_error_text(MESSAGE_NO_FRAMES);
        return 0;
    }
    if (!header_is_sound(h)) {
        set_error_text(MESSAGE_CORRUPT_HEADER);
        return 0;
    }
    return 1;
}

uint32_t header_version_flags(const MovieHeader& header) {
    switch (header.version) {
        case 'f':
        case 'g':
            return OPEN_OLD_LAYOUT | OPEN_SWAP_CHROMA;
        case 'h':
            return OPEN_OLD_LAYOUT;
        default:
            return 0;
    }
}

uint32_t rounded_frame_rate(uint32_t rate_numerator, uint32_t rate_denominator) {
    if (rate_denominator == 0) return 1;
    // Adding half the denominator first rounds to nearest: 30000/1001 gives (500 + 30000) / 1001 =
    // 30, and 5/2 gives (1 + 5) / 2 = 3. A rate of 1/3 comes out as 0 and is raised to 1.
    uint32_t r = (rate_denominator / 2 + rate_numerator) / rate_denominator;
    return r != 0 ? r : 1;
}

int index_validate(const uint32_t* entries, uint32_t frame_count, uint32_t rounded_rate,
                   ReadAheadNeed* need) {
    if (entries == nullptr) {
        set_error_text(MESSAGE_BAD_FRAME_SIZES);
        return 0;
    }
    for (uint32_t i = 0; i < frame_count; i++) {
        // Neighbours may differ in the key bit alone: 100 followed by 101 passes, and frame_locate
        // then reports a size of 0. The strict rise keeps the subtractions here and in
        // frame_locate from wrapping.
        if (!(entries[i] < entries[i + 1])) {
            set_error_text(MESSAGE_BAD_FRAME_SIZES);
            return 0;
        }
    }
    uint32_t r = rounded_rate != 0 ? rounded_rate : 1;
    ReadAheadNeed result{0, 0};
    if (frame_count > r) {
        for (uint32_t j = 0; j < frame_count - r; j++) {
            uint32_t window = entries[j + r] - entries[j];
            if (window > result.need) {
                result.need = window;
                result.peak_frame = j;
            }
        }
    }
    // Only a movie of r frames or fewer still has 0 here, as a window over rising entries is at
    // least 1. Its average is scaled to a full second: 10 frames of 5000 bytes in all at r = 30
    // need 5000 * 30 / 10 = 15000.
    if (result.need == 0 && frame_count != 0) {
        uint64_t average = uint64_t{entries[frame_count] - entries[0]} * r / frame_count;
        // A rate far above the frame count could make the average exceed 32 bits; the need then
        // stays at the largest value rather than wrapping to a small one.
        result.need = average > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(average);
        result.peak_frame = 0;
    }
    if (need != nullptr) *need = result;
    return 1;
}

int frame_locate(const uint32_t* entries, uint32_t frame_count, uint32_t n, FrameLocation* location) {
    if (entries == nullptr || n == 0 || n > frame_count || location == nullptr) return 0;
    // Entry n supplies the end of frame n, so the last frame needs the extra entry. With entries
    // 101 and 301, frame 1 is a key frame at offset 100 with 300 - 100 = 200 bytes.
    uint32_t i = n - 1;
    uint32_t offset = entries[i] & ~INDEX_KEY_FRAME;
    location->offset = offset;
    location->is_key = entries[i] & INDEX_KEY_FRAME;
    location->size = (entries[i + 1] & ~INDEX_KEY_FRAME) - offset;
    return 1;
}

AudioKind audio_format_kind(uint32_t audio_format) {
    if (audio_format & AUDIO_FORMAT_REAL_DFT) return AUDIO_KIND_REAL_DFT;
    if (audio_format & AUDIO_FORMAT_DCT) return AUDIO_KIND_DCT;
    return AUDIO_KIND_NONE;
}

int frame_walk(const uint8_t* frame, uint32_t frame_size, uint32_t track_count, SoundPacket* packets,
               FrameWalk* walk) {
    if (packets != nullptr) {
        for (uint32_t t = 0; t < track_count; t++) packets[t] = SoundPacket{nullptr, 0};
    }
    FrameWalk result{0, nullptr, 0};
    if (frame == nullptr) {
        if (walk != nullptr) *walk = result;
        return 0;
    }
    // The cursor is kept as a count of bytes left so that no length can wrap it around.
    uint32_t position = 0;
    bool inside = frame_size > 0;
    for (uint32_t t = 0; t < track_count && inside; t++) {
        uint32_t left = frame_size - position;
        if (left < 4) {
            inside = false;
            break;
        }
        uint32_t length = load_le32(frame + position);
        // left is at least 4 here, so left - 4 cannot wrap, while length + 4 could. In a 20-byte
        // frame the first length may be up to 16; a length of 6 moves position to 10, and with one
        // track the other 10 bytes are video.
        if (length > left - 4) {
            inside = false;
            break;
        }
        if (packets != nullptr)
            packets[t] = SoundPacket{length != 0 ? frame + position + 4 : nullptr, length};
        result.tracks_walked = t + 1;
        position += 4 + length;
        inside = position < frame_size;
    }
    if (inside) {
        result.video = frame + position;
        result.video_size = frame_size - position;
    }
    if (walk != nullptr) *walk = result;
    return inside ? 1 : 0;
}

// ---- Whole description ----

namespace {

struct MemoryImage {
    const uint8_t* bytes;
    size_t size;
};

size_t read_memory_image(void* context, uint64_t position, void* destination, size_t size) {
    auto* image = static_cast<MemoryImage*>(context);
    // This test comes first so that the subtraction cannot wrap and the cast loses nothing. A null
    // image has size 0, so it stops here before memcpy.
    if (position >= image->size) return 0;
    size_t n = image->size - static_cast<size_t>(position);
    if (n > size) n = size;
    std::memcpy(destination, image->bytes + position, n);
    return n;
}

}  // namespace

// A block the container already holds is overwritten, not freed, so a filled container must go
// through container_release before it is read into again.
int container_read(MovieContainer* container, ContainerReadFn read, void* context) {
    if (container == nullptr) return 0;
    *container = MovieContainer{};
    if (read == nullptr) {
        set_error_text(MESSAGE_NOT_KIVO);
        return 0;
    }
    uint8_t header_bytes[HEADER_SIZE];
    size_t got = read(context, 0, header_bytes, HEADER_SIZE);
    MovieHeader header{};
    if (!header_validate(header_bytes, got, &header)) return 0;

    // The block holds the three tables, then the index. With 2 tracks and a capacity of 100 that
    // is 6 + 101 = 107 words, or 428 bytes, and the index starts at word 6.
    size_t table_words = size_t{3} * header.track_count;
    size_t index_words = size_t{header.index_capacity} + 1;
    size_t bytes = tables_and_index_size(header);
    auto* words = static_cast<uint32_t*>(mem_alloc(bytes));
    if (words == nullptr) {
        set_error_text(MESSAGE_OUT_OF_MEMORY);
        return 0;
    }
    got = read(context, HEADER_SIZE, words, bytes);
    if (got != bytes) {
        mem_free(words);
        set_error_text(MESSAGE_HEADER_READ);
        return 0;
    }
    load_le32_words(reinterpret_cast<const uint8_t*>(words), words, table_words + index_words);

    uint32_t r = rounded_frame_rate(header.rate_numerator, header.rate_denominator);
    uint32_t* index = words + table_words;
    ReadAheadNeed need{};
    if (!index_validate(index, header.frame_count, r, &need)) {
        mem_free(words);
        return 0;
    }
    uint32_t n = header.track_count;
    container->header = header;
    container->audio_buffer_sizes = n ? words : nullptr;
    container->audio_formats = n ? words + n : nullptr;
    container->track_ids = n ? words + 2 * n : nullptr;
    container->frame_index = index;
    container->rounded_rate = r;
    container->read_ahead = need;
    container->block = words;
    return 1;
}

int container_from_memory(MovieContainer* container, const uint8_t* image, size_t size) {
    MemoryImage source{image, image != nullptr ? size : 0};
    return container_read(container, read_memory_image, &source);
}

void container_release(MovieContainer* container) {
    if (container == nullptr) return;
    // The tables and the index share this block, so one call frees them all; clearing the
    // container then drops the pointers into it.
    mem_free(container->block);
    *container = MovieContainer{};
}

TrackInfo container_track(const MovieContainer& container, uint32_t track) {
    if (track >= container.header.track_count || container.audio_buffer_sizes == nullptr)
        return TrackInfo{0, 0, 0};
    return TrackInfo{container.audio_buffer_sizes[track], container.audio_formats[track],
                     container.track_ids[track]};
}

}  // namespace kivo
