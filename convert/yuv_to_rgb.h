#pragma once
// How one decoded pixel (Y, Cb, Cr and optionally alpha) becomes the channel values of a surface
// pixel: the channel layout, the SIMD bias and dither words and the lookup tables of the table
// path. All of it is process-wide and rewritten by the converter selectors for every copy.
#include <cstdint>

namespace kivo {

// Where each channel lands in the stored pixel value and how many low bits it loses first.
struct ChannelLayout {
    int alpha_position;
    int red_position;
    int green_position;
    int blue_position;
    int alpha_reduction;
    int red_reduction;
    int green_reduction;
    int blue_reduction;
};

// 16-bit fixed-point constants of the SIMD arithmetic.
constexpr uint16_t SIMD_LUMA_MULTIPLIER = 0x4A89;
constexpr uint16_t SIMD_CHROMA_MULTIPLIER = 0x6810;
constexpr uint16_t SIMD_BIAS_SUBTRAHEND = 0x7000;
constexpr uint16_t SIMD_RED_BIAS = 0x61D0;
constexpr uint16_t SIMD_GREEN_BIAS = 0x78A7;
constexpr uint16_t SIMD_BLUE_BIAS = 0x5E8D;

enum ColourChannel { CHANNEL_RED = 0, CHANNEL_GREEN = 1, CHANNEL_BLUE = 2 };

// The table-path tables cover sums from -256 to 511; sums beyond are clamped to the ends.
constexpr int TABLE_INDEX_MIN = -256;
constexpr int TABLE_INDEX_MAX = 511;
constexpr int TABLE_INDEX_COUNT = TABLE_INDEX_MAX - TABLE_INDEX_MIN + 1;

struct ConversionTables {
    ChannelLayout layout;
    // Derived for the 16-bit alpha converters.
    int alpha_shift;
    uint32_t alpha_field;  // the alpha bits of two adjacent 16-bit pixels

    // SIMD bias and dither words, per colour: the current row's word first. Each word holds
    // four 16-bit lanes (even column, odd column, even column, odd column).
    uint64_t dither_words[3][2];
    // The table path's dither values in the same layout: d00, d01 (current row), d10, d11.
    int32_t table_dither[3][4];

    bool base_tables_built;
    uint8_t luma_table[256];
    int8_t chroma_table[256];

    bool shifts_built;
    int built_shifts[3];
    int derived_shifts[3];  // position - reduction + max reduction, per colour
    int max_reduction;      // m
    int dither_steps[4];    // 0, L/2, L/4, 3L/4 with L = 1 << m
    uint32_t clamp_table[TABLE_INDEX_COUNT];
    uint8_t palette_tables[3][TABLE_INDEX_COUNT];
};

// The one process-wide record (no constructor runs: it starts zeroed).
ConversionTables& conversion_tables();

// Stores the layout; 1 when any of the eight values differs from the stored ones, else 0.
int set_channel_layout(int alpha_position, int red_position, int green_position, int blue_position,
                       int alpha_reduction, int red_reduction, int green_reduction, int blue_reduction);
// As set_channel_layout, and on a change recomputes the SIMD dither words from the reductions.
int set_dithered_channel_layout(int alpha_position, int red_position, int green_position, int blue_position,
                                int alpha_reduction, int red_reduction, int green_reduction,
                                int blue_reduction);
// Every lane of every colour gets its plain bias (24- and 32-bit SIMD surfaces: no dither).
void set_plain_bias_words();
// Table-path dither: each colour gets 0, L/2, L/4, 3L/4 with L = 1 << steps_log2[colour].
void set_table_dither(int red_log2, int green_log2, int blue_log2);
// Moves every colour's words to the other row phase.
void swap_dither_row_phase();

// Builds the luma and chroma tables once, then the clamp or palette tables when the derived
// shifts changed since the last build.
void build_conversion_tables();

inline int clamp_table_index(int i) {
    return (i < TABLE_INDEX_MIN   ? TABLE_INDEX_MIN
            : i > TABLE_INDEX_MAX ? TABLE_INDEX_MAX
                                  : i) -
           TABLE_INDEX_MIN;
}

// The SIMD arithmetic for one pixel, in scalar form: the 12-bit value of each colour after the
// bias (or dither) word and the clamp. Used for the pixels the vector loop does not cover.
struct Colour12 {
    uint16_t red;
    uint16_t green;
    uint16_t blue;
};

inline int16_t simd_multiply_high(int16_t a, uint16_t b) {
    return static_cast<int16_t>((static_cast<int32_t>(a) * static_cast<int16_t>(b)) >> 16);
}
inline int16_t simd_add_wrap(int a, int b) { return static_cast<int16_t>(static_cast<uint16_t>(a + b)); }
inline uint16_t simd_bias_and_clamp(int16_t sum, uint16_t word) {
    int s = sum + static_cast<int16_t>(word);
    if (s > 32767) s = 32767;
    if (s < -32768) s = -32768;
    int c = static_cast<int>(static_cast<uint16_t>(s)) - SIMD_BIAS_SUBTRAHEND;
    return static_cast<uint16_t>(c < 0 ? 0 : c);
}
inline uint16_t dither_lane(uint64_t word, uint32_t column) {
    return static_cast<uint16_t>(word >> (16 * (column & 1)));
}

inline Colour12 simd_pixel(uint8_t y_in, uint8_t cb, uint8_t cr, uint32_t column) {
    const ConversionTables& t = conversion_tables();
    int16_t y = simd_multiply_high(static_cast<int16_t>(y_in * 64), SIMD_LUMA_MULTIPLIER);
    int16_t u = simd_multiply_high(static_cast<int16_t>(cb * 16), SIMD_CHROMA_MULTIPLIER);
    int16_t v = simd_multiply_high(static_cast<int16_t>(cr * 32), SIMD_CHROMA_MULTIPLIER);
    int16_t red = simd_add_wrap(y, simd_add_wrap(v, v));
    int16_t green = simd_add_wrap(y, -simd_add_wrap(u, v));
    int16_t blue = simd_add_wrap(y, simd_add_wrap(u * 4, u));
    return Colour12{simd_bias_and_clamp(red, dither_lane(t.dither_words[CHANNEL_RED][0], column)),
                    simd_bias_and_clamp(green, dither_lane(t.dither_words[CHANNEL_GREEN][0], column)),
                    simd_bias_and_clamp(blue, dither_lane(t.dither_words[CHANNEL_BLUE][0], column))};
}

}  // namespace kivo
