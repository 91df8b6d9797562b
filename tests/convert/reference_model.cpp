/*
 * Builds repeatable random planes and guarded buffers, and works out pixel by pixel what a copy
 * should leave in the destination. expected_copy walks the region's rows, picks the destination
 * rows for the scaling mode, fetches the samples and hands them to pixel_bytes, which stores
 * packed luma and chroma as they are and sends the other types to rgb_value. There the two paths
 * part: simd_c12 works in 12 bits, while luma_t and chroma_t work in 8, and both take their dither
 * from fraction. Planar output skips pixel_bytes and is written by expected_copy itself. No call
 * leaves state behind for the next.
 */
#include "reference_model.h"

#include <algorithm>

namespace kivo::test {
namespace {

uint32_t round_up(uint32_t v, uint32_t m) { return (v + m - 1) / m * m; }

// pos is the shift of a channel's lowest bit, and red is how many low bits an 8-bit channel loses.
// In the entry {0, 11, 5, 0}, {0, 3, 2, 3}, red keeps 8 - 3 = 5 bits starting at bit 11.
struct Layout {
    int pos[4];  // A, R, G, B
    int red[4];  // table-path reductions A, R, G, B
};
// The channel layouts as published, per surface type 0-12.
const Layout LAYOUT[13] = {
    {{0, 0, 3, 6}, {0, 5, 5, 6}},   {{24, 16, 8, 0}, {0, 0, 0, 0}}, {{24, 0, 8, 16}, {0, 0, 0, 0}},
    {{24, 16, 8, 0}, {0, 0, 0, 0}}, {{24, 0, 8, 16}, {0, 0, 0, 0}}, {{24, 16, 8, 0}, {0, 0, 0, 0}},
    {{24, 0, 8, 16}, {0, 0, 0, 0}}, {{12, 8, 4, 0}, {4, 4, 4, 4}},  {{15, 10, 5, 0}, {7, 3, 3, 3}},
    {{15, 10, 5, 0}, {7, 3, 3, 3}}, {{0, 11, 5, 0}, {0, 3, 2, 3}},  {{0, 10, 5, 0}, {0, 2, 3, 3}},
    {{0, 10, 4, 0}, {0, 2, 2, 4}},
};

int clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

int luma_t(int y) { return y < 16 ? 0 : y >= 235 ? 255 : ((y - 16) * 76392) >> 16; }
// The shift rounds down, not towards zero, so the steps around the neutral 128 are uneven: 129
// gives 0 but 127 gives -1. The ends are 51 for 255 and -52 for 0.
int chroma_t(int c) { return ((c - 128) * 26572) >> 16; }

// The four dither fractions of one output step, by (row phase, column phase).
int fraction(int step, int row_phase, int col_phase) {
    // A step of 8 gives 0, 4 in an even row and 2, 6 in an odd one; a step of 1 gives 0
    // everywhere.
    const int f[4] = {0, step / 2, step / 4, 3 * step / 4};
    return f[row_phase * 2 + col_phase];
}

// 12-bit colours of the SIMD arithmetic; `reduction` < 0 means no dither (plain bias).
void simd_c12(int y_in, int cb, int cr, const int reductions[3], int row_phase, int col_phase, int out[3]) {
    // For y 235 and neutral chroma 128 these are 4378, 832 and 1665. Red is then 4378 + 3330 +
    // 25040 = 32748, less 28672 = 4076, which is 254 after the callers' shift by 4.
    int y = (y_in * 64 * 0x4A89) >> 16;
    int u = (cb * 16 * 0x6810) >> 16;
    int v = (cr * 32 * 0x6810) >> 16;
    const int sums[3] = {y + 2 * v, y - (u + v), y + 4 * u + u};
    const int bias[3] = {0x61D0, 0x78A7, 0x5E8D};
    for (int k = 0; k < 3; ++k) {
        int w = bias[k] + (reductions[k] >= 0 ? fraction(1 << reductions[k], row_phase, col_phase) : 0);
        // The cap stands for 16-bit saturation and must come before the subtraction: 32767 - 28672
        // = 4095, the largest 12-bit value.
        int s = std::min(sums[k] + w, 32767);
        out[k] = std::max(s - 0x7000, 0);
    }
}

bool is_16bit(uint32_t t) { return t >= 7 && t <= 12; }

// Stored value of one RGB or palette pixel.
uint32_t rgb_value(uint32_t type, Path path, int y, int cb, int cr, int a, bool with_alpha, int row_phase,
                   int col_phase) {
    const Layout& l = LAYOUT[type];
    uint32_t value = 0;
    if (path == Path::Simd) {
        int c12[3];
        if (type == 0 || is_16bit(type)) {
            // Four more bits go because these colours have 12 bits, not 8: a channel reduced by 3
            // shifts by 7, keeps 5 bits, and dithers in steps of 128.
            int simd_red[3] = {l.red[1] + 4, l.red[2] + 4, l.red[3] + 4};
            simd_c12(y, cb, cr, simd_red, row_phase, col_phase, c12);
            for (int k = 0; k < 3; ++k) value |= static_cast<uint32_t>(c12[k] >> simd_red[k]) << l.pos[k + 1];
        } else {
            int none[3] = {-1, -1, -1};
            simd_c12(y, cb, cr, none, row_phase, col_phase, c12);
            value = static_cast<uint32_t>(c12[0] >> 4) << l.pos[1] | static_cast<uint32_t>(c12[1] >> 4) << 8 |
                    static_cast<uint32_t>(c12[2] >> 4) << l.pos[3];
        }
    } else {
        // The 16-bit table rows use one shift for all three channels, the largest reduction. With
        // reductions 3, 2, 3 green also loses 3 bits and lands at bit 5 - 2 + 3 = 6, so its lowest
        // stored bit stays 0. The dither goes into luma before clamping and moves the three
        // channels together.
        int m = std::max({l.red[1], l.red[2], l.red[3]});
        int yy = luma_t(y), u = chroma_t(cb), v = chroma_t(cr);
        if (is_16bit(type)) yy += fraction(1 << m, row_phase, col_phase);
        int sums[3] = {yy + 4 * v - 2, yy - u - 2 * v + 1, yy + 5 * u - 1};
        for (int k = 0; k < 3; ++k) {
            // The palette index dithers and shifts each channel by its own reduction: 3 bits of
            // red, 3 of green and 2 of blue.
            if (type == 0) {
                int r = l.red[k + 1];
                value |=
                    static_cast<uint32_t>(clamp255(sums[k] + fraction(1 << r, row_phase, col_phase)) >> r)
                    << l.pos[k + 1];
            } else {
                value |= static_cast<uint32_t>(clamp255(sums[k]) >> m) << (l.pos[k + 1] - l.red[k + 1] + m);
            }
        }
    }
    // The layouts of other types may name an alpha position too, but those bits stay 0, as they do
    // without an alpha plane.
    bool alpha_type = type == 5 || type == 6 || type == 7 || type == 8;
    if (alpha_type && with_alpha) value |= static_cast<uint32_t>(a >> l.red[0]) << l.pos[0];
    return value;
}

// The bytes one pixel gives at its own place (before width doubling).
void pixel_bytes(uint32_t type, Path path, int y, int cb, int cr, int a, bool with_alpha, int row_phase,
                 uint32_t col, uint8_t* out) {
    if (type == 13 || type == 14) {
        uint8_t chroma = static_cast<uint8_t>((col & 1) ? cr : cb);
        out[type == 13 ? 0 : 1] = static_cast<uint8_t>(y);
        out[type == 13 ? 1 : 0] = chroma;
        return;
    }
    uint32_t v = rgb_value(type, path, y, cb, cr, a, with_alpha, row_phase, static_cast<int>(col & 1));
    int bytes = dest_bytes_per_pixel(type);
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// Sizes round up to whole 8 x 8 blocks: 5 x 3 gives 8 x 8 luma and 8 x 8 chroma with a pitch of
// 16. Alpha is filled last so that one seed gives the same other planes with or without it. The
// pointers in set are taken after the fills, since resizing would move the storage.
TestFrame::TestFrame(uint32_t w, uint32_t h, bool with_alpha, uint32_t seed) : width(w), height(h) {
    luma_width = round_up(w, 8);
    luma_height = round_up(h, 8);
    chroma_width = round_up((w + 1) / 2, 8);
    chroma_height = round_up((h + 1) / 2, 8);
    chroma_pitch = round_up(chroma_width, 16);
    std::mt19937 rng(seed);
    auto fill = [&](std::vector<uint8_t>& v, size_t n) {
        v.resize(n);
        for (auto& b : v) b = static_cast<uint8_t>(rng());
    };
    fill(luma, size_t{luma_width} * luma_height);
    fill(chroma1, size_t{chroma_pitch} * chroma_height);
    fill(chroma2, size_t{chroma_pitch} * chroma_height);
    if (with_alpha) fill(alpha, size_t{luma_width} * luma_height);
    set.luma = {1, luma.data(), luma_width};
    set.first_chroma = {1, chroma1.data(), chroma_pitch};
    set.second_chroma = {1, chroma2.data(), chroma_pitch};
    set.alpha = {with_alpha ? 1u : 0u, with_alpha ? alpha.data() : nullptr, luma_width};
}

void TestFrame::fill_uniform(uint8_t y, uint8_t cb, uint8_t cr, uint8_t a) {
    std::fill(luma.begin(), luma.end(), y);
    std::fill(chroma1.begin(), chroma1.end(), cr);
    std::fill(chroma2.begin(), chroma2.end(), cb);
    std::fill(alpha.begin(), alpha.end(), a);
}

GuardedBuffer::GuardedBuffer(size_t size, uint8_t fill) : bytes(size + 2 * GUARD, GUARD_BYTE) {
    for (size_t i = 0; i < size; ++i) bytes[GUARD + i] = fill;
}

bool GuardedBuffer::guards_intact() const {
    for (size_t i = 0; i < GUARD; ++i)
        if (bytes[i] != GUARD_BYTE || bytes[bytes.size() - 1 - i] != GUARD_BYTE) return false;
    return true;
}

int dest_bytes_per_pixel(uint32_t flags) {
    uint32_t t = flags & 15;
    if (t == 0 || t == 15) return 1;
    if (t <= 2) return 3;
    if (t <= 6) return 4;
    return 2;
}

static uint32_t mode_of(uint32_t flags) {
    uint32_t m = (flags >> 28) & 7;
    return m == 7 ? 0 : m;
}
static bool doubles_width(uint32_t m) { return m == 3 || m == 4 || m == 5; }

int32_t dest_rows_for(uint32_t flags, uint32_t h) {
    uint32_t m = mode_of(flags);
    if (m == 1 || m == 2 || m == 4 || m == 5) return static_cast<int32_t>(2 * h);
    if (m == 6) return static_cast<int32_t>(2 * (h / 2));
    return static_cast<int32_t>(h);
}

// The planar type adds two chroma planes at half the pitch, with rows rounded up: pitch 54 and 32
// rows give 1728 + 2 * 27 * 16 = 2592.
size_t dest_bytes_for(uint32_t flags, int32_t pitch, int32_t dest_rows) {
    size_t p = static_cast<size_t>(pitch < 0 ? -pitch : pitch);
    size_t luma = p * static_cast<size_t>(dest_rows);
    if ((flags & 15) == 15) luma += 2 * (p / 2) * static_cast<size_t>((dest_rows + 1) / 2);
    return luma;
}

// out arrives by value holding the earlier contents, so pixels that are not written keep them.
// include is given plane coordinates, not positions within the region.
std::vector<uint8_t> expected_copy(const TestFrame& f, const CopyCase& c, Path path, std::vector<uint8_t> out,
                                   const std::function<bool(uint32_t, uint32_t)>& include) {
    const uint32_t type = c.flags & 15;
    const uint32_t m = mode_of(c.flags);
    const bool gray = c.flags & 0x20000;
    const bool swap = c.flags & 0x10000;
    const bool with_alpha = !f.alpha.empty();
    const bool alpha_as_luma = with_alpha && (c.flags & 0x800);
    const int bpp = dest_bytes_per_pixel(type);
    const bool dbl = doubles_width(m);
    // Mode 6 counts in row pairs. With y 4 and h 8, r runs from 2 to 5 and reads luma rows 4, 6, 8
    // and 10, with chroma rows 2, 2, 4 and 4.
    const int32_t y0 = m == 6 ? static_cast<int32_t>(c.y) / 2 : static_cast<int32_t>(c.y);
    const int32_t h0 = m == 6 ? static_cast<int32_t>(c.h) / 2 : static_cast<int32_t>(c.h);
    const intptr_t p = c.pitch;
    const intptr_t mag = p < 0 ? -p : p;
    const intptr_t first_row = p < 0 ? (c.dest_rows - 1) * mag : 0;
    auto row_offset = [&](intptr_t k) { return first_row + k * p; };
    auto accept = [&](uint32_t pr, uint32_t col) { return !include || include(pr, col); };

    auto y_of = [&](uint32_t pr, uint32_t col) { return alpha_as_luma ? f.a_at(pr, col) : f.y_at(pr, col); };
    auto a_of = [&](uint32_t pr, uint32_t col) { return alpha_as_luma ? f.y_at(pr, col) : f.a_at(pr, col); };
    auto cb_of = [&](uint32_t cr_row, uint32_t ccol) -> int {
        if (gray) return 128;
        return swap ? f.cr_at(cr_row, ccol) : f.cb_at(cr_row, ccol);
    };
    auto cr_of = [&](uint32_t cr_row, uint32_t ccol) -> int {
        if (gray) return 128;
        return swap ? f.cb_at(cr_row, ccol) : f.cr_at(cr_row, ccol);
    };

    intptr_t even_rows_before = 0;
    for (int32_t r = y0; r < y0 + h0; ++r) {
        const int32_t i = r - y0;
        const uint32_t pr = m == 6 ? 2 * static_cast<uint32_t>(r) : static_cast<uint32_t>(r);
        const uint32_t crow = m == 6 ? 2 * (static_cast<uint32_t>(r) / 2) : static_cast<uint32_t>(r) / 2;
        std::vector<intptr_t> dest_rows;
        // Modes 1 and 4 write the row twice; 2, 5 and 6 leave the odd destination rows as they
        // were. Dither follows the source row r, so both copies of a row are equal.
        if (m == 1 || m == 4)
            dest_rows = {2 * i, 2 * i + 1};
        else if (m == 2 || m == 5 || m == 6)
            dest_rows = {2 * i};
        else
            dest_rows = {i};

        for (intptr_t k : dest_rows) {
            uint8_t* row = out.data() + row_offset(k);
            for (uint32_t j = 0; j < c.w; ++j) {
                uint32_t col = c.x + j;
                if (!accept(pr, col)) continue;
                uint8_t* d = row + static_cast<intptr_t>(j) * bpp * (dbl ? 2 : 1);
                int y = y_of(pr, col);
                if (type == 15) {
                    d[0] = static_cast<uint8_t>(y);
                    if (dbl) d[1] = d[0];
                    continue;
                }
                int cb = cb_of(crow, col / 2), cr = cr_of(crow, col / 2);
                int a = with_alpha ? a_of(pr, col) : 0;
                uint8_t px[4];
                pixel_bytes(type, path, y, cb, cr, a, with_alpha, r & 1, col, px);
                if (dbl && (type == 13 || type == 14)) {
                    // Doubling a pair repeats each luma sample with the pair's two chroma samples.
                    uint32_t partner = (col & 1) ? col - 1 : col + 1;
                    bool paired = partner >= c.x && partner < c.x + c.w;
                    uint8_t chroma_u = static_cast<uint8_t>(cb), chroma_v = static_cast<uint8_t>(cr);
                    uint8_t yy = static_cast<uint8_t>(y);
                    // A pixel whose partner lies outside the region has one chroma sample, which
                    // is used twice. With x = 5, column 5 is odd and column 4 is outside, so Cr
                    // fills both places.
                    uint8_t c0 = paired ? chroma_u : px[type == 13 ? 1 : 0];
                    uint8_t c1 = paired ? chroma_v : c0;
                    if (type == 13) {
                        d[0] = yy, d[1] = c0, d[2] = yy, d[3] = c1;
                    } else {
                        d[0] = c0, d[1] = yy, d[2] = c1, d[3] = yy;
                    }
                    continue;
                }
                for (int b = 0; b < bpp; ++b) d[b] = px[b];
                if (dbl)
                    for (int b = 0; b < bpp; ++b) d[bpp + b] = px[b];
            }
        }

        if (type == 15 && (r & 1) == 0) {
            // Chroma rows go down one step per even source row; two rows a step in the
            // doubling-height modes.
            intptr_t rows = c.dest_rows;
            intptr_t half = mag / 2;
            uint8_t* buffer = out.data();
            // Cr comes first, straight after the luma. With pitch 54 and 32 rows it starts at byte
            // 1728, and Cb at 1728 + 27 * 16 = 2160.
            uint8_t* v_plane = buffer + mag * rows;
            uint8_t* u_plane = v_plane + half * (rows / 2);
            intptr_t step = (m == 0 || m == 3) ? 1 : 2;
            std::vector<intptr_t> krows = {even_rows_before * step};
            if (m == 1 || m == 4) krows.push_back(even_rows_before * step + 1);
            // A negative pitch turns each chroma plane over within itself, counting back from this
            // row. It stays at 0 when there are fewer than two rows, so offsets do not start below
            // the plane.
            intptr_t last_row = rows / 2 > 0 ? rows / 2 - 1 : 0;
            uint32_t count = (c.w + 1) / 2;
            for (intptr_t k : krows) {
                intptr_t off = p < 0 ? (last_row - k) * half : k * half;
                for (uint32_t j = 0; j < count; ++j) {
                    if (!accept(pr, c.x + 2 * j)) continue;
                    uint32_t ccol = c.x / 2 + j;
                    int cr = cr_of(crow, ccol), cb = cb_of(crow, ccol);
                    intptr_t at = off + static_cast<intptr_t>(j) * (dbl ? 2 : 1);
                    v_plane[at] = static_cast<uint8_t>(cr);
                    u_plane[at] = static_cast<uint8_t>(cb);
                    if (dbl) {
                        v_plane[at + 1] = static_cast<uint8_t>(cr);
                        u_plane[at + 1] = static_cast<uint8_t>(cb);
                    }
                }
            }
        }
        if ((r & 1) == 0) ++even_rows_before;
    }
    return out;
}

Rgb8 model_simd_rgb(uint8_t y, uint8_t cb, uint8_t cr) {
    int none[3] = {-1, -1, -1}, c12[3];
    simd_c12(y, cb, cr, none, 0, 0, c12);
    return Rgb8{c12[0] >> 4, c12[1] >> 4, c12[2] >> 4};
}

// The small offsets show on greys: y 235 with neutral chroma gives 253, 255, 254 here, and 254,
// 255, 254 from the SIMD model.
Rgb8 model_table_rgb(uint8_t y, uint8_t cb, uint8_t cr) {
    int yy = luma_t(y), u = chroma_t(cb), v = chroma_t(cr);
    return Rgb8{clamp255(yy + 4 * v - 2), clamp255(yy - u - 2 * v + 1), clamp255(yy + 5 * u - 1)};
}

}  // namespace kivo::test
