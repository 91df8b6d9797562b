#pragma once
// The open movie: the one record through which the player, the copy-out and the statistics see a
// movie, and the operations that open, step, time and close it.
#include <cstdint>
#include <string>

#include "convert/copy_out.h"
#include "core/container.h"
#include "input/reader.h"
#include "input/service_thread.h"
#include "sound/sound_system.h"
#include "sound/sound_track.h"
#include "video/frame_planes.h"
#include "video/value_streams.h"

namespace kivo {

constexpr int MAX_DIRTY_RECTS = 8;
constexpr int STATISTICS_RING_COUNT = 7;
constexpr int MAX_REQUESTED_TRACKS = 32;
// Longest statistics window: a second of frames, up to this many.
constexpr uint32_t MAX_STATISTICS_RING_LENGTH = 1000;

// The statistics rings, in the order their entries are recorded at a frame's finish.
enum StatisticsRing {
    RING_FINISH_TIME = 0,
    RING_VIDEO_TIME,
    RING_SOUND_TIME,
    RING_BLIT_TIME,
    RING_READ_CALL_TIME,
    RING_SERVICE_IDLE,
    RING_SERVICE_BUSY,
};

// Skip state of the loaded frame's lateness question.
constexpr uint32_t SKIP_NOT_ASKED = 0;
constexpr uint32_t SKIP_SHOWN = 1;
constexpr uint32_t SKIP_SKIPPED = 2;

struct Movie {
    // Read by the player directly.
    uint32_t width;
    uint32_t height;
    uint32_t frame_count;
    uint32_t current_frame;
    uint32_t previous_frame;
    uint32_t rate_numerator;
    uint32_t rate_denominator;
    uint32_t read_failed;
    uint32_t flags;
    uint32_t file_flags;
    uint32_t data_size;
    uint32_t changed_percent;
    DirtyRect rects[MAX_DIRTY_RECTS];
    int32_t rect_count;

    FramePlanes* planes;
    uint8_t* change_map_a;
    uint32_t map_stride;
    uint32_t map_size;
    uint8_t* change_map_b;
    uint8_t* decode_map;
    uint8_t* finished_map;
    uint32_t largest_frame_size;
    uint32_t index_capacity;
    uint32_t track_count;
    uint32_t read_ahead_need;
    uint32_t read_ahead_peak_frame;
    uint32_t paused;
    // Decode-worker job status words of the frame in progress.
    // Written by the player's thread and read across threads through std::atomic_ref.
    uint32_t job_a;
    uint32_t job_b;
    uint32_t audio_running;
    uint32_t video_enabled;
    uint8_t* frame_data;
    uint32_t frame_size;
    uint32_t frame_offset;
    uint32_t frame_is_key;
    uint32_t last_copy_skipped;
    uint32_t open_track_count;
    SoundTrack* tracks;
    uint32_t* track_index;
    VideoScratchSizes scratch_sizes;
    uint32_t frame_changed_percent;  // raised by both decode parts (atomically)
    const uint8_t* whole_movie;
    uint32_t* frame_index;
    Reader reader;
    uint8_t* read_ring;
    uint32_t read_ring_size;
    uint32_t coded_width;
    uint32_t coded_height;
    uint32_t* track_buffer_sizes;
    uint32_t* track_formats;
    uint32_t* track_ids;
    uint32_t frames_played;

    // Frame clock and timing.
    uint32_t timing_start;
    uint32_t timing_start_frame;
    uint32_t pause_offset;
    uint32_t skip_threshold;
    uint32_t last_decoded_frame;
    uint32_t last_frame_end_time;
    uint32_t first_frame_time;
    uint32_t blit_stamp;

    // Statistics.
    uint32_t open_time;
    uint32_t memory_total;
    uint32_t video_time_total;  // added to by both decode parts (atomically)
    uint32_t audio_time_total;
    uint32_t blit_time_total;
    uint32_t slowest_frame_time;
    uint32_t slowest_frame;
    uint32_t second_slowest_time;
    uint32_t second_slowest_frame;

    uint32_t file_rate_numerator;
    uint32_t file_rate_denominator;
    uint32_t ring_length;
    uint32_t* statistics_rings[STATISTICS_RING_COUNT];
    uint32_t ring_position;
    uint32_t last_copy_flags;

    // Skip and resynchronisation.
    uint32_t skip_state;
    uint32_t consecutive_skips;
    uint32_t skipped_frames;
    uint32_t way_behind;
    uint32_t restart_stamp;
    uint32_t resync_request;
    uint32_t sound_resyncs;

    uint32_t sound_service_tick;  // the reader keeps its own
    ServiceNode sound_node;
    void* planes_block;
    // The block holding the statistics rings, sound slots and tables.
    void* pieces_block;

    // What the open was given, for the close.
    uint32_t open_flags;
    uint32_t whole_movie_size;  // bytes from whole_movie on that may be read
    // How far past the loaded frame its buffer may be read (sound blocks look a word ahead).
    const uint8_t* frame_readable_end;
    // Bytes the source can actually hold from movie offset 0 (at most data_size + 8): every buffer
    // is sized from this, never from what the header claims alone.
    uint64_t source_length;
    // Largest frame the frame buffer takes; a larger one is refused.
    uint32_t frame_buffer_limit;
    // 1 when the loaded frame was refused or not delivered whole; its decode marks the read failed.
    uint32_t frame_cut;
    // 0-based number of the first frame that could not be read; all bits set while none.
    uint32_t first_unread_frame;
    bool reader_open;
    bool reader_node_added;
    bool sound_node_added;
};

// Summary of a movie's playback, filled by movie_get_summary: 31 words in this order.
struct PlaybackSummary {
    uint32_t width;
    uint32_t height;
    uint32_t playback_time;
    uint32_t file_rate_numerator;
    uint32_t file_rate_denominator;
    uint32_t rate_numerator;
    uint32_t rate_denominator;
    uint32_t open_time;
    uint32_t frame_count;
    uint32_t frames_played;
    uint32_t frames_not_decoded;
    uint32_t skipped_frames;
    uint32_t sound_resyncs;
    uint32_t blit_time;
    uint32_t read_time;
    uint32_t video_time;
    uint32_t audio_time;
    uint32_t service_time_idle;
    uint32_t service_time_busy;
    // Bytes a second; 64 bits, since a fast device reading a lot in little time exceeds 32.
    uint64_t device_speed;
    uint32_t slowest_frame_time;
    uint32_t second_slowest_time;
    uint32_t slowest_frame;
    uint32_t second_slowest_frame;
    uint32_t average_data_rate;
    uint32_t average_frame_size;
    uint32_t memory_total;
    uint32_t ring_size;
    uint32_t buffered_max;
    uint32_t peak_data_rate;
    uint32_t peak_frame;
    // 1 when the movie ended early, at first_unread_frame (0-based), which could not be read.
    uint32_t ended_early;
    uint32_t first_unread_frame;
};

// The running statistics over the last second: 14 words in this order.
struct RealtimeStats {
    uint32_t frame;
    uint32_t rate_numerator;
    uint32_t rate_denominator;
    uint32_t frames;
    uint32_t span;
    uint32_t video_time;
    uint32_t sound_time;
    uint32_t read_time;
    uint32_t service_time_idle;
    uint32_t service_time_busy;
    uint32_t blit_time;
    uint32_t buffer_goal;
    uint32_t buffered;
    uint32_t data_rate;
};

// The process-wide summary record the player fills when playback ends.
extern PlaybackSummary playback_summary;

// --- Open and close -------------------------------------------------------------------------

// A source is a file name, a borrowed file descriptor (OPEN_FILE_HANDLE) or the address of a
// complete movie image (OPEN_FROM_MEMORY).
struct MovieSource {
    const char* name = nullptr;
    platform::FileHandle file_handle = platform::NO_FILE;
    const void* image = nullptr;
    // Bytes the image holds; 0 = trust the header.
    uint64_t image_size = 0;
};

Movie* movie_open(const MovieSource& source, uint32_t open_flags);
Movie* movie_open(const char* name, uint32_t open_flags);
void movie_close(Movie* movie);

// Requested-track list for the next open with OPEN_TRACK_LIST.
void set_requested_tracks(const uint32_t* ids, int count);
int requested_track_count();

// One-shot overrides for the next open that asks for them (all bits set = unset).
void set_rate_override(uint32_t numerator, uint32_t denominator);
void set_read_buffer_size_override(uint32_t bytes);
void set_read_rate_override(uint32_t bytes_per_second);
bool rate_override_set();
bool read_buffer_size_override_set();
bool read_rate_override_set();

// A reader open with the file reader's signature, used and cleared by the next open.
// It is given the file name, or with OPEN_FILE_HANDLE the address of the handle.
void set_custom_reader_open(ReaderOpen open);

// Called with the movie at the start of every close (the player installs its decode collection).
using CloseHook = int (*)(Movie* movie);
void set_close_hook(CloseHook hook);

// alloc_planned that also counts the block in the movie's memory total.
void* alloc_counted(Movie* movie, size_t size);

// --- Frame stepping, waiting and timing -----------------------------------------------------

int movie_wait(Movie* movie);
void load_frame(Movie* movie, uint32_t n);
Movie* begin_frame(Movie* movie, uint32_t now);
// Part selector: bit 0 luma; bit 1 chroma, alpha and sound; 3 the whole frame.
int decode_frame_part(Movie* movie, uint32_t part);
void finish_frame(uint32_t now, Movie* movie);
void movie_next_frame(Movie* movie);
int check_lateness(Movie* movie, int forced);
int movie_pause(Movie* movie, int pause);
void service_audio(Movie* movie);
int set_audio_running(Movie* movie, int on);

// Milliseconds a due frame sits after the clock's origin.
uint32_t frame_due_time(const Movie* movie);

// "The movie ends early: frame N of M cannot be read." for a movie whose read failed (N 0-based,
// as the frame index counts); empty when it did not.
constexpr uint32_t NO_UNREAD_FRAME = 0xFFFFFFFFu;
std::string early_end_text(uint32_t first_unread_frame, uint32_t frame_count);

// --- Statistics -----------------------------------------------------------------------------

void movie_get_summary(Movie* movie);
void movie_get_realtime(Movie* movie, RealtimeStats* record);
void fold_blit_time(Movie* movie, uint32_t now);

}  // namespace kivo
