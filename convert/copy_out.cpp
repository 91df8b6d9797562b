/*
 * Copies the current decoded frame into a caller's buffer and reports the changed area.
 * copy_frame_out scales the region from display to plane pixels, picks a converter into a local
 * record, asks about lateness, may top up the read-ahead, and then runs the changed-block loop or
 * the whole-copy loop. The movie is acted on through call_op, and once the busy mark is set, every
 * way out must clear it.
 */
#include "convert/copy_out.h"

#include "convert/converter_select.h"
#include "convert/row_loops.h"
#include "convert/surface_types.h"
#include "base/open_flags.h"

namespace kivo {
namespace {

constexpr uint32_t CHANGED_BLOCK_COPY_BELOW_PERCENT = 75;

// A null table or entry yields a zero result, so a missing check_lateness means not late and a
// missing try_service_reader counts as a lock not taken.
template <typename F, typename... Args>
auto call_op(const CopyOutMovie& m, F CopyOutMovieOps::*op, Args... args) {
    using Result = decltype((m.ops->*op)(m.movie, args...));
    if (!m.ops || !(m.ops->*op)) return Result();
    return (m.ops->*op)(m.movie, args...);
}

uint64_t scaled(uint32_t value, uint32_t coded, uint32_t display) {
    return static_cast<uint64_t>(value) * coded / display;
}

}  // namespace

PlaneRegion scale_region_to_planes(uint32_t region_width, uint32_t region_height, uint32_t display_width,
                                   uint32_t display_height, uint32_t coded_width, uint32_t coded_height) {
    // A movie without a display size has nothing to show (and nothing to divide by).
    if (display_width == 0 || display_height == 0) return PlaneRegion{0, 0, 0, 0};
    uint64_t x = 0, y = 0;  // the region is anchored at the frame's top-left corner
    uint64_t w = scaled(region_width, coded_width, display_width);
    uint64_t h = scaled(region_height, coded_height, display_height);
    if (x > coded_width) x = coded_width;
    if (y > coded_height) y = coded_height;
    // Trims a region larger than the frame: 800 of 640 display columns on a 320-wide plane scale
    // to 400 and are cut to 320.
    if (x + w > coded_width) w = coded_width - x;
    if (y + h > coded_height) h = coded_height - y;
    return PlaneRegion{static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(w),
                       static_cast<uint32_t>(h)};
}

int copy_frame_out(const CopyOutMovie& m, uint8_t* dest, int32_t dest_pitch, int32_t dest_rows,
                   uint32_t region_width, uint32_t region_height, uint32_t flags) {
    if (!dest || !m.planes) return 0;
    // The bottom-up start and the YV12 planes are placed from dest_rows: without a row there
    // is no place that lies inside the buffer.
    bool yv12 = (flags & COPY_SURFACE_MASK) == SURFACE_YV12;
    if (dest_rows < 1 && (dest_pitch < 0 || yv12)) return 0;

    PlaneRegion r = scale_region_to_planes(region_width, region_height, m.display_width, m.display_height,
                                           m.coded_width, m.coded_height);
    // A frame already marked skipped answers 1 even for an empty region; both cases leave before
    // the busy mark is set.
    if (r.w == 0 || r.h == 0 || m.skip_mark == 2) return m.skip_mark == 2 ? 1 : 0;

    call_op(m, &CopyOutMovieOps::stamp_blit_start);
    flags |= m.flags & COPY_FLAGS_FROM_MOVIE;
    call_op(m, &CopyOutMovieOps::set_movie_busy, 1);

    int has_alpha = m.planes->sets[0].alpha.pointer != nullptr;
    // Without an alpha plane this flag would make the row loops read luma from a null pointer.
    if (!has_alpha) flags &= ~COPY_ALPHA_AS_LUMA;
    ConverterSetup setup{};
    choose_converter(&setup, flags, has_alpha);

    // A negative pitch puts the first written row last in memory: with pitch -640 and 480 rows,
    // dest moves forward by 640 * 479 bytes.
    if (dest_pitch < 0) dest -= static_cast<intptr_t>(dest_pitch) * (dest_rows - 1);

    int result = 0;
    if (m.lateness_applies) {
        int forced = ((flags | m.flags) & COPY_NEVER_SKIP) || m.at_last_frame;
        int late = call_op(m, &CopyOutMovieOps::check_lateness, forced);
        if (late) {
            if (!forced) {
                call_op(m, &CopyOutMovieOps::set_movie_busy, 0);
                return 1;
            }
            // A forced copy still converts the frame but reports the lateness.
            result = 1;
        }
        call_op(m, &CopyOutMovieOps::clear_last_copy_skipped);
    }

    if (!m.held_in_memory && !m.service_read_active && !(flags & COPY_NO_READ_SERVICE)) {
        uint32_t goal = m.read_ahead_need < m.buffer_goal ? m.read_ahead_need : m.buffer_goal;
        // With a goal of 1000, fewer than 750 buffered asks for one read here; if the lock is not
        // taken, the time slice is given up unless OPEN_NO_IO_THREAD is set.
        if (m.buffered < goal * 3u / 4u) {
            if (!call_op(m, &CopyOutMovieOps::try_service_reader) && !(m.flags & OPEN_NO_IO_THREAD))
                call_op(m, &CopyOutMovieOps::yield);
        }
    }

    call_op(m, &CopyOutMovieOps::store_last_copy_flags, flags);

    const PlaneSet& current = m.planes->sets[m.planes->current_set & 1];
    if (!(flags & COPY_ALL) && m.changed_percent < CHANGED_BLOCK_COPY_BELOW_PERCENT) {
        // The map pointer tested next comes from the record filled before this call; when it is
        // null, the whole copy below runs.
        if (!m.has_change_map_buffer) call_op(m, &CopyOutMovieOps::install_change_maps);
        if (m.change_map) {
            copy_changed_blocks(setup, dest, r.h, dest_pitch, dest_rows, m.change_map, m.map_stride, current,
                                r.x, r.y, r.w, flags);
            call_op(m, &CopyOutMovieOps::set_movie_busy, 0);
            return result;
        }
    }
    copy_all_rows(setup, dest, r.h, dest_pitch, dest_rows, current, r.x, r.y, r.w, flags);
    call_op(m, &CopyOutMovieOps::set_movie_busy, 0);
    return result;
}

int report_dirty_rects(const CopyOutMovie& m, uint32_t flags) {
    if (flags & COPY_NO_DIRTY_RECTS) return 0;
    if (!((flags | m.flags) & COPY_NEVER_SKIP) && m.skip_mark == 2) return 0;
    if (!m.has_change_map_buffer) call_op(m, &CopyOutMovieOps::install_change_maps);
    call_op(m, &CopyOutMovieOps::store_dirty_rect,
            DirtyRect{0, 0, static_cast<int32_t>(m.display_width), static_cast<int32_t>(m.display_height)});
    return 1;
}

}  // namespace kivo
