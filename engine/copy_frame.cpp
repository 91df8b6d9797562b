// The copy-out as the player calls it: the movie handle's view for the copy, and the operations
// through which the copy acts on the movie.
#include "engine/copy_frame.h"

#include <atomic>
#include <cstring>

#include "convert/copy_out.h"
#include "engine/movie.h"
#include "base/open_flags.h"
#include "base/timer.h"
#include "input/service_thread.h"
#include "platform/thread.h"

namespace kivo {
namespace {

Movie* movie_of(void* movie) { return static_cast<Movie*>(movie); }

// Keeps the time of the first copy of a frame: finish_frame sets the stamp to 0xFFFFFFFF, and
// later copies of the same frame find it taken.
void stamp_blit_start(void* movie) {
    Movie* m = movie_of(movie);
    if (m->timing.blit_stamp == 0xFFFFFFFFu) m->timing.blit_stamp = ms_timer();
}

void set_movie_busy(void* movie, int busy) {
    movie_of(movie)->reading.reader.movie_busy.store(busy ? 1u : 0u);
}

int lateness(void* movie, int forced) { return check_lateness(movie_of(movie), forced); }

void clear_last_copy_skipped(void* movie) { movie_of(movie)->last_copy_skipped = 0; }

// Gives up at once with 0 when the node is locked, so a copy does not wait here for whoever is
// reading.
int try_service_reader(void* movie) {
    Movie* m = movie_of(movie);
    if (service_node_try_lock(&m->reading.reader.service_node) == 0) return 0;
    m->reading.reader.operations.service_read(&m->reading.reader);
    service_node_unlock(&m->reading.reader.service_node);
    return 1;
}

void yield(void*) { platform::sleep_ms(0); }

void store_last_copy_flags(void* movie, uint32_t flags) { movie_of(movie)->last_copy_flags = flags; }

// Both pointers get the same buffer. decode_start takes equal pointers as the sign to allocate a
// second one, so that decoding and copying can then use different maps.
void install_change_maps(void* movie) {
    Movie* m = movie_of(movie);
    size_t bytes = size_t{m->map_size} + 16;
    auto* map = static_cast<uint8_t*>(alloc_counted(m, bytes));
    // Without memory the pointers stay null, and view_of goes on reporting that there is no map
    // buffer.
    if (map == nullptr) return;
    // Nothing of the map's first frame is known to be unchanged.
    std::memset(map, 0, bytes);
    m->change_map_a = map;
    m->change_map_b = map;
    m->changed_percent = 100;
    // The frame in progress may be decoding on the workers, which raise this figure atomically.
    std::atomic_ref<uint32_t>(m->jobs.frame_changed_percent).store(100);
}

// Replaces the -1 that finish_frame leaves in rect_count for a new frame.
void store_dirty_rect(void* movie, const DirtyRect& rect) {
    Movie* m = movie_of(movie);
    m->rects[0] = rect;
    m->rect_count = 1;
}

// The entries are matched by position, so their order must follow the members of CopyOutMovieOps.
const CopyOutMovieOps kMovieOps{stamp_blit_start,        set_movie_busy,      lateness,
                                clear_last_copy_skipped, try_service_reader,  yield,
                                store_last_copy_flags,   install_change_maps, store_dirty_rect};

// Builds a snapshot by value. What the operations change in the movie during the copy does not
// show in it, and the reader's atomic figures are loaded one by one, not as a consistent set.
CopyOutMovie view_of(Movie* m) {
    CopyOutMovie v{};
    v.movie = m;
    v.ops = &kMovieOps;
    v.planes = m->planes;
    v.display_width = m->width;
    v.display_height = m->height;
    v.coded_width = m->coded_width;
    v.coded_height = m->coded_height;
    v.flags = m->flags;
    v.skip_mark = static_cast<int>(m->timing.skip_state);
    // Lateness is a question only for a running movie with sound and a known rate, and only until
    // it has been answered for this frame; load_frame and begin_frame open it again.
    v.lateness_applies = m->sound.open_track_count > 0 && m->rate_numerator != 0 && !m->paused &&
                         m->timing.skip_state == SKIP_NOT_ASKED;
    v.at_last_frame = m->current_frame >= m->frame_count;
    v.held_in_memory = m->reading.whole_movie != nullptr;
    v.service_read_active = static_cast<int>(m->reading.reader.service_read_active.load());
    v.read_ahead_need = m->read_ahead_need;
    v.buffer_goal = m->reading.reader.buffer_goal.load();
    v.buffered = m->reading.reader.buffered.load();
    v.has_change_map_buffer = m->change_map_a != nullptr;
    // The map handed out is that of the last finished frame, not the one being decoded. It can
    // still be null just after install_change_maps, although a buffer exists.
    v.change_map = m->finished_map;
    v.map_stride = m->map_stride;
    v.changed_percent = m->changed_percent;
    return v;
}

}  // namespace

int copy_frame_to_buffer(Movie* movie, uint8_t* dest, int32_t dest_pitch, int32_t dest_rows,
                         uint32_t region_width, uint32_t region_height, uint32_t flags) {
    if (movie == nullptr) return 0;
    return copy_frame_out(view_of(movie), dest, dest_pitch, dest_rows, region_width, region_height, flags);
}

int get_dirty_rects(Movie* movie, uint32_t flags) {
    if (movie == nullptr) return 0;
    return report_dirty_rects(view_of(movie), flags);
}

}  // namespace kivo
