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

// The run through the staging buffer, or with the neutral chroma row (see convert_run).
void convert_staged_run(RowCursor* c, uint32_t count, uint32_t x, RowBuffers& b, bool grayscale) {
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

// Converts count pixels of the current row from column x, in chunks, through the staging
// buffer when the converter stages. Inline: the changed-block walk calls it for every run.
inline void convert_run(RowCursor* c, uint32_t count, uint32_t x, RowBuffers& b, bool grayscale) {
    const ConverterSetup& s = *c->setup;
    if (s.staging || grayscale) {
        convert_staged_run(c, count, x, b, grayscale);
        return;
    }
    // The converter writes the destination itself and reads the planes' chroma: one call for the
    // run, more only for the pixels it leaves or beyond the chunk limit.
    const RowFunction convert = s.row_function;
    const uint32_t limit = c->chunk_limit;
    while (count > 0) {
        const uint32_t n = count < limit ? count : limit;
        const uint32_t left = convert(c, n, x);
        if (left >= n) break;
        count -= n - left;
        x += n - left;
    }
}

void begin_row(RowCursor* c) {
    c->plane2_row_start = c->plane2;
    c->plane3_row_start = c->plane3;
}

// Sources and dest step from where the row ended, plane2 and plane3 from where it began. After an
// even row the chroma sources go back to the same chroma row, after an odd one they go on to the
// next, so two luma rows share each chroma row.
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

// Writes the staged bytes again one row step away and returns the end of the first copy, so the
// caller continues along the same row.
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

// Converts the same pixels twice: the sources are rewound from the saved cursor, the second pass
// writes one row step away, and the destinations then return to where the first pass left them.
// Both passes get the same n and x, so one remainder stands for both.
uint32_t convert_row_twice(RowCursor* c, uint32_t n, uint32_t x) {
    RowFunction base = c->setup->base_row_function;
    RowCursor saved = *c;
    base(c, n, x);
    uint8_t* dest_after = c->dest;
    uint8_t* plane2_after = c->plane2;
    uint8_t* plane3_after = c->plane3;
    c->dest = step_bytes(saved.dest, c->dest_row_step);
    // In the height-doubling modes plane_advance[0] spans two chroma rows, so half of it is one:
    // 640 / 2 = 320 for a pitch of 640.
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

void convert_runs_by_row(const RowCursor* row, const PixelRun* runs, uint32_t count, uint32_t x) {
    const RowFunction convert = row->setup->base_row_function;
    const intptr_t dbpp = row->setup->dest_bytes_per_pixel;
    RowCursor c = *row;
    for (uint32_t i = 0; i < count; ++i) {
        const PixelRun& g = runs[i];
        const intptr_t chroma = static_cast<intptr_t>((x + g.start) / 2 - x / 2);
        c.dest = step_bytes(row->dest, static_cast<intptr_t>(g.start) * dbpp);
        c.luma = step_bytes(row->luma, g.start);
        c.alpha = step_bytes(row->alpha, g.start);
        c.v = step_bytes(row->v, chroma);
        c.u = step_bytes(row->u, chroma);
        uint32_t n = g.length, column = x + g.start;
        while (n > 0) {
            const uint32_t left = convert(&c, n, column);
            if (left >= n) break;
            column += n - left;
            n = left;
        }
    }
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
        // Region row 4 with height 10 becomes cursor rows 2 to 6 at doubled pitch, reading plane
        // rows 4, 6, 8, 10 and 12; an odd height is rounded down.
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
    // Counted from the row's end: pitch 1920 with 600 three-byte pixels gives 120, and pitch -1920
    // gives -3720, one row back in memory.
    c->dest_row_advance = t - static_cast<intptr_t>(w) * dbpp;
    c->luma_row_advance = lp - static_cast<intptr_t>(w);
    c->alpha_row_advance = ap - static_cast<intptr_t>(w);

    intptr_t chroma_count;
    if (yv12) {
        chroma_count = (static_cast<intptr_t>(w) + 1) / 2;
        intptr_t rows = dest_rows;
        if (pitch >= 0) {
            // plane2 follows the luma rows and plane3 follows plane2: pitch 640 and 480 rows put
            // them at offsets 307200 and 384000.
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
        // Counts the samples the pixel order uses; columns 1 to 4 need three: one for 1, one for 2
        // and 3, one for 4. A wrong count would shift the chroma further with each pair of rows.
        chroma_count = ((x & 1) + w) / 2 + ((x + w) & 1);
        c->plane2 = c->plane3 = nullptr;
        c->plane_advance[0] = c->plane_advance[1] = 0;
    }
    c->v_advance[0] = -chroma_count;
    c->v_advance[1] = vp - chroma_count;
    c->u_advance[0] = -chroma_count;
    c->u_advance[1] = up - chroma_count;

    // These modes fill two destination rows per source row, so the row end must step over the
    // second one too.
    if (mode == SCALE_DOUBLE_HEIGHT || mode == SCALE_DOUBLE_BOTH) {
        c->dest_row_advance += t;
        c->plane_advance[0] += pitch / 2;
    }
    if (y & 1) swap_dither_row_phase();

    // A chunk must fit the staging buffer: a shift of 2 allows 128 four-byte pixels. Unstaged grey
    // rows are cut to 256 pixels so that their chroma reads stay inside the neutral row.
    if (s.staging)
        c->chunk_limit = static_cast<uint32_t>(STAGING_BYTES) >> s.staging_shift;
    else
        c->chunk_limit = grayscale ? 256u : 0xFFFFFFFFu;
    if (grayscale) {
        if (w < c->chunk_limit) c->chunk_limit = w;
        // 128 is zero colour difference in 8-bit chroma.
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
    // Only the address is kept, so the setup must outlive the cursor.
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

using Run = PixelRun;

// A map row holds this many runs before its rows fall back to walking the map each.
constexpr uint32_t MAP_ROW_RUNS = 160;

// Walks the map bytes of one row from q, merging neighbouring changed blocks into one run, and
// hands the runs to emit in order; stops early (false) when emit does.
template <typename Emit>
bool walk_map_row(const uint8_t* q, uint32_t w, uint32_t lead, Emit&& emit) {
    uint32_t n = w;  // pixels not yet walked
    auto run_from_here = [&](uint32_t length) {
        // Extends a run that has `length` pixels before the block at q while the blocks change.
        while (n > 0 && *q) {
            const uint32_t block = n < 16 ? n : 16;
            length += block;
            n -= block;
            ++q;
        }
        return emit(Run{w - n - length, length});
    };
    if (lead > 0) {
        n -= lead;
        if (*q++ != 0 && !run_from_here(lead)) return false;
    }
    while (n > 0) {
        if (*q) {
            if (!run_from_here(0)) return false;
        } else {
            // A stretch of unchanged blocks: find where it ends in the map, eight bytes at a time
            // while they are all zero.
            const uint32_t left = (n + 15) / 16;  // blocks still to walk in this row
            uint32_t blocks = 1;
            while (blocks + 8 <= left) {
                uint64_t eight;
                std::memcpy(&eight, q + blocks, 8);
                if (eight != 0) break;
                blocks += 8;
            }
            while (blocks < left && q[blocks] == 0) ++blocks;
            q += blocks;
            n = blocks == left ? 0 : n - 16 * blocks;
        }
    }
    return true;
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
    // In mode 6 cursor row r reads plane row 2r: the map row follows the plane row.
    const int row_shift = scale_mode_of(flags) == SCALE_INTERLACE_ROWS ? 3 : 4;
    uint32_t lead = (0u - x) & 15;
    if (lead > w) lead = w;
    const intptr_t dbpp = s.dest_bytes_per_pixel;
    // The chroma samples a row consumes: where every position stands at the row's end.
    const intptr_t row_chroma = -c.v_advance[0];

    // Every run starts at the region's first column or on a block edge, where the positions are
    // the row's start plus the pixels before it (and for the chroma, samples x / 2 - x' / 2; the
    // destination planes of YV12 move with the chroma). They are so set from the row's start
    // for each run: nothing the converter wrote into the cursor is read back.
    struct RowStart {
        uint8_t* dest;
        const uint8_t *luma, *alpha, *v, *u;
        uint8_t *plane2, *plane3;
    } row{};
    auto convert = [&](const Run& g) {
        const intptr_t chroma = static_cast<intptr_t>((x + g.start) / 2 - x / 2);
        c.dest = step_bytes(row.dest, static_cast<intptr_t>(g.start) * dbpp);
        c.luma = step_bytes(row.luma, g.start);
        c.alpha = step_bytes(row.alpha, g.start);
        c.v = step_bytes(row.v, chroma);
        c.u = step_bytes(row.u, chroma);
        c.plane2 = step_bytes(row.plane2, chroma * dbpp);
        c.plane3 = step_bytes(row.plane3, chroma * dbpp);
        convert_run(&c, g.length, x + g.start, b, grayscale);
        return true;
    };

    // The rows of one map row share its walk: it is done once, into a list of runs, when the map
    // row has few enough of them; otherwise every row walks the map itself.
    Run runs[MAP_ROW_RUNS];
    uint32_t count = 0;
    // A converter with a runs function takes the row's list in one call where it writes the
    // destination itself at the frame's own scale.
    const bool by_runs = s.runs_function && !s.staging && !grayscale &&
                         s.row_function == s.base_row_function && s.surface_type != SURFACE_YV12;
    bool walked = false, listed = false;
    uint32_t walked_row = 0;
    for (int32_t r = c.row; r < c.end_row; r = c.row) {
        begin_row(&c);
        row = RowStart{c.dest, c.luma, c.alpha, c.v, c.u, c.plane2, c.plane3};
        const uint32_t map_row = static_cast<uint32_t>(r) >> row_shift;
        // Every row starts at the first map byte of its own map row.
        const uint8_t* q = map + static_cast<size_t>(map_stride) * map_row + (x >> 4);
        if (!walked || map_row != walked_row) {
            count = 0;
            listed = walk_map_row(q, w, lead, [&](const Run& g) {
                if (count == MAP_ROW_RUNS) return false;
                runs[count++] = g;
                return true;
            });
            walked = true;
            walked_row = map_row;
        }
        if (listed && by_runs) {
            c.dest = row.dest, c.luma = row.luma, c.alpha = row.alpha, c.v = row.v, c.u = row.u;
            s.runs_function(&c, runs, count, x);
        } else if (listed) {
            for (uint32_t i = 0; i < count; ++i) convert(runs[i]);
        } else {
            walk_map_row(q, w, lead, convert);
        }
        // The row's end, as if every pixel had been converted or skipped.
        c.dest = step_bytes(row.dest, static_cast<intptr_t>(w) * dbpp);
        c.luma = step_bytes(row.luma, w);
        c.alpha = step_bytes(row.alpha, w);
        c.v = step_bytes(row.v, row_chroma);
        c.u = step_bytes(row.u, row_chroma);
        end_row(&c, r);
    }
}

// Uses the process-wide record, so select_converter must have filled it; with a null row function
// nothing is written.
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
