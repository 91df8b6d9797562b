#pragma once
// The open movie: the one record through which the player, the copy-out and the statistics see a
// movie, and the operations that open, step, time and close it.
//
// Threads. One thread opens, steps, copies out and closes a movie (the player's thread, or the
// tool's main thread): it is "the stepping thread" below, and every function here is called on
// it unless its comment says otherwise. Besides it, the decode workers run decode_frame_part on
// the frame in progress, the sound service thread calls service_audio, and the reading thread
// services the reader; the fields they share are named in the record.
//
// Units. Times are unsigned 32-bit milliseconds of ms_timer() and wrap; sizes are bytes; frame
// numbers are 1-based (0: none yet); rates are frames a second as numerator/denominator.
// Functions given a null movie do nothing and return 0 (finish_frame, load_frame: nothing).
#include <cstdint>
#include <string>

#include "convert/dirty_rect.h"
#include "format/container.h"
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

// The handle's state by what it is for. Unless a field says otherwise, the stepping thread writes
// it and every other thread only reads what it is given through the atomics named here. Times are
// milliseconds of ms_timer() unless a field says otherwise.

// The frame clock, lateness and resynchronisation.
struct MovieTiming {
    uint32_t timing_start;         // ms the clock's origin sits at; 0: not running
    uint32_t timing_start_frame;   // the frame the clock was started at
    uint32_t pause_offset;         // ms played before the pause
    uint32_t skip_threshold;       // ms a frame may be late before it is skipped
    uint32_t last_frame_end_time;  // ms
    uint32_t first_frame_time;     // ms the first frame finished at
    uint32_t blit_stamp;           // ms the copy-out began; 0 none, all bits set: not yet
    uint32_t skip_state;           // SKIP_...
    uint32_t consecutive_skips;
    uint32_t way_behind;
    uint32_t restart_stamp;  // ms of the last restart at frame 1
    uint32_t resync_request;
};

// Statistics for the summary and the running line.
struct MovieStatistics {
    uint32_t open_time;           // ms the open took
    uint32_t memory_total;        // bytes
    uint32_t video_time_total;    // ms; added to by both decode parts on the workers (atomically)
    uint32_t audio_time_total;    // ms; added to by the decode workers (atomically)
    uint32_t blit_time_total;     // ms
    uint32_t slowest_frame_time;  // ms
    uint32_t slowest_frame;
    uint32_t second_slowest_time;  // ms
    uint32_t second_slowest_frame;
    uint32_t ring_length;  // entries of each statistics ring
    uint32_t* statistics_rings[STATISTICS_RING_COUNT];
    uint32_t ring_position;
    uint32_t skipped_frames;
    uint32_t sound_resyncs;
};

// Where the frames come from: the reader and its ring, or the whole movie in memory. The reader's
// own fields are shared with the reading thread as the reader says.
struct MovieReading {
    Reader reader;
    uint8_t* read_ring;
    uint32_t read_ring_size;  // bytes
    const uint8_t* whole_movie;
    uint32_t whole_movie_size;  // bytes from whole_movie on that may be read
    bool reader_open;
    bool reader_node_added;  // registered with the reading thread
};

// The open sound tracks. The sound service thread feeds them through service_audio, under the
// sound node's lock.
struct MovieSound {
    uint32_t audio_running;
    uint32_t open_track_count;
    SoundTrack* tracks;
    uint32_t* track_index;        // each open track's position in the file's track table
    uint32_t sound_service_tick;  // the reader keeps its own
    ServiceNode sound_node;
    bool sound_node_added;  // registered with the sound service thread
};

// The frame in progress on the decode workers.
struct DecodeJobs {
    // Job status words: written by the stepping thread and read across threads through
    // std::atomic_ref.
    uint32_t job_a;
    uint32_t job_b;
    uint32_t frame_changed_percent;  // raised by both decode parts (atomically)
};

struct Movie {
    // Read by the player directly.
    uint32_t width;
    uint32_t height;
    uint32_t frame_count;
    uint32_t current_frame;  // written by the stepping thread, read by the sound service thread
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
    uint32_t video_enabled;
    uint8_t* frame_data;
    uint32_t frame_size;
    uint32_t frame_offset;
    uint32_t frame_is_key;
    uint32_t last_copy_skipped;
    VideoScratchSizes scratch_sizes;
    uint32_t* frame_index;
    uint32_t coded_width;
    uint32_t coded_height;
    uint32_t* track_buffer_sizes;
    uint32_t* track_formats;
    uint32_t* track_ids;
    uint32_t frames_played;  // written by the stepping thread, read by the sound service thread
    uint32_t last_decoded_frame;
    uint32_t file_rate_numerator;
    uint32_t file_rate_denominator;
    uint32_t last_copy_flags;

    MovieTiming timing;
    MovieStatistics statistics;
    MovieReading reading;
    MovieSound sound;
    DecodeJobs jobs;

    void* planes_block;
    // The block holding the statistics rings, sound slots and tables.
    void* pieces_block;

    // What the open was given, for the close.
    uint32_t open_flags;
    // How far past the loaded frame its buffer may be read (sound blocks look a word ahead).
    const uint8_t* frame_readable_end;
    // Bytes the source can actually hold from movie offset 0 (at most data_size + 8): every buffer
    // is sized from this, never from what the header claims alone. Written by the open.
    uint64_t source_length;
    // Largest frame the frame buffer takes (bytes); a larger one is refused.
    uint32_t frame_buffer_limit;
    // 1 when the loaded frame was refused or not delivered whole; its decode marks the read failed.
    uint32_t frame_cut;
    // 0-based number of the first frame that could not be read; NO_UNREAD_FRAME while none.
    uint32_t first_unread_frame;
    // The file's version letter ('f' to 'i'), for the player's facts about the movie.
    char version;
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

// "All bits set": an option not given.
constexpr uint32_t OPEN_OPTION_UNSET = 0xFFFFFFFFu;

// What an open is given beyond its source and flags; each field applies only with its open flag.
// The defaults ask for nothing.
struct OpenOptions {
    // OPEN_TRACK_LIST: the ids of the sound tracks to open, in order (at most MAX_REQUESTED_TRACKS;
    // an id no track has opens nothing). Without the flag the open plays the track with id 0.
    uint32_t track_ids[MAX_REQUESTED_TRACKS] = {0};
    int track_count = 1;
    // OPEN_RATE_OVERRIDE: play at numerator/denominator frames a second (0/0: as fast as possible).
    uint32_t rate_numerator = OPEN_OPTION_UNSET;
    uint32_t rate_denominator = OPEN_OPTION_UNSET;
    // OPEN_READ_BUFFER_SIZE: the read-ahead ring's size in bytes.
    uint32_t read_buffer_size = OPEN_OPTION_UNSET;
    // OPEN_READ_RATE: simulated read speed in bytes per second.
    uint32_t read_rate = OPEN_OPTION_UNSET;
    // OPEN_CUSTOM_READER: a reader open with the file reader's signature, given the file name or,
    // with OPEN_FILE_HANDLE, the address of the handle.
    ReaderOpen custom_reader_open = nullptr;

    bool rate_set() const {
        return !(rate_numerator == OPEN_OPTION_UNSET && rate_denominator == OPEN_OPTION_UNSET);
    }
};

// Opens a movie; null on failure with the reason in error_text. Called by the one thread that
// opens, steps and closes movies.
Movie* movie_open(const MovieSource& source, uint32_t open_flags, const OpenOptions& options);
Movie* movie_open(const char* name, uint32_t open_flags, const OpenOptions& options);
// The same with the options the setters below armed; the open uses up the ones its flags ask for
// (the track list always, once the open gets that far).
Movie* movie_open(const MovieSource& source, uint32_t open_flags);
Movie* movie_open(const char* name, uint32_t open_flags);
// Null is ignored. Collects a frame still decoding (the close hook) before anything is freed.
void movie_close(Movie* movie);

// Requested-track list for the next open with OPEN_TRACK_LIST.
void set_requested_tracks(const uint32_t* ids, int count);
int requested_track_count();

// One-shot overrides for the next open that asks for them (all bits set = unset).
void set_rate_override(uint32_t numerator, uint32_t denominator);
void set_read_buffer_size_override(uint32_t bytes);
void set_read_rate_override(uint32_t bytes_per_second);
bool rate_override_set();

// A reader open for the next open with OPEN_CUSTOM_READER; used and cleared by the next open of a
// file.
void set_custom_reader_open(ReaderOpen open);
// The setters and their queries above belong to the stepping thread: they are plain globals.

// Called with the movie at the start of every close (decode_start installs decode_finish, so a
// frame still on the workers is collected before anything is freed).
using CloseHook = int (*)(Movie* movie);
void set_close_hook(CloseHook hook);

// alloc_planned of size bytes that also counts the block in the movie's memory total; null when
// out of memory.
void* alloc_counted(Movie* movie, size_t size);

// --- Frame stepping, waiting and timing -----------------------------------------------------

// 0 when the next frame is due (or the movie cannot wait: nothing played yet, a failed read, as
// fast as possible); 1 while it is not, after using the time to read ahead (once) and feed the
// sound. Starts the frame clock when it is not running.
int movie_wait(Movie* movie);
// Loads frame n (1-based; 0 and numbers past the end are clamped to the first and last) into the
// frame buffer: its data, size and key-frame mark, and the new current_frame.
void load_frame(Movie* movie, uint32_t n);
// Prepares the decode of the loaded frame at time now (ms): clears its change map and marks the
// reader busy. The movie, or null when there is nothing to decode (already decoded, or reading
// failed). decode_start calls it.
Movie* begin_frame(Movie* movie, uint32_t now);
// Decodes one part of the loaded frame. Part selector: bit 0 luma; bit 1 chroma, alpha and sound;
// 3 the whole frame. Runs on a decode worker (or the stepping thread), between begin_frame and
// finish_frame; the two parts may run at once on two workers. Returns 1.
int decode_frame_part(Movie* movie, uint32_t part);
// Completes the decoded frame at time now (ms): statistics, the finished change map, the frame
// clock, frames_played. decode_finish calls it after both parts have replied.
void finish_frame(uint32_t now, Movie* movie);
// Shows what both parts decoded: the plane set just written becomes the current one, the change
// maps trade places, then finish_frame at the current time. For whoever ran the parts (decode_finish
// after the workers' replies, a seek that decodes on the stepping thread).
void finish_decoded_frame(Movie* movie);
// Asks the lateness question for the frame shown, resynchronises the sound when it fell behind,
// and loads the next frame (the first after the last).
void movie_next_frame(Movie* movie);
// 1 when the loaded frame is late beyond the skip threshold with sound playing (then, unless
// forced, it is marked skipped), else 0. forced: the copy is made anyway (the skip is not
// counted).
int check_lateness(Movie* movie, int forced);
// pause: 1 pauses, 0 goes on (the frame clock keeps its place). Returns the new paused state.
int movie_pause(Movie* movie, int pause);
// Feeds every open track's output from its ring. Also called by the sound service thread; it
// does nothing while another thread holds the movie's sound node.
void service_audio(Movie* movie);
// on: 1 starts the sound outputs, 0 stops them (and rewinds their rings). 1 when an output
// started; 0 for a movie without tracks or when none could.
int set_audio_running(Movie* movie, int on);

// Milliseconds after the clock's origin at which the loaded frame is due; 0 as fast as possible.
uint32_t frame_due_time(const Movie* movie);

// "The movie ends early: frame N of M (counting from 0) cannot be read." for a movie whose read
// failed (N 0-based, as the frame index counts); empty when it did not.
constexpr uint32_t NO_UNREAD_FRAME = 0xFFFFFFFFu;
std::string early_end_text(uint32_t first_unread_frame, uint32_t frame_count);

// --- Statistics -----------------------------------------------------------------------------

// The movie's playback so far (all zero for a null movie). Folds the blit time in progress.
PlaybackSummary movie_get_summary(Movie* movie);
// Fills record with the running statistics over the last second of frames; nothing for a null
// movie or record.
void movie_get_realtime(Movie* movie, RealtimeStats* record);
// Adds the time since the blit stamp (ms) to the blit total and clears the stamp, when one is set.
void fold_blit_time(Movie* movie, uint32_t now);

}  // namespace kivo
