/*
 * Keeps the one process-wide set of conversion tables that the row converters read through
 * conversion_tables(). The setters store the channel layout and the bias or dither values, and
 * build_conversion_tables derives the lookup tables from the stored layout, so the layout has to
 * be set first. Between rows, swap_dither_row_phase exchanges the two rows of the 2x2 dither
 * pattern, which lets a converter read the first entry every time.
 */
#include "convert/yuv_to_rgb.h"

namespace kivo {
namespace {

constinit ConversionTables g_tables{};

// Lanes 0 and 2 get the even column's value and lanes 1 and 3 the odd one's: 1 and 2 give
// 0x0002000100020001.
uint64_t four_lanes(uint16_t even_column, uint16_t odd_column) {
    uint64_t pair = static_cast<uint64_t>(even_column) | static_cast<uint64_t>(odd_column) << 16;
    return pair | pair << 32;
}

int clamp_byte(int i) { return i < 0 ? 0 : i > 255 ? 255 : i; }

}  // namespace

ConversionTables& conversion_tables() { return g_tables; }

int set_channel_layout(int alpha_position, int red_position, int green_position, int blue_position,
                       int alpha_reduction, int red_reduction, int green_reduction, int blue_reduction) {
    ChannelLayout next{alpha_position,  red_position,  green_position,  blue_position,
                       alpha_reduction, red_reduction, green_reduction, blue_reduction};
    ChannelLayout& cur = g_tables.layout;
    // Compared before the assignment below, because cur refers to the stored layout itself.
    int changed = cur.alpha_position != next.alpha_position || cur.red_position != next.red_position ||
                  cur.green_position != next.green_position || cur.blue_position != next.blue_position ||
                  cur.alpha_reduction != next.alpha_reduction || cur.red_reduction != next.red_reduction ||
                  cur.green_reduction != next.green_reduction || cur.blue_reduction != next.blue_reduction;
    cur = next;
    g_tables.alpha_shift = alpha_position - alpha_reduction;
    // A mask for two 16-bit pixels at once. The inner AND removes bits that the shift carried from
    // the upper pixel into the lower: reduction 4 gives 0x000FF00F, then 0x000F000F, and position
    // 12 makes it 0xF000F000.
    g_tables.alpha_field = ((0x00FF00FFu >> alpha_reduction) & 0x00FF00FFu) << alpha_position;
    return changed;
}

int set_dithered_channel_layout(int alpha_position, int red_position, int green_position, int blue_position,
                                int alpha_reduction, int red_reduction, int green_reduction,
                                int blue_reduction) {
    // An unchanged layout returns 0 and leaves the dither words alone, in whatever row phase they
    // have.
    if (!set_channel_layout(alpha_position, red_position, green_position, blue_position, alpha_reduction,
                            red_reduction, green_reduction, blue_reduction))
        return 0;
    const int reductions[3] = {red_reduction, green_reduction, blue_reduction};
    const uint16_t biases[3] = {SIMD_RED_BIAS, SIMD_GREEN_BIAS, SIMD_BLUE_BIAS};
    for (int k = 0; k < 3; ++k) {
        int step = 1 << reductions[k];
        uint16_t b = biases[k];
        // The offsets are fractions of one output level, added before the low bits are dropped.
        // Reduction 7 makes a level 128, so the first row adds 0 and 64 and the second 32 and 96.
        g_tables.dither_words[k][0] = four_lanes(b, static_cast<uint16_t>(b + step / 2));
        g_tables.dither_words[k][1] =
            four_lanes(static_cast<uint16_t>(b + step / 4), static_cast<uint16_t>(b + 3 * step / 4));
    }
    return 1;
}

void set_plain_bias_words() {
    const uint16_t biases[3] = {SIMD_RED_BIAS, SIMD_GREEN_BIAS, SIMD_BLUE_BIAS};
    for (int k = 0; k < 3; ++k) {
        // Equal words for both columns and both rows switch dithering off without a separate
        // converter path, and a phase swap then changes nothing here.
        g_tables.dither_words[k][0] = four_lanes(biases[k], biases[k]);
        g_tables.dither_words[k][1] = g_tables.dither_words[k][0];
    }
}

void set_table_dither(int red_log2, int green_log2, int blue_log2) {
    const int logs[3] = {red_log2, green_log2, blue_log2};
    for (int k = 0; k < 3; ++k) {
        // Entries 0 and 1 are the even and odd columns of one row, 2 and 3 those of the other. A
        // log2 of 3 gives 0, 4, 2, 6; a log2 of 0 gives four zeros, so no dither.
        int step = 1 << logs[k];
        g_tables.table_dither[k][0] = 0;
        g_tables.table_dither[k][1] = step / 2;
        g_tables.table_dither[k][2] = step / 4;
        g_tables.table_dither[k][3] = 3 * step / 4;
    }
}

// Swapping twice restores the original order, so an odd number of calls leaves the other row
// first.
void swap_dither_row_phase() {
    for (int k = 0; k < 3; ++k) {
        uint64_t w = g_tables.dither_words[k][0];
        g_tables.dither_words[k][0] = g_tables.dither_words[k][1];
        g_tables.dither_words[k][1] = w;
        int32_t* d = g_tables.table_dither[k];
        int32_t d00 = d[0], d01 = d[1];
        d[0] = d[2];
        d[1] = d[3];
        d[2] = d00;
        d[3] = d01;
    }
}

void build_conversion_tables() {
    ConversionTables& t = g_tables;
    if (!t.base_tables_built) {
        // Stretches luma 16-235 to 0-255: 234 gives 254, while 236 would give 256 and overflow the
        // byte without the upper limit.
        for (int y = 0; y < 256; ++y)
            t.luma_table[y] = static_cast<uint8_t>(y < 16 ? 0 : y >= 235 ? 255 : ((y - 16) * 76392) >> 16);
        for (int c = 0; c < 256; ++c)
            t.chroma_table[c] = static_cast<int8_t>(((c - 128) * 26572) >> 16);  // flooring shift
        t.base_tables_built = true;
    }

    const ChannelLayout& l = t.layout;
    const int positions[3] = {l.red_position, l.green_position, l.blue_position};
    const int reductions[3] = {l.red_reduction, l.green_reduction, l.blue_reduction};
    int m = reductions[0];
    if (reductions[1] > m) m = reductions[1];
    if (reductions[2] > m) m = reductions[2];
    int shifts[3];
    // The left shift that puts a value already reduced by m into its field. For reductions 3, 2, 3
    // and positions 11, 5, 0, m is 3 and the shifts are 11, 6 and 0.
    for (int k = 0; k < 3; ++k) shifts[k] = positions[k] - reductions[k] + m;
    if (t.shifts_built && shifts[0] == t.built_shifts[0] && shifts[1] == t.built_shifts[1] &&
        shifts[2] == t.built_shifts[2])
        return;

    for (int k = 0; k < 3; ++k) t.built_shifts[k] = t.derived_shifts[k] = shifts[k];
    t.shifts_built = true;
    t.max_reduction = m;
    int step = 1 << m;
    t.dither_steps[0] = 0;
    t.dither_steps[1] = step / 2;
    t.dither_steps[2] = step / 4;
    t.dither_steps[3] = 3 * step / 4;

    // With no position above its reduction, a shifted byte cannot exceed 255. Such layouts fill
    // the palette tables with values already in place; others fill only the shared clamp table.
    bool fits_one_byte =
        positions[0] <= reductions[0] && positions[1] <= reductions[1] && positions[2] <= reductions[2];
    for (int i = TABLE_INDEX_MIN; i <= TABLE_INDEX_MAX; ++i) {
        // Indexes outside 0-255 take the end values, so a lookup also clamps.
        int clamped = clamp_byte(i);
        if (fits_one_byte) {
            for (int k = 0; k < 3; ++k)
                t.palette_tables[k][i - TABLE_INDEX_MIN] =
                    static_cast<uint8_t>((clamped >> reductions[k]) << positions[k]);
        } else {
            t.clamp_table[i - TABLE_INDEX_MIN] = static_cast<uint32_t>(clamped >> m);
        }
    }
}

}  // namespace kivo
