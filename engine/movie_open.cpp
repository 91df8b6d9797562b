// Opening and closing a movie: validate the header and index, plan every buffer into as few blocks
// as possible, give the reader its ring (or load the movie whole), open the requested sound tracks
// and register the movie with the background service threads.
#include <cmath>
#include <cstring>
#include <new>

#include "audio/audio_decoder.h"
#include "format/container.h"
#include "base/error_text.h"
#include "base/memory.h"
#include "engine/movie.h"
#include "engine/movie_internal.h"
#include "base/open_flags.h"
#include "base/timer.h"
#include "platform/thread.h"

namespace kivo {

namespace {

constexpr uint32_t UNSET = OPEN_OPTION_UNSET;
constexpr size_t SOUND_SLOT_BYTES = 384;

// The options the setters arm for the next open, and the close hook. One thread opens and closes
// movies, so they are plain globals.
struct OpenSettings {
    OpenOptions next;
    CloseHook close_hook = nullptr;
};

OpenSettings& settings() {
    static OpenSettings s;
    return s;
}

void reset_requested_tracks() {
    settings().next.track_ids[0] = 0;
    settings().next.track_count = 1;
}

// Which of the options an open took (the setters' values it then clears).
constexpr uint32_t USED_TRACKS = 1;
constexpr uint32_t USED_RATE = 2;
constexpr uint32_t USED_READ_BUFFER_SIZE = 4;
constexpr uint32_t USED_READ_RATE = 8;
constexpr uint32_t USED_CUSTOM_READER = 16;

Movie* open_with_options(const MovieSource& source, uint32_t open_flags, const OpenOptions& options,
                         uint32_t* used);

uint32_t sound_node_query(ServiceNode* node, uint32_t tick) {
    Movie* movie = movie_of_sound_node(node);
    return movie->sound.sound_service_tick == tick ? 0 : 1;
}

void sound_node_service(ServiceNode* node, uint32_t tick) {
    Movie* movie = movie_of_sound_node(node);
    movie->sound.sound_service_tick = tick;
    // The pass holds the sound lock; it is recursive, so the feed's own try-lock succeeds.
    service_audio(movie);
}

void close_reader(Movie* movie) {
    if (movie->reading.reader_open) {
        reader_close(&movie->reading.reader);
        movie->reading.reader_open = false;
    }
}

// Plays every open track's output close and frees the rings and decoders.
void close_tracks(Movie* movie) {
    for (uint32_t k = 0; k < movie->sound.open_track_count; ++k) {
        SoundTrack* slot = &movie->sound.tracks[k];
        if (slot->operations.close != nullptr) slot->operations.close(slot);
        audio_decoder_close(slot->decoder);
        slot->decoder = nullptr;
        mem_free(slot->ring_start);
        slot->ring_start = nullptr;
    }
    movie->sound.open_track_count = 0;
}

// Opens the file tracks the requested list names, each in a slot of its own.
void open_sound_tracks(Movie* movie, const uint32_t* requested, uint32_t requested_count) {
    movie->sound.open_track_count = 0;
    uint32_t entries = 0;
    if (movie->track_count > 0) {
        for (uint32_t r = 0; r < requested_count; ++r) {
            for (uint32_t t = 0; t < movie->track_count; ++t) {
                if (movie->track_ids[t] == requested[r]) {
                    movie->sound.track_index[entries++] = t;
                    break;
                }
            }
        }
    }

    uint32_t k = 0;
    while (k < entries) {
        SoundTrack* slot = &movie->sound.tracks[k];
        uint32_t t = movie->sound.track_index[k];
        uint32_t format = movie->track_formats[t];
        uint32_t rate = format & AUDIO_FORMAT_RATE_MASK;
        bool opened = false;
        slot->ring_start = nullptr;
        if ((format & (AUDIO_FORMAT_REAL_DFT | AUDIO_FORMAT_DCT)) != 0 && current_sound_open() != nullptr &&
            rate <= 256000) {
            uint32_t ring_bytes = ((movie->track_buffer_sizes[t] * 5u) / 4u + 255u) & ~255u;
            uint32_t bits = (format & AUDIO_FORMAT_16BIT) ? 16 : 8;
            uint32_t channels = (format & AUDIO_FORMAT_STEREO) ? 2 : 1;
            uint32_t played = rate;
            if (movie->rate_numerator != 0 && movie->rate_denominator != 0) {
                long double p =
                    static_cast<long double>(rate) * movie->file_rate_denominator * movie->rate_numerator /
                    (static_cast<long double>(movie->file_rate_numerator) * movie->rate_denominator);
                p = std::nearbyintl(p);
                played = p > 256000.0L ? 256000u : static_cast<uint32_t>(p);
            }
            uint64_t two_seconds = uint64_t{channels} * bits * rate * 2 / 8;
            SoundMovieLength length{movie->frame_count, movie->rate_numerator, movie->rate_denominator};
            if (ring_bytes <= two_seconds &&
                sound_track_open(slot, played, bits, channels, movie->flags, &length) != 0) {
                slot->file_sample_rate = rate;
                if (slot->feed_alignment_mask == 0) slot->feed_alignment_mask = 0xFFFFFFFFu;
                slot->ring_size = ring_bytes + 16;
                slot->ring_start = static_cast<uint8_t*>(alloc_counted(movie, slot->ring_size));
                AudioKind kind = audio_format_kind(format);
                if (slot->ring_start != nullptr) {
                    slot->output_8bit = bits == 8 ? 1 : 0;
                    slot->ring_end = slot->ring_start + slot->ring_size;
                    slot->ring_write = slot->ring_read = slot->ring_start;
                    uint64_t startup = uint64_t{played} * channels * 2 * 750 / 1000;
                    uint64_t latency_bytes = uint64_t{played} * channels * 2 * slot->output_latency / 1000;
                    startup = startup > latency_bytes ? startup - latency_bytes : 0;
                    startup &= ~uint64_t{3};
                    if (startup > slot->ring_size - 16) startup = slot->ring_size - 16;
                    slot->startup_bytes = static_cast<uint32_t>(startup);
                    slot->decoder = audio_decoder_open(static_cast<uint16_t>(rate), channels,
                                                       kind == AUDIO_KIND_DCT ? AUDIO_DECODER_DCT : 0);
                }
                if (slot->ring_start != nullptr && slot->decoder != nullptr) {
                    slot->decoder_memory_size = slot->decoder->state_size + 128;
                    movie->statistics.memory_total += slot->decoder_memory_size;
                    // Three quarters of a second before the end; a movie shorter than that is near
                    // its end from the start (a wrapped difference would mean never). 64-bit: a
                    // lying rate must not make four times the denominator wrap to 0.
                    uint64_t tail = uint64_t{3} * movie->file_rate_numerator /
                                    (uint64_t{4} * movie->file_rate_denominator);
                    slot->sound_end_frame =
                        tail < movie->frame_count ? movie->frame_count - static_cast<uint32_t>(tail) : 0;
                    opened = true;
                } else {
                    slot->operations.close(slot);
                    mem_free(slot->ring_start);
                    slot->ring_start = nullptr;
                }
            }
        }
        if (slot->playback_speed == 0) slot->playback_speed = 0x10000;
        if (opened) {
            movie->sound.open_track_count += 1;
            ++k;
        } else {
            for (uint32_t j = k; j + 1 < entries; ++j)
                movie->sound.track_index[j] = movie->sound.track_index[j + 1];
            // The slot goes to the next entry; slot 0's speed paces the clock even with no sound.
            *slot = SoundTrack{};
            slot->playback_speed = 0x10000;
            --entries;
        }
    }
}

// Failure path of an open: release what exists, close the reader, keep the message.
Movie* fail_open(Movie* movie, const char* message) {
    if (message != nullptr) set_error_text(message);
    mem_free(movie->planes_block);
    mem_free(movie->pieces_block);
    close_reader(movie);
    movie->~Movie();
    mem_free(movie);
    return nullptr;
}

}  // namespace

// --- Process-wide settings ------------------------------------------------------------------

void set_requested_tracks(const uint32_t* ids, int count) {
    if (count < 0) count = 0;
    if (count > MAX_REQUESTED_TRACKS) count = MAX_REQUESTED_TRACKS;
    for (int i = 0; i < count; ++i) settings().next.track_ids[i] = ids[i];
    settings().next.track_count = count;
}

int requested_track_count() { return settings().next.track_count; }

void set_rate_override(uint32_t numerator, uint32_t denominator) {
    settings().next.rate_numerator = numerator;
    settings().next.rate_denominator = denominator;
}
void set_read_buffer_size_override(uint32_t bytes) { settings().next.read_buffer_size = bytes; }
void set_read_rate_override(uint32_t bytes_per_second) { settings().next.read_rate = bytes_per_second; }
bool rate_override_set() { return settings().next.rate_set(); }

void set_custom_reader_open(ReaderOpen open) { settings().next.custom_reader_open = open; }
void set_close_hook(CloseHook hook) { settings().close_hook = hook; }

void* alloc_counted(Movie* movie, size_t size) {
    size_t planned = planned_total();
    void* block = alloc_planned(size);
    if (block != nullptr && movie != nullptr) {
        movie->statistics.memory_total += static_cast<uint32_t>(((size + 31) & ~size_t{31}) + planned + 64);
    }
    return block;
}

// --- Open -----------------------------------------------------------------------------------

Movie* movie_open(const char* name, uint32_t open_flags) {
    MovieSource source;
    source.name = name;
    return movie_open(source, open_flags);
}

Movie* movie_open(const MovieSource& source, uint32_t open_flags) {
    OpenSettings& s = settings();
    if (!(open_flags & OPEN_TRACK_LIST)) reset_requested_tracks();
    uint32_t used = 0;
    Movie* movie = open_with_options(source, open_flags, s.next, &used);
    // What the open took is used up; the rest waits for an open that asks for it.
    if (used & USED_TRACKS) reset_requested_tracks();
    if (used & USED_RATE) s.next.rate_numerator = s.next.rate_denominator = UNSET;
    if (used & USED_READ_BUFFER_SIZE) s.next.read_buffer_size = UNSET;
    if (used & USED_READ_RATE) s.next.read_rate = UNSET;
    if (used & USED_CUSTOM_READER) s.next.custom_reader_open = nullptr;
    return movie;
}

Movie* movie_open(const MovieSource& source, uint32_t open_flags, const OpenOptions& options) {
    uint32_t used = 0;
    return open_with_options(source, open_flags, options, &used);
}

Movie* movie_open(const char* name, uint32_t open_flags, const OpenOptions& options) {
    MovieSource source;
    source.name = name;
    return movie_open(source, open_flags, options);
}

namespace {

Movie* open_with_options(const MovieSource& source, uint32_t open_flags, const OpenOptions& options,
                         uint32_t* used) {
    // Without a track list the open plays the track with id 0.
    const uint32_t default_track = 0;
    const bool listed = (open_flags & OPEN_TRACK_LIST) != 0;
    const uint32_t* requested = listed ? options.track_ids : &default_track;
    int listed_count = options.track_count < 0 ? 0 : options.track_count;
    if (listed_count > MAX_REQUESTED_TRACKS) listed_count = MAX_REQUESTED_TRACKS;
    uint32_t requested_count = listed ? static_cast<uint32_t>(listed_count) : 1;
    uint32_t start = ms_timer();
    error_text[0] = '\0';

    // The handle comes first, on its own: the reader opens into it before the header tells how
    // large the handle's tables and rings are, which then follow in one planned block.
    void* handle_memory = mem_alloc(sizeof(Movie));
    if (handle_memory == nullptr) {
        set_error_text(MESSAGE_OUT_OF_MEMORY);
        return nullptr;
    }
    Movie* m = new (handle_memory) Movie{};
    const bool from_memory = (open_flags & OPEN_FROM_MEMORY) != 0;
    const uint8_t* image = static_cast<const uint8_t*>(source.image);

    uint8_t header_bytes[HEADER_SIZE] = {0};
    size_t header_read = 0;
    if (from_memory) {
        if (image == nullptr) return fail_open(m, "Error opening file.");
        size_t available = source.image_size == 0 || source.image_size >= HEADER_SIZE
                               ? HEADER_SIZE
                               : static_cast<size_t>(source.image_size);
        std::memcpy(header_bytes, image, available);
        header_read = available;
    } else {
        ReaderOpen open = file_reader_open;
        if ((open_flags & OPEN_CUSTOM_READER) && options.custom_reader_open != nullptr) {
            open = options.custom_reader_open;
        }
        *used |= USED_CUSTOM_READER;
        const void* what = (open_flags & OPEN_FILE_HANDLE) ? static_cast<const void*>(&source.file_handle)
                                                           : static_cast<const void*>(source.name);
        if (what == nullptr || open(&m->reading.reader, what, open_flags) == 0) {
            return fail_open(m, error_text[0] == '\0' ? "Error opening file." : nullptr);
        }
        m->reading.reader_open = true;
        // What the file holds bounds every buffer; a reader of the application's own says nothing
        // about its size, so the header is trusted there.
        uint64_t file_length = 0;
        if (open == file_reader_open && platform::file_size(m->reading.reader.file, &file_length)) {
            m->source_length =
                file_length > m->reading.reader.base_offset ? file_length - m->reading.reader.base_offset : 0;
        } else {
            m->source_length = UINT64_MAX;
        }
        header_read = reader_read_unbuffered(&m->reading.reader, 0, header_bytes, HEADER_SIZE);
    }
    if (m->reading.reader.end_of_data)
        header_read = header_read < HEADER_SIZE ? header_read : HEADER_SIZE - 1;

    MovieHeader header{};
    if (header_validate(header_bytes, header_read, &header) == 0) {
        return fail_open(m, nullptr);  // header_validate has set the message
    }

    // The handle's fields from the header and the open flags.
    m->width = m->coded_width = header.width;
    m->height = m->coded_height = header.height;
    uint32_t flags = (open_flags & ~OPEN_SCALE_MASK) | (header.file_flags & FILE_FLAG_GRAYSCALE);
    if (!(header.file_flags & FILE_FLAG_ALPHA)) flags &= ~OPEN_ALPHA;
    uint32_t requested_mode = (open_flags & OPEN_SCALE_MASK) >> OPEN_SCALE_SHIFT;
    if (requested_mode != 7) {
        uint32_t mode = requested_mode != 0
                            ? requested_mode
                            : (header.file_flags & FILE_FLAG_SCALE_MASK) >> FILE_FLAG_SCALE_SHIFT;
        flags |= mode << OPEN_SCALE_SHIFT;
        if (mode == 3) m->width *= 2;
        if (mode == 4 || mode == 5) {
            m->width *= 2;
            m->height *= 2;
        }
        if (mode == 1 || mode == 2) m->height *= 2;
    }
    const uint64_t picture_pixels = uint64_t{(m->width + 15) & ~15u} * ((m->height + 15) & ~15u);
    const uint64_t source_bytes =
        from_memory ? (source.image_size == 0 ? UINT64_MAX : source.image_size) : m->source_length;
    if (picture_pixels > FREE_PICTURE_PIXELS && picture_pixels > source_bytes) {
        return fail_open(m, MESSAGE_PICTURE_TOO_LARGE);
    }
    flags |= header_version_flags(header);
    m->flags = flags;
    m->version = header.version;
    m->open_flags = open_flags;
    m->map_stride = (((header.width + 15) / 16) + 15) & ~15u;
    m->map_size = ((m->height + 15) / 16) * m->map_stride;
    m->frame_count = header.frame_count;
    m->index_capacity = header.index_capacity;
    m->track_count = header.track_count;
    m->data_size = header.data_size;
    m->largest_frame_size = header.largest_frame_size;
    m->file_flags = header.file_flags;
    m->file_rate_numerator = header.rate_numerator;
    m->file_rate_denominator = header.rate_denominator;
    if ((open_flags & OPEN_RATE_OVERRIDE) && options.rate_set()) {
        m->rate_numerator = options.rate_numerator;
        m->rate_denominator = options.rate_denominator;
        *used |= USED_RATE;
    } else {
        m->rate_numerator = header.rate_numerator;
        m->rate_denominator = header.rate_denominator;
    }
    // A header may claim any rate; the statistics window never needs more than a second of a
    // plausible rate, and a lying rate must not cost gigabytes of rings.
    m->statistics.ring_length = rounded_frame_rate(header.rate_numerator, header.rate_denominator);
    if (m->statistics.ring_length > MAX_STATISTICS_RING_LENGTH)
        m->statistics.ring_length = MAX_STATISTICS_RING_LENGTH;
    m->scratch_sizes = video_scratch_sizes((m->width + 15) & ~15u);

    // Plan the pieces that live with the handle.
    uint32_t slot_count = requested_count > 0 ? requested_count : 1;
    for (int r = 0; r < STATISTICS_RING_COUNT; ++r)
        plan_block(&m->statistics.statistics_rings[r], size_t{4} * m->statistics.ring_length);
    plan_block(&m->sound.tracks, SOUND_SLOT_BYTES > sizeof(SoundTrack) ? SOUND_SLOT_BYTES * slot_count
                                                                       : sizeof(SoundTrack) * slot_count);
    plan_block(&m->sound.track_index, size_t{4} * slot_count);
    // The tables are copied out of a memory image too: the image need not be word-aligned.
    plan_block(&m->frame_index, (size_t{m->index_capacity} + 1) * 4);
    plan_block(&m->track_buffer_sizes, size_t{4} * m->track_count);
    plan_block(&m->track_formats, size_t{4} * m->track_count);
    plan_block(&m->track_ids, size_t{4} * m->track_count);
    size_t planned = planned_total();
    m->pieces_block = alloc_planned(0);
    if (m->pieces_block == nullptr) return fail_open(m, MESSAGE_OUT_OF_MEMORY);
    m->statistics.memory_total = static_cast<uint32_t>(((sizeof(Movie) + 31) & ~size_t{31}) + planned + 128);
    for (int r = 0; r < STATISTICS_RING_COUNT; ++r)
        std::memset(m->statistics.statistics_rings[r], 0, size_t{4} * m->statistics.ring_length);
    for (uint32_t k = 0; k < slot_count; ++k) new (&m->sound.tracks[k]) SoundTrack{};

    // The track tables and the frame index.
    {
        const uint32_t n = m->track_count;
        uint32_t* tables[3] = {m->track_buffer_sizes, m->track_formats, m->track_ids};
        const size_t index_bytes = (size_t{m->index_capacity} + 1) * 4;
        if (from_memory) {
            if (source.image_size != 0 && source.image_size < HEADER_SIZE + size_t{12} * n + index_bytes) {
                return fail_open(m, MESSAGE_HEADER_READ);
            }
            for (int t = 0; t < 3; ++t) {
                load_le32_words(image + track_table_offset(static_cast<uint32_t>(t), n), tables[t], n);
            }
            load_le32_words(image + frame_index_offset(n), m->frame_index, m->index_capacity + 1);
        } else {
            for (uint32_t* table : tables) {
                if (n > 0) reader_read_unbuffered(&m->reading.reader, READER_CURRENT_POSITION, table, 4 * n);
            }
            reader_read_unbuffered(&m->reading.reader, READER_CURRENT_POSITION, m->frame_index,
                                   static_cast<uint32_t>(index_bytes));
            if (m->reading.reader.end_of_data) return fail_open(m, MESSAGE_HEADER_READ);
            for (uint32_t* table : tables) load_le32_words(reinterpret_cast<uint8_t*>(table), table, n);
            load_le32_words(reinterpret_cast<uint8_t*>(m->frame_index), m->frame_index,
                            m->index_capacity + 1);
        }
    }

    // Check the index and find the read-ahead need.
    ReadAheadNeed need{};
    if (index_validate(m->frame_index, m->frame_count, m->statistics.ring_length, &need) == 0) {
        return fail_open(m, MESSAGE_BAD_FRAME_SIZES);
    }
    m->read_ahead_need = need.need;
    m->read_ahead_peak_frame = need.peak_frame;
    // An index whose first frame starts at or past the movie's end describes no frame at all.
    const uint32_t first_offset = m->frame_index[0] & ~INDEX_KEY_FRAME;
    const uint64_t movie_length = uint64_t{m->data_size} + 8;
    if (first_offset >= movie_length) return fail_open(m, MESSAGE_BAD_FRAME_SIZES);
    if (from_memory) {
        m->source_length = source.image_size != 0 ? source.image_size : movie_length;
    }
    if (m->source_length > movie_length) m->source_length = movie_length;
    // Offsets are 32-bit: a movie cannot reach past the last one.
    const auto reader_length = static_cast<uint32_t>(movie_length > UINT32_MAX ? UINT32_MAX : movie_length);
    m->first_unread_frame = NO_UNREAD_FRAME;

    // The frame planes.
    if (!(open_flags & OPEN_NO_FRAME_PLANES)) {
        FramePlanes record{};
        uint32_t alpha = (m->flags & OPEN_ALPHA) ? FILE_FLAG_ALPHA : 0;
        if (frame_planes_init(&record, m->coded_width, m->coded_height, m->frame_count, alpha)) {
            frame_planes_plan(&record);
            m->planes_block = alloc_counted(m, sizeof(FramePlanes));
            if (m->planes_block == nullptr) return fail_open(m, MESSAGE_OUT_OF_MEMORY);
            m->planes = new (m->planes_block) FramePlanes(record);
            frame_planes_clear(m->planes);
        }
    }

    // The reading mode: a ring, or the whole movie in memory.
    uint32_t wanted = m->read_ahead_need;
    if ((open_flags & OPEN_READ_BUFFER_SIZE) && options.read_buffer_size != UNSET) {
        wanted = options.read_buffer_size;
        *used |= USED_READ_BUFFER_SIZE;
    }
    uint32_t simulated_rate = 0;
    if ((open_flags & OPEN_READ_RATE) && options.read_rate != UNSET) {
        simulated_rate = options.read_rate;
        *used |= USED_READ_RATE;
    }
    // No frame is larger than the format promises, nor than the file.
    {
        uint64_t largest = m->largest_frame_size;
        if (largest > m->source_length) largest = m->source_length;
        largest += 1024;
        m->frame_buffer_limit = static_cast<uint32_t>(largest > UINT32_MAX - 4 ? UINT32_MAX - 4 : largest);
    }
    // A ring larger than the movie holds nothing more.
    if (wanted > m->source_length) wanted = static_cast<uint32_t>(m->source_length);
    if (from_memory) {
        m->reading.whole_movie = image + first_offset;
        uint64_t image_size = source.image_size != 0 ? source.image_size : uint64_t{m->data_size} + 8;
        m->reading.whole_movie_size =
            image_size > first_offset ? static_cast<uint32_t>(image_size - first_offset) : 0;
    } else {
        m->reading.read_ring_size = reader_buffer_memory_size(&m->reading.reader, wanted);
        if (m->reading.read_ring_size >= (m->data_size / 10) * 9) {
            open_flags |= OPEN_PRELOAD;
            m->flags |= OPEN_PRELOAD;
            m->open_flags = open_flags;
        }
        if (open_flags & OPEN_PRELOAD) {
            // Only what the file holds is loaded; frames past it are cut and end the playback.
            const auto n =
                static_cast<uint32_t>(m->source_length > first_offset ? m->source_length - first_offset : 0);
            uint8_t* whole = static_cast<uint8_t*>(alloc_counted(m, size_t{n} + 1024));
            if (whole == nullptr) return fail_open(m, MESSAGE_OUT_OF_MEMORY);
            std::memset(whole + n, 0, 1024);
            m->reading.whole_movie = whole;
            reader_attach_buffer(&m->reading.reader, nullptr, 0, reader_length, simulated_rate);
            uint32_t got = n > 0 ? reader_read_buffered(&m->reading.reader, 0, first_offset, whole, n) : 0;
            if (got > n) got = n;
            if (got < n) std::memset(whole + got, 0, n - got);
            m->reading.whole_movie_size = got;
            close_reader(m);
            m->reading.reader.read_call_time_total = 0;
        } else {
            // The largest frame the buffer takes, and the zero word the loader puts after it.
            plan_block(&m->frame_data, size_t{m->frame_buffer_limit} + 4);
            m->reading.read_ring = static_cast<uint8_t*>(alloc_counted(m, m->reading.read_ring_size));
            if (m->reading.read_ring == nullptr) return fail_open(m, MESSAGE_OUT_OF_MEMORY);
            reader_attach_buffer(&m->reading.reader, m->reading.read_ring, m->reading.read_ring_size,
                                 reader_length, simulated_rate);
        }
    }

    // The clock's skip threshold, then frame 1.
    m->current_frame = 0xFFFFFFFFu;
    m->timing.skip_threshold =
        m->rate_numerator == 0
            ? 2000u
            : static_cast<uint32_t>(uint64_t{2000} * m->rate_denominator / m->rate_numerator);
    m->video_enabled = 1;
    load_frame(m, 1);
    m->statistics.open_time = ms_timer() - start;
    m->sound.tracks[0].playback_speed = 0x10000;

    // Sound tracks and the service threads. The reader's lock hooks are in place before its node
    // is registered: a reading thread that already serves another movie may service this reader
    // at once, and reads the hooks as it does.
    open_sound_tracks(m, requested, requested_count);
    *used |= USED_TRACKS;
    if (m->sound.open_track_count > 0) {
        m->sound.audio_running = 1;
        m->sound.sound_node_added =
            sound_service_add(&m->sound.sound_node, sound_node_query, sound_node_service) != 0;
    }
    reader_install_node_lock_hooks(&m->reading.reader);
    if (!(open_flags & OPEN_NO_IO_THREAD) && m->reading.whole_movie == nullptr) {
        m->reading.reader_node_added =
            reading_service_add(&m->reading.reader.service_node, reader_node_query, reader_node_service) != 0;
    }

    // The ring is full before the open returns.
    if (m->reading.whole_movie == nullptr && !(open_flags & OPEN_NO_INITIAL_FILL)) {
        while (reader_service_read(&m->reading.reader) != 0) {
        }
    }
    return m;
}

}  // namespace

// --- Close ----------------------------------------------------------------------------------

void movie_close(Movie* movie) {
    if (movie == nullptr) return;
    OpenSettings& s = settings();
    movie_pause(movie, 1);
    if (s.close_hook != nullptr) s.close_hook(movie);
    shared_service_nodes_remove(
        movie->reading.reader_node_added ? &movie->reading.reader.service_node : nullptr,
        movie->sound.sound_node_added ? &movie->sound.sound_node : nullptr);
    movie->reading.reader_node_added = movie->sound.sound_node_added = false;
    close_tracks(movie);
    if (movie->reading.whole_movie != nullptr) {
        if (!(movie->open_flags & OPEN_FROM_MEMORY))
            mem_free(const_cast<uint8_t*>(movie->reading.whole_movie));
    } else {
        close_reader(movie);
        mem_free(movie->reading.read_ring);
    }
    close_reader(movie);
    mem_free(movie->planes_block);
    if (movie->change_map_b != movie->change_map_a) mem_free(movie->change_map_b);
    mem_free(movie->change_map_a);
    mem_free(movie->pieces_block);
    movie->~Movie();
    mem_free(movie);
}

}  // namespace kivo
