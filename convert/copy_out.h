#pragma once
// The copy of a movie's current decoded frame into a caller's buffer, and the dirty-rectangle
// report. The copy works on a record the movie core fills before each call (CopyOutMovie):
// the values it reads from the movie, and the few operations through which it acts on the movie
// (blit stamp, busy mark, lateness, reader service, change maps, rectangle list).
#include <cstdint>

#include "convert/dirty_rect.h"
#include "video/frame_planes.h"

namespace kivo {

// What the copy does to the movie. Every entry may be null (then that step does nothing), so a
// tool converting planes outside playback can leave them all out.
struct CopyOutMovieOps {
    // Sets the blit-time start stamp to ms_timer() when it is still -1.
    void (*stamp_blit_start)(void* movie);
    // The reader's movie_busy field.
    void (*set_movie_busy)(void* movie, int busy);
    // The lateness check: forced (copy anyway) or normal (a late answer marks the copy
    // skipped, skip mark 2). Returns 1 when playback is late.
    int (*check_lateness)(void* movie, int forced);
    void (*clear_last_copy_skipped)(void* movie);
    // Tries the reader's service-node lock without waiting; when taken, runs service_read once
    // and releases it. Returns 0 when the lock was not taken.
    int (*try_service_reader)(void* movie);
    // Gives up the rest of the time slice.
    void (*yield)(void* movie);
    void (*store_last_copy_flags)(void* movie, uint32_t flags);
    // Allocates (map size + 16) bytes counted in the movie's memory, stores a zero byte after
    // the map, installs the block as both change-map buffers and sets the changed-block
    // percentage and its companion for the frame in progress to 100. Nothing on failure.
    void (*install_change_maps)(void* movie);
    // Replaces the movie's rectangle list with this one rectangle (count 1).
    void (*store_dirty_rect)(void* movie, const DirtyRect& rect);
};

// The movie as the copy-out sees it at the moment of the call.
struct CopyOutMovie {
    void* movie;                 // handed to the operations
    const CopyOutMovieOps* ops;  // may be null
    const FramePlanes* planes;   // null: the copy refuses
    uint32_t display_width;      // W, H: include the scaling mode
    uint32_t display_height;
    uint32_t coded_width;  // PW, PH: the frame size of the file header
    uint32_t coded_height;
    uint32_t flags;  // the movie's flags
    int skip_mark;   // 2: the lateness check dropped this frame's copy
    // The lateness check is asked only with open sound tracks, a non-zero rate, not paused and
    // this frame's lateness not yet asked.
    int lateness_applies;
    int at_last_frame;  // current frame number >= frame count
    // For topping up the read-ahead before converting.
    int held_in_memory;        // preloaded or opened from memory
    int service_read_active;   // the reader's service_read_active
    uint32_t read_ahead_need;  // the movie's read-ahead need
    uint32_t buffer_goal;      // the reader's buffer_goal
    uint32_t buffered;         // the reader's buffered
    // For the choice between a whole copy and a changed-block copy.
    int has_change_map_buffer;
    const uint8_t* change_map;  // map of the frame last decoded, or null
    uint32_t map_stride;
    uint32_t changed_percent;  // changed-block percentage of the frame last decoded
};

// Converts the current planes into dest in the surface type of flags. Returns 1 when playback
// was found late or the frame was already marked skipped, else 0 (also for refused arguments).
int copy_frame_out(const CopyOutMovie& movie, uint8_t* dest, int32_t dest_pitch, int32_t dest_rows,
                   uint32_t region_width, uint32_t region_height, uint32_t flags);

// The rectangle report after a copy: 0 or 1 rectangle stored through store_dirty_rect.
int report_dirty_rects(const CopyOutMovie& movie, uint32_t flags);

// The region after scaling to plane pixels and clamping to the coded frame.
struct PlaneRegion {
    uint32_t x, y, w, h;
};
PlaneRegion scale_region_to_planes(uint32_t region_width, uint32_t region_height, uint32_t display_width,
                                   uint32_t display_height, uint32_t coded_width, uint32_t coded_height);

}  // namespace kivo
