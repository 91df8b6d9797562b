// The public C interface over the movie core. A movie opens on the core without a reading thread or
// sound outputs, and every picture is decoded on the caller's thread exactly as one decode worker
// decodes it for `kivo decode`; each sound track is decoded by its own decoder from the frames'
// bytes, as `kivo decode --wav` does.
#include "kivo/kivo.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "api/track_sound.h"
#include "format/container.h"
#include "base/error_text.h"
#include "engine/movie.h"
#include "engine/movie_seek.h"
#include "base/open_flags.h"
#include "platform/file.h"

namespace {

using namespace kivo;

// Each thread keeps the text of its own latest failure. A successful call does not clear it, so it
// only means something right after a call that returned an error code.
thread_local char last_error[ERROR_TEXT_SIZE] = "";

// Stores the text and hands the code back, so that callers can write return fail(...). The copy
// matters when the message is the library's shared error_text, which open_movie passes while it
// still holds the process lock. Text too long for the buffer is cut.
int fail(int code, const char* message) {
    std::snprintf(last_error, sizeof last_error, "%s", message);
    return code;
}

// The code of a failed open or container read, from the reason the library gave.
int code_of_open_failure(const char* text) {
    // The reason is matched by its whole text, so a message reworded elsewhere would silently turn
    // into KIVO_EFORMAT, as every unmatched reason does.
    if (std::strcmp(text, MESSAGE_OUT_OF_MEMORY) == 0) return KIVO_ENOMEM;
    if (std::strcmp(text, "Error opening file.") == 0) return KIVO_EOPEN;
    return KIVO_EFORMAT;
}

// Owns a file handle of its own, apart from the one the core opens by name. The container tables
// and all sound tracks read through it; each read seeks first, so tracks at different places can
// share the one file position.
class FileFrames : public api::FrameSource {
  public:
    ~FileFrames() override {
        // The handle is still NO_FILE when open_movie gives up on a directory or a file that did
        // not open.
        if (file != platform::NO_FILE) platform::file_close(file);
    }
    bool read_frame(const FrameLocation& where, std::vector<uint8_t>* bytes) override {
        // The sum is made in 64 bits: in 32 bits an offset of 4294967290 and a size of 10 would
        // wrap to 4 and pass the test.
        if (uint64_t{where.offset} + where.size > size) return false;
        bytes->resize(where.size);
        // A short read counts as a failure; bytes then has the full size but not the frame's full
        // contents.
        return platform::file_seek(file, where.offset) &&
               platform::file_read(file, bytes->data(), where.size) == where.size;
    }
    platform::FileHandle file = platform::NO_FILE;
    uint64_t size = 0;
};

// Borrows the caller's image without copying it, so the image must stay in place and unchanged
// until the movie is closed.
class MemoryFrames : public api::FrameSource {
  public:
    bool read_frame(const FrameLocation& where, std::vector<uint8_t>* bytes) override {
        if (uint64_t{where.offset} + where.size > size) return false;
        bytes->assign(image + where.offset, image + where.offset + where.size);
        return true;
    }
    const uint8_t* image = nullptr;
    size_t size = 0;
};

// The read callback given to container_read. It returns the bytes read, with 0 for a failure; a
// range that starts inside the file but runs past its end is left to file_read, which may return
// fewer. The count is limited because file_read takes 32 bits.
size_t read_file_frames(void* context, uint64_t position, void* destination, size_t count) {
    auto* frames = static_cast<FileFrames*>(context);
    if (position > frames->size || count > UINT32_MAX) return 0;
    if (!platform::file_seek(frames->file, position)) return 0;
    return platform::file_read(frames->file, destination, static_cast<uint32_t>(count));
}

// Null options mean the defaults. A nonzero reserved word is refused, so a setting this code does
// not know is reported and not ignored.
bool options_valid(const KivoOpenOptions* options) {
    if (options == nullptr) return true;
    for (uint32_t word : options->reserved) {
        if (word != 0) return false;
    }
    return true;
}

}  // namespace

namespace kivo::api {

// Made on first use, which the language keeps thread-safe. The mutex is not recursive, and
// TrackSound::restart takes it, so no track may be opened or restarted by code that already holds
// it.
std::mutex& process_lock() {
    static std::mutex lock;
    return lock;
}

}  // namespace kivo::api

// The tracks keep references to container and *frames, so a movie stays at one heap address for
// life. Members are destroyed in reverse order, which ends the tracks before their frame source.
// No lock guards a single movie: calls on the same one must not overlap.
struct KivoMovie {
    Movie* movie = nullptr;
    MovieContainer container{};
    std::unique_ptr<api::FrameSource> frames;
    std::vector<std::unique_ptr<api::TrackSound>> tracks;  // made on first use
    uint32_t next_picture = 0;                             // 0-based
    uint32_t seek_frame = 0;                               // where the tracks made later start
    // Once set by a failed decode it is never cleared; pictures and seeks return it until the
    // movie is closed.
    int picture_failure = 0;
    uint32_t key_frame_count = 0;
    // Frames 0 .. readable_frames - 1 lie wholly inside the file or image; a cut movie's later
    // frames have no data to decode.
    uint32_t readable_frames = 0;

    // Also runs for a movie that failed halfway through open_movie, so movie can still be null and
    // the container unread.
    ~KivoMovie() {
        movie_close(movie);
        container_release(&container);
    }
};

namespace {

// Callers pass either a path or an image. The container tables are read first, then the core opens
// the same source by itself, and the two results are compared before the caller gets the movie.
// Until release(), km owns everything, so each early return cleans up.
int open_movie(KivoMovie** result, const char* path, const void* image, size_t image_size,
               const KivoOpenOptions* options) {
    if (result == nullptr) return fail(KIVO_EINVAL, "no place for the movie was given");
    *result = nullptr;
    if (path == nullptr && image == nullptr) return fail(KIVO_EINVAL, "no movie was given");
    if (!options_valid(options)) return fail(KIVO_EINVAL, "the reserved open options are not zero");

    // Taken before the movie exists, so that a failed open's close runs under it too.
    std::lock_guard<std::mutex> hold(api::process_lock());
    std::unique_ptr<KivoMovie> km(new (std::nothrow) KivoMovie);
    if (km == nullptr) return fail(KIVO_ENOMEM, MESSAGE_OUT_OF_MEMORY);
    // Empties the shared text, so that a reason found after a failed open belongs to this open.
    set_error_text("");

    MovieSource source;
    uint32_t open_flags = OPEN_NO_IO_THREAD | OPEN_ALPHA | OPEN_TRACK_LIST;
    if (path != nullptr) {
        auto frames = std::make_unique<FileFrames>();
        std::error_code ignored;
        // The error_code overload does not throw; if the path cannot be examined, it counts as no
        // directory and opening it decides the result.
        if (!std::filesystem::is_directory(path, ignored)) frames->file = platform::file_open_existing(path);
        if (frames->file == platform::NO_FILE || !platform::file_size(frames->file, &frames->size)) {
            return fail(KIVO_EOPEN, "Error opening file.");
        }
        if (!container_read(&km->container, read_file_frames, frames.get())) {
            return fail(code_of_open_failure(error_text), error_text);
        }
        km->frames = std::move(frames);
        source.name = path;
        if (options != nullptr && options->preload) open_flags |= OPEN_PRELOAD;
        if (options != nullptr && options->read_buffer_size != 0) {
            // The override is process-wide and the flag tells this open to use it, so both must be
            // set before movie_open and under the same lock.
            set_read_buffer_size_override(options->read_buffer_size);
            open_flags |= OPEN_READ_BUFFER_SIZE;
        }
    } else {
        auto frames = std::make_unique<MemoryFrames>();
        frames->image = static_cast<const uint8_t*>(image);
        frames->size = image_size;
        if (!container_from_memory(&km->container, frames->image, image_size)) {
            return fail(code_of_open_failure(error_text), error_text);
        }
        km->frames = std::move(frames);
        source.image = image;
        source.image_size = image_size;
        open_flags |= OPEN_FROM_MEMORY;
    }

    // The pictures and sound are handed out, never played: no sound track opens on the movie.
    set_requested_tracks(nullptr, 0);
    km->movie = movie_open(source, open_flags);
    if (km->movie == nullptr) {
        const int code = code_of_open_failure(error_text);
        return fail(code, error_text[0] != 0 ? error_text : "Error opening file.");
    }
    // The file was read twice and could have been replaced in between. Equal counts let later code
    // check a frame against the core's count and then index the container's table with it; the
    // planes are used unchecked by kivo_get_picture.
    if (km->movie->planes == nullptr || km->movie->frame_count != km->container.header.frame_count) {
        return fail(KIVO_EFORMAT, "the movie changed while it was opened");
    }
    const uint64_t source_size =
        path != nullptr ? static_cast<FileFrames*>(km->frames.get())->size : image_size;
    // Entry i + 1 of the index is where frame i ends, so the table has one entry more than there
    // are frames.
    for (uint32_t i = 0; i < km->container.header.frame_count; ++i) {
        km->key_frame_count += km->container.frame_index[i] & INDEX_KEY_FRAME;
        // Comparing with i stops the run at the first frame that does not fit, even if a later
        // entry is smaller. With ends at 100, 250 and 400 in a source of 300 bytes,
        // readable_frames becomes 2.
        if (km->readable_frames == i &&
            (km->container.frame_index[i + 1] & ~INDEX_KEY_FRAME) <= source_size) {
            km->readable_frames = i + 1;
        }
    }
    // One empty slot for each track; track_sound fills them.
    km->tracks.resize(km->container.header.track_count);
    *result = km.release();
    return KIVO_OK;
}

// The track at position index, made on first use and started at the last seek's frame.
int track_sound(KivoMovie* km, uint32_t index, api::TrackSound** track) {
    if (index >= km->tracks.size()) return fail(KIVO_EINVAL, "the movie has no sound track at that position");
    // A track is stored only after it opened, so a failed one is tried afresh on the next call.
    // Failures have already set the error text, and callers just pass the code on.
    if (km->tracks[index] == nullptr) {
        auto made = std::unique_ptr<api::TrackSound>(new (std::nothrow)
                                                         api::TrackSound(km->container, *km->frames, index));
        if (made == nullptr) return fail(KIVO_ENOMEM, MESSAGE_OUT_OF_MEMORY);
        if (int result = made->open(); result != 0) {
            return fail(result, result == KIVO_ENOSOUND ? "the track carries no playable sound"
                                                        : MESSAGE_OUT_OF_MEMORY);
        }
        // This only notes the frame; the decoding up to it happens at the first read or position
        // call. A new track already stands at frame 0.
        if (km->seek_frame != 0) made->seek(km->seek_frame);
        km->tracks[index] = std::move(made);
    }
    *track = km->tracks[index].get();
    return 0;
}

// Gives the codes that TrackSound's read and position return their text.
int sound_failure(int code) {
    if (code == KIVO_EDATA)
        return fail(code, "the sound track's data is cut short or lies outside the movie");
    if (code == KIVO_ENOMEM) return fail(code, MESSAGE_OUT_OF_MEMORY);
    return code;
}

}  // namespace

extern "C" {

const char* kivo_version(void) { return "0.1.0"; }

const char* kivo_error_string(int code) {
    switch (code) {
        case KIVO_OK:
            return "success";
        case KIVO_END:
            return "end of stream";
        case KIVO_EINVAL:
            return "invalid argument";
        case KIVO_EOPEN:
            return "cannot open or read the file";
        case KIVO_EFORMAT:
            return "not a Kivo movie, or a damaged one";
        case KIVO_EDATA:
            return "damaged frame data";
        case KIVO_ENOMEM:
            return "out of memory";
        case KIVO_ENOSOUND:
            return "no playable sound";
        default:
            return "unknown error";
    }
}

// The pointer leads into the calling thread's own buffer, so the next failure on that thread
// changes the text behind it. It is empty before the first failure.
const char* kivo_last_error(void) { return last_error; }

void kivo_default_open_options(KivoOpenOptions* options) {
    if (options != nullptr) *options = KivoOpenOptions{};
}

int kivo_open(KivoMovie** movie, const char* path, const KivoOpenOptions* options) {
    // The result is nulled here too, so a caller may pass it to kivo_close after any failure.
    if (path == nullptr) {
        if (movie != nullptr) *movie = nullptr;
        return fail(KIVO_EINVAL, "no file name was given");
    }
    // An exception must not reach a C caller. By the time the handler runs, unwinding has deleted
    // the half-open movie and released the lock.
    try {
        return open_movie(movie, path, nullptr, 0, options);
    } catch (const std::bad_alloc&) {
        return fail(KIVO_ENOMEM, MESSAGE_OUT_OF_MEMORY);
    }
}

// Both the core and the sound tracks are given this very pointer, so data must outlive the movie.
int kivo_open_memory(KivoMovie** movie, const void* data, size_t size, const KivoOpenOptions* options) {
    if (data == nullptr) {
        if (movie != nullptr) *movie = nullptr;
        return fail(KIVO_EINVAL, "no movie image was given");
    }
    try {
        return open_movie(movie, nullptr, data, size, options);
    } catch (const std::bad_alloc&) {
        return fail(KIVO_ENOMEM, MESSAGE_OUT_OF_MEMORY);
    }
}

void kivo_close(KivoMovie** movie) {
    // Closing twice is harmless, because the first call leaves the caller's pointer null.
    if (movie == nullptr || *movie == nullptr) return;
    {
        std::lock_guard<std::mutex> hold(api::process_lock());
        delete *movie;
    }
    *movie = nullptr;
}

int kivo_get_info(const KivoMovie* km, KivoInfo* info) {
    if (km == nullptr || info == nullptr) return fail(KIVO_EINVAL, "a null movie or record");
    const Movie& m = *km->movie;
    const MovieHeader& h = km->container.header;
    *info = KivoInfo{};
    info->width = m.width;
    info->height = m.height;
    info->coded_width = m.coded_width;
    info->coded_height = m.coded_height;
    info->rate_numerator = h.rate_numerator;
    info->rate_denominator = h.rate_denominator;
    info->frame_count = h.frame_count;
    info->key_frame_count = km->key_frame_count;
    info->has_alpha = (m.flags & OPEN_ALPHA) != 0;
    // open_movie does not ask for OPEN_GRAYSCALE, so this flag comes from the core's own view of
    // the movie.
    info->is_gray = (m.flags & OPEN_GRAYSCALE) != 0;
    info->track_count = h.track_count;
    info->version = h.version;
    return KIVO_OK;
}

int kivo_get_track_info(const KivoMovie* km, uint32_t index, KivoTrackInfo* track) {
    if (km == nullptr || track == nullptr) return fail(KIVO_EINVAL, "a null movie or record");
    if (index >= km->container.header.track_count) {
        return fail(KIVO_EINVAL, "the movie has no sound track at that position");
    }
    // Read from the tables without making a decoder, so tracks that cannot be played are described
    // too.
    const TrackInfo t = container_track(km->container, index);
    *track = KivoTrackInfo{};
    track->id = t.track_id;
    track->sample_rate = audio_format_rate(t.audio_format);
    track->channels = audio_format_channels(t.audio_format);
    track->stored_bits = audio_format_bits(t.audio_format);
    // The same test by which TrackSound::open answers KIVO_ENOSOUND.
    track->playable = audio_format_kind(t.audio_format) != AUDIO_KIND_NONE;
    return KIVO_OK;
}

// Decodes the frame at next_picture and fills the record with pointers to the core's planes. No
// pixels are copied: a later picture or seek may overwrite them, and closing the movie ends their
// use.
int kivo_get_picture(KivoMovie* km, KivoPicture* picture) {
    if (km == nullptr || picture == nullptr) return fail(KIVO_EINVAL, "a null movie or picture");
    if (km->picture_failure != 0)
        return fail(km->picture_failure, "an earlier frame's data could not be read");
    Movie* m = km->movie;
    if (km->next_picture >= m->frame_count) return KIVO_END;
    const uint32_t frame = km->next_picture;
    // Unlike a failed decode, this does not stick: the position stays, and the caller can still
    // seek back to a readable frame.
    if (frame >= km->readable_frames) {
        return fail(KIVO_EDATA, ("frame " + std::to_string(frame) + " lies outside the movie").c_str());
    }
    // The core counts frames from 1, so frame 0 here is its frame 1. After kivo_seek this asks for
    // the frame that was just decoded.
    if (movie_seek(m, frame + 1) != 1) {
        km->picture_failure = KIVO_EDATA;
        return fail(KIVO_EDATA, ("frame " + std::to_string(frame) + " is cut short").c_str());
    }
    // Looked up after the decode, since current_set may have changed with it.
    const PlaneSet& set = m->planes->sets[m->planes->current_set];
    const uint32_t w = m->coded_width, h = m->coded_height;
    *picture = KivoPicture{};
    picture->frame = frame;
    picture->is_key = (km->container.frame_index[frame] & INDEX_KEY_FRAME) != 0;
    // Planes not put keep the cleared values: 1 and 2 for a gray movie, 3 for one without alpha.
    auto put = [picture](int p, const Plane& plane, uint32_t width, uint32_t height) {
        picture->data[p] = plane.pointer;
        picture->stride[p] = static_cast<ptrdiff_t>(plane.pitch);
        picture->width[p] = width;
        picture->height[p] = height;
    };
    put(0, set.luma, w, h);
    if ((m->flags & OPEN_GRAYSCALE) == 0) {
        // The first chroma plane holds Cb for versions "f" and "g", Cr for "h" and "i".
        const bool first_is_cb = (m->flags & OPEN_SWAP_CHROMA) != 0;
        // Plane 1 is always Cb and plane 2 Cr for the caller. Chroma sizes round up, so a coded
        // width of 5 gives 3.
        put(1, first_is_cb ? set.first_chroma : set.second_chroma, (w + 1) / 2, (h + 1) / 2);
        put(2, first_is_cb ? set.second_chroma : set.first_chroma, (w + 1) / 2, (h + 1) / 2);
    }
    if (m->flags & OPEN_ALPHA) put(3, set.alpha, w, h);
    // Moved on only after success, so a call that failed never skips a frame.
    km->next_picture = frame + 1;
    return KIVO_OK;
}

int kivo_seek(KivoMovie* km, uint32_t frame) {
    if (km == nullptr) return fail(KIVO_EINVAL, "a null movie");
    // A refused frame number leaves the pictures and the sound where they were.
    if (frame >= km->movie->frame_count) return fail(KIVO_EINVAL, "the movie has no frame of that number");
    if (km->picture_failure != 0)
        return fail(km->picture_failure, "an earlier frame's data could not be read");
    if (frame >= km->readable_frames) {
        return fail(KIVO_EDATA, ("frame " + std::to_string(frame) + " lies outside the movie").c_str());
    }
    // The frame is decoded now, so that a damaged movie fails here rather than at the next picture.
    if (movie_seek(km->movie, frame + 1) != 1) {
        km->picture_failure = KIVO_EDATA;
        return fail(KIVO_EDATA, ("a frame before frame " + std::to_string(frame) + " is cut short").c_str());
    }
    // The positions change only after the decode succeeded; the next picture is this same frame.
    km->next_picture = frame;
    km->seek_frame = frame;
    // Tracks not made yet pick the frame up from seek_frame. The others only note it, so sound
    // damage shows at the next read. Going from frame 90 back to 30 makes that read decode frames
    // 0 to 29 again and drop their sound.
    for (auto& track : km->tracks) {
        if (track != nullptr) track->seek(frame);
    }
    return KIVO_OK;
}

// Returns 1, 0 or a negative code, so a caller must not take every nonzero result for a key frame.
int kivo_is_key_frame(const KivoMovie* km, uint32_t frame) {
    if (km == nullptr || frame >= km->container.header.frame_count) {
        return fail(KIVO_EINVAL, "a null movie or a frame out of range");
    }
    return (km->container.frame_index[frame] & INDEX_KEY_FRAME) != 0 ? 1 : 0;
}

int kivo_get_key_frame_before(const KivoMovie* km, uint32_t frame, uint32_t* key_frame) {
    // The core takes and returns numbers counted from 1: for frame 7 it is asked about 8, and its
    // answer 6 becomes 5.
    if (km == nullptr || key_frame == nullptr || frame >= km->container.header.frame_count) {
        return fail(KIVO_EINVAL, "a null movie or result, or a frame out of range");
    }
    *key_frame = movie_key_frame_before(km->movie, frame + 1) - 1;
    return KIVO_OK;
}

// Returns the sample frames written, 0 at the track's end, or a negative code. One sample frame is
// a value for each channel, so a stereo buffer needs 2 * max_frames values.
long kivo_get_sound(KivoMovie* km, uint32_t track_index, int16_t* samples, size_t max_frames) {
    if (km == nullptr || (samples == nullptr && max_frames != 0))
        return fail(KIVO_EINVAL, "a null movie or buffer");
    api::TrackSound* track = nullptr;
    if (int result = track_sound(km, track_index, &track); result != 0) return result;
    // The count is returned as a long, which can be narrower than size_t: with a 32-bit long, a
    // request for 3000000000 is lowered to 2147483647.
    if (max_frames > static_cast<size_t>(LONG_MAX)) max_frames = static_cast<size_t>(LONG_MAX);
    size_t written = 0;
    try {
        // If damage is met after some samples were written, this call still returns their count,
        // and the next one reports the error.
        if (int result = track->read(samples, max_frames, &written); result != 0)
            return sound_failure(result);
    } catch (const std::bad_alloc&) {
        return fail(KIVO_ENOMEM, MESSAGE_OUT_OF_MEMORY);
    }
    return static_cast<long>(written);
}

int kivo_get_sound_position(KivoMovie* km, uint32_t track_index, uint64_t* sample_frame) {
    if (km == nullptr || sample_frame == nullptr) return fail(KIVO_EINVAL, "a null movie or result");
    api::TrackSound* track = nullptr;
    if (int result = track_sound(km, track_index, &track); result != 0) return result;
    try {
        // This first carries out a pending seek, so it may decode many frames and can fail with
        // KIVO_EDATA. Bytes decoded but not handed out do not count: 17640 stereo bytes with 1640
        // waiting give 16000 / 4 = 4000.
        if (int result = track->position(sample_frame); result != 0) return sound_failure(result);
    } catch (const std::bad_alloc&) {
        return fail(KIVO_ENOMEM, MESSAGE_OUT_OF_MEMORY);
    }
    return KIVO_OK;
}

}  // extern "C"
