#include "convert/row_loops.h"

#include <cstring>

#include "convert/pixel_store.h"
#include "convert/surface_types.h"
#include "convert/yuv_to_rgb.h"

namespace kivo {
namespace {

// The staging buffer and the neutral chroma row of one row-loop call.
struct RowBuffers {
    alignas(16) uint8_t staging[STAGING_BYTES];
    alignas(16) uint8_t neutral_row[NEUTRAL_ROW_BYTES];
};

// Converts count pixels of the current row from column x, in chunks, through the staging
// buffer when the converter stages.
void convert_run(RowCursor* c, uint32_t count, uint32_t x, RowBuffers& b, bool grayscale) {
    const ConverterSetup& s = *c->setup;
    uint8_t* real_dest = c->dest;
    if (s.staging) c->dest = b.staging;
    while (count > 0) {
        if (grayscale) c->v = c->u = b.neutral_row;
        uint32_t n = count < c->chunk_limit ? count : c->chunk_limit;
        uint32_t left = s.row_function(c, n, x);
        if (s.staging) {
            real_dest = s.packer(c, real_dest, b.staging, c->dest);
            c->dest = b.staging;
        }
        if (left >= n) break;  // a converter that makes no progress would never end the row
        count -= n - left;
        x += n - left;
    }
    if (s.staging) c->dest = real_dest;
}

void begin_row(RowCursor* c) {
    c->plane2_row_start = c->plane2;
    c->plane3_row_start = c->plane3;
}

void end_row(RowCursor* c, int32_t r) {
    int p = r & 1;
    c->luma = step_bytes(c->luma, c->luma_row_advance);
    c->alpha = step_bytes(c->alpha, c->alpha_row_advance);
    c->dest = step_bytes(c->dest, c->dest_row_advance);
    c->v = step_bytes(c->v, c->v_advance[p]);
    c->u = step_bytes(c->u, c->u_advance[p]);
    c->plane2 = step_bytes(c->plane2_row_start, c->plane_advance[p]);
    c->plane3 = step_bytes(c->plane3_row_start, c->plane_advance[p]);
    swap_dither_row_phase();
    c->row = r + 1;
}

}  // namespace

uint8_t* pack_row_twice(RowCursor* c, uint8_t* dest, const uint8_t* first, const uint8_t* last) {
    Packer saved = c->setup->saved_packer;
    uint8_t* end = saved(c, dest, first, last);
    saved(c, step_bytes(dest, c->dest_row_step), first, last);
    return end;
}

uint8_t* pack_doubled_row_twice(RowCursor* c, uint8_t* dest, const uint8_t* first, const uint8_t* last) {
    Packer doubling = c->setup->doubling_packer;
    uint8_t* end = doubling(c, dest, first, last);
    doubling(c, step_bytes(dest, c->dest_row_step), first, last);
    return end;
}

uint32_t convert_row_twice(RowCursor* c, uint32_t n, uint32_t x) {
    RowFunction base = c->setup->base_row_function;
    RowCursor saved = *c;
    base(c, n, x);
    uint8_t* dest_after = c->dest;
    uint8_t* plane2_after = c->plane2;
    uint8_t* plane3_after = c->plane3;
    c->dest = step_bytes(saved.dest, c->dest_row_step);
    c->plane2 = step_bytes(saved.plane2, c->plane_advance[0] / 2);
    c->plane3 = step_bytes(saved.plane3, c->plane_advance[0] / 2);
    c->luma = saved.luma;
    c->v = saved.v;
    c->u = saved.u;
    c->alpha = saved.alpha;
    uint32_t left = base(c, n, x);
    c->dest = dest_after;
    c->plane2 = plane2_after;
    c->plane3 = plane3_after;
    return left;
}

void init_row_cursor(const ConverterSetup& s, int32_t y, const PlaneSet& planes, RowCursor* c, uint8_t* dest,
                     int32_t pitch, int32_t dest_rows, uint32_t x, uint32_t w, uint32_t h, uint32_t flags,
                     uint8_t* neutral_row) {
    uint32_t mode = scale_mode_of(flags);
    bool grayscale = (flags & COPY_GRAYSCALE) != 0;
    bool swap = (flags & COPY_SWAP_CHROMA) != 0;
    bool yv12 = s.surface_type == SURFACE_YV12;
    const Plane& v_plane = swap ? planes.second_chroma : planes.first_chroma;
    const Plane& u_plane = swap ? planes.first_chroma : planes.second_chroma;

    intptr_t t = pitch;
    intptr_t lp = planes.luma.pitch, ap = planes.luma.pitch;
    intptr_t vp = v_plane.pitch, up = u_plane.pitch;
    if (mode == SCALE_INTERLACE_ROWS) {
        // Each field keeps its own rows: the region's rows 0, 2, 4, ... with chroma rows 0, 0, 2, 2, ...
        y /= 2;
        h /= 2;
        t *= 2, lp *= 2, ap *= 2, vp *= 2, up *= 2;
    }
    if (mode == SCALE_INTERLACE_HEIGHT || mode == SCALE_DOUBLE_WIDTH_INTERLACE) t *= 2;

    const uint8_t* luma_source = planes.luma.pointer;
    const uint8_t* alpha_source = planes.alpha.pointer;
    if (flags & COPY_ALPHA_AS_LUMA) {
        luma_source = planes.alpha.pointer;
        alpha_source = planes.luma.pointer;
    }
    c->luma = step_bytes(luma_source, static_cast<intptr_t>(y) * lp + x);
    c->alpha = step_bytes(alpha_source, static_cast<intptr_t>(y) * ap + x);

    if (grayscale) {
        vp = up = 0;
        c->v = c->u = neutral_row;
    } else {
        c->v = step_bytes(static_cast<const uint8_t*>(v_plane.pointer),
                          static_cast<intptr_t>(y / 2) * vp + x / 2);
        c->u = step_bytes(static_cast<const uint8_t*>(u_plane.pointer),
                          static_cast<intptr_t>(y / 2) * up + x / 2);
    }

    intptr_t dbpp = s.dest_bytes_per_pixel;
    c->dest_row_advance = t - static_cast<intptr_t>(w) * dbpp;
    c->luma_row_advance = lp - static_cast<intptr_t>(w);
    c->alpha_row_advance = ap - static_cast<intptr_t>(w);

    intptr_t chroma_count;
    if (yv12) {
        chroma_count = (static_cast<intptr_t>(w) + 1) / 2;
        intptr_t rows = dest_rows;
        if (pitch >= 0) {
            c->plane2 = step_bytes(dest, static_cast<intptr_t>(pitch) * rows);
            c->plane3 = step_bytes(c->plane2, (rows / 2) * (pitch / 2));
        } else {
            // Bottom-up: each plane keeps its place in the buffer and is written from its own
            // last row upwards, so that nothing lands before the buffer's start.
            intptr_t magnitude = -static_cast<intptr_t>(pitch);
            uint8_t* buffer = step_bytes(dest, -magnitude * (rows - 1));
            uint8_t* v_start = step_bytes(buffer, magnitude * rows);
            intptr_t half = magnitude / 2;
            intptr_t last_chroma_row = rows / 2 > 0 ? rows / 2 - 1 : 0;
            c->plane2 = step_bytes(v_start, half * last_chroma_row);
            c->plane3 = step_bytes(v_start, half * (rows / 2) + half * last_chroma_row);
        }
        c->plane_advance[0] = t / 2;
        c->plane_advance[1] = 0;
    } else {
        chroma_count = ((x & 1) + w) / 2 + ((x + w) & 1);
        c->plane2 = c->plane3 = nullptr;
        c->plane_advance[0] = c->plane_advance[1] = 0;
    }
    c->v_advance[0] = -chroma_count;
    c->v_advance[1] = vp - chroma_count;
    c->u_advance[0] = -chroma_count;
    c->u_advance[1] = up - chroma_count;

    if (mode == SCALE_DOUBLE_HEIGHT || mode == SCALE_DOUBLE_BOTH) {
        c->dest_row_advance += t;
        c->plane_advance[0] += pitch / 2;
    }
    if (y & 1) swap_dither_row_phase();

    if (s.staging)
        c->chunk_limit = static_cast<uint32_t>(STAGING_BYTES) >> s.staging_shift;
    else
        c->chunk_limit = grayscale ? 256u : 0xFFFFFFFFu;
    if (grayscale) {
        if (w < c->chunk_limit) c->chunk_limit = w;
        std::memset(neutral_row, 128, NEUTRAL_ROW_BYTES);
    }

    c->dest = dest;
    c->plane2_row_start = c->plane3_row_start = nullptr;
    c->dest_row_step = t;
    c->row = y;
    c->end_row = y + static_cast<int32_t>(h);
    c->dest_pitch = pitch;
    c->luma_pitch = lp;
    c->alpha_pitch = ap;
    c->v_pitch = vp;
    c->u_pitch = up;
    c->dest_start = dest;
    c->setup = &s;
}

void copy_all_rows(const ConverterSetup& s, uint8_t* dest, uint32_t h, int32_t pitch, int32_t dest_rows,
                   const PlaneSet& planes, uint32_t x, uint32_t y, uint32_t w, uint32_t flags) {
    if (!s.row_function || w == 0 || h == 0) return;
    RowBuffers b;
    RowCursor c;
    init_row_cursor(s, static_cast<int32_t>(y), planes, &c, dest, pitch, dest_rows, x, w, h, flags,
                    b.neutral_row);
    bool grayscale = (flags & COPY_GRAYSCALE) != 0;
    for (int32_t r = c.row; r < c.end_row; r = c.row) {
        begin_row(&c);
        convert_run(&c, w, x, b, grayscale);
        end_row(&c, r);
    }
}

namespace {

// One stretch of a row in the changed-block walk: pixels skipped (with the chroma samples and
// the chroma units of the second and third destination planes they move over), then a run of
// changed pixels to convert (0 at a row's unchanged end).
struct Segment {
    uint32_t skip, skip_chroma, skip_planes, run;
};

// A map row holds this many segments before its rows fall back to walking the map each.
constexpr uint32_t MAP_ROW_SEGMENTS = 160;

// Walks the nb map bytes of one row from q, merging neighbouring changed blocks into one run,
// and hands the segments to emit in order; stops early (false) when emit does.
template <typename Emit>
bool walk_map_row(const uint8_t* q, uint32_t w, uint32_t lead, uint32_t lead_chroma, Emit&& emit) {
    uint32_t n = w;
    uint32_t run = 0;
    Segment pending{0, 0, 0, 0};
    auto skip = [&](uint32_t pixels, uint32_t chroma, uint32_t planes) {
        pending.skip += pixels;
        pending.skip_chroma += chroma;
        pending.skip_planes += planes;
    };
    auto extend = [&] {
        do {
            if (n <= 16) {
                run += n;
                n = 0;
                break;
            }
            run += 16;
            n -= 16;
            ++q;
        } while (*q);
    };
    auto convert = [&] {
        pending.run = run;
        run = 0;
        bool more = emit(pending);
        pending = Segment{0, 0, 0, 0};
        return more;
    };
    if (lead > 0) {
        n -= lead;
        if (*q++ == 0) {
            skip(lead, lead_chroma, lead_chroma);
        } else {
            run = lead;
            if (n > 0 && *q) extend();
            if (!convert()) return false;
        }
    }
    while (n > 0) {
        if (*q) {
            extend();
            if (!convert()) return false;
        } else if (n > 16) {
            // A run of unchanged whole blocks: find where it ends in the map, then move the
            // cursor once for all of it rather than once per block.
            const uint32_t most = (n - 1) / 16;  // blocks that leave pixels after them
            uint32_t blocks = 1;
            while (blocks + 8 <= most) {
                uint64_t eight;
                std::memcpy(&eight, q + blocks, 8);
                if (eight != 0) break;
                blocks += 8;
            }
            while (blocks < most && q[blocks] == 0) ++blocks;
            q += blocks;
            skip(16 * blocks, 8 * blocks, 8 * blocks);
            n -= 16 * blocks;
        } else {
            // The row's last block: its chroma samples, and no move of the planes, which the
            // row's end puts back anyway.
            ++q;
            skip(n, (n + 1) / 2, 0);
            n = 0;
        }
    }
    return pending.skip == 0 || emit(pending);
}

}  // namespace

void copy_changed_blocks(const ConverterSetup& s, uint8_t* dest, uint32_t h, int32_t pitch, int32_t dest_rows,
                         const uint8_t* map, uint32_t map_stride, const PlaneSet& planes, uint32_t x,
                         uint32_t y, uint32_t w, uint32_t flags) {
    if (!s.row_function || w == 0 || h == 0) return;
    RowBuffers b;
    RowCursor c;
    init_row_cursor(s, static_cast<int32_t>(y), planes, &c, dest, pitch, dest_rows, x, w, h, flags,
                    b.neutral_row);
    const bool grayscale = (flags & COPY_GRAYSCALE) != 0;
    const bool yv12 = s.surface_type == SURFACE_YV12;
    // In mode 6 cursor row r reads plane row 2r: the map row follows the plane row.
    const int row_shift = scale_mode_of(flags) == SCALE_INTERLACE_ROWS ? 3 : 4;
    uint32_t lead = (0u - x) & 15;
    if (lead > w) lead = w;
    const uint32_t lead_chroma = yv12 ? (lead + 1) / 2 : (lead + (x & 1)) / 2 + ((x + lead) & 1);
    const intptr_t dbpp = s.dest_bytes_per_pixel;

    // The positions stay in locals between the runs: the cursor is written only for the
    // converter and read back after it.
    struct Positions {
        uint8_t* dest;
        const uint8_t *luma, *alpha, *v, *u;
        uint8_t *plane2, *plane3;
    };
    auto apply = [&](const Segment& g, uint32_t& col, Positions& p) {
        p.luma = step_bytes(p.luma, g.skip);
        p.alpha = step_bytes(p.alpha, g.skip);
        p.v = step_bytes(p.v, g.skip_chroma);
        p.u = step_bytes(p.u, g.skip_chroma);
        p.dest = step_bytes(p.dest, static_cast<intptr_t>(g.skip) * dbpp);
        p.plane2 = step_bytes(p.plane2, static_cast<intptr_t>(g.skip_planes) * dbpp);
        p.plane3 = step_bytes(p.plane3, static_cast<intptr_t>(g.skip_planes) * dbpp);
        col += g.skip;
        if (g.run) {
            c.dest = p.dest, c.luma = p.luma, c.alpha = p.alpha, c.v = p.v, c.u = p.u;
            c.plane2 = p.plane2, c.plane3 = p.plane3;
            convert_run(&c, g.run, col, b, grayscale);
            p = Positions{c.dest, c.luma, c.alpha, c.v, c.u, c.plane2, c.plane3};
            col += g.run;
        }
    };

    // The rows of one map row share its walk: it is done once, into segments, when the map row
    // has few enough of them; otherwise every row walks the map itself.
    Segment segments[MAP_ROW_SEGMENTS];
    uint32_t count = 0;
    bool walked = false, cached = false;
    uint32_t walked_row = 0;
    for (int32_t r = c.row; r < c.end_row; r = c.row) {
        begin_row(&c);
        const uint32_t map_row = static_cast<uint32_t>(r) >> row_shift;
        // Every row starts at the first map byte of its own map row.
        const uint8_t* q = map + static_cast<size_t>(map_stride) * map_row + (x >> 4);
        if (!walked || map_row != walked_row) {
            count = 0;
            cached = walk_map_row(q, w, lead, lead_chroma, [&](const Segment& g) {
                if (count == MAP_ROW_SEGMENTS) return false;
                segments[count++] = g;
                return true;
            });
            walked = true;
            walked_row = map_row;
        }
        uint32_t col = x;
        Positions p{c.dest, c.luma, c.alpha, c.v, c.u, c.plane2, c.plane3};
        if (cached) {
            for (uint32_t i = 0; i < count; ++i) apply(segments[i], col, p);
        } else {
            walk_map_row(q, w, lead, lead_chroma, [&](const Segment& g) {
                apply(g, col, p);
                return true;
            });
        }
        c.dest = p.dest, c.luma = p.luma, c.alpha = p.alpha, c.v = p.v, c.u = p.u;
        c.plane2 = p.plane2, c.plane3 = p.plane3;
        end_row(&c, r);
    }
}

void copy_all_rows(uint8_t* dest, uint32_t h, int32_t pitch, int32_t dest_rows, const PlaneSet& planes,
                   uint32_t x, uint32_t y, uint32_t w, uint32_t flags) {
    copy_all_rows(converter_setup(), dest, h, pitch, dest_rows, planes, x, y, w, flags);
}

void copy_changed_blocks(uint8_t* dest, uint32_t h, int32_t pitch, int32_t dest_rows, const uint8_t* map,
                         uint32_t map_stride, const PlaneSet& planes, uint32_t x, uint32_t y, uint32_t w,
                         uint32_t flags) {
    copy_changed_blocks(converter_setup(), dest, h, pitch, dest_rows, map, map_stride, planes, x, y, w,
                        flags);
}

}  // namespace kivo
