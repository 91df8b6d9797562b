/*
 * Chooses how a copy converts its pixels and records the choice in a ConverterSetup.
 * choose_converter walks converter_selectors in order; each selector checks the surface type, and
 * the first match sets up the channel layout where it needs one, fills the setup and returns 1.
 * All but the YV12 selector do this through install, which finishes with apply_scaling_mode to
 * adapt row function, packer and staging to the scale mode. Layout, dither and tables live outside
 * the setup, in conversion state that a later selection overwrites.
 */
#include "convert/converter_select.h"

#include "convert/converter_setup.h"
#include "convert/surface_types.h"
#include "convert/yuv_to_rgb.h"
#include "base/cpu.h"

namespace kivo {
namespace {

// Constant-initialised, so it exists before any dynamic initialiser runs; row_function stays null
// until a selection succeeds.
constinit ConverterSetup g_setup{};

uint32_t surface_of(uint32_t flags) { return flags & COPY_SURFACE_MASK; }

// The SIMD colour values have 12 bits rather than 8: 16-bit and palette reductions grow by 4.
int set_layout_for(uint32_t type, bool simd, bool dithered) {
    const SurfaceDescriptor& d = surface_descriptor(type);
    const SurfaceLayout& r = d.layout;
    // A channel that drops 3 bits of an 8-bit value must drop 7 of a 12-bit one to end at the same
    // 5 bits. 32-bit and 24-bit types get no extra, and the first reduction is never grown.
    int extra = (simd && (d.family == SurfaceFamily::Palette || d.family == SurfaceFamily::Rgb16)) ? 4 : 0;
    auto set = dithered ? set_dithered_channel_layout : set_channel_layout;
    return set(r.positions[0], r.positions[1], r.positions[2], r.positions[3], r.reductions[0],
               r.reductions[1] + extra, r.reductions[2] + extra, r.reductions[3] + extra);
}

// Fills the whole record except row_function and dest_bytes_per_pixel, which apply_scaling_mode
// derives. A null packer goes with staging 0, where rows are written straight to the destination.
void install(ConverterSetup* setup, int bytes_per_pixel, int staging, int staging_shift, RowFunction base,
             Packer packer, Packer doubling, uint32_t flags, RunsFunction runs = nullptr) {
    ConverterSetup& s = *setup;
    s.runs_function = runs;
    s.bytes_per_pixel = bytes_per_pixel;
    s.staging = staging;
    s.staging_shift = staging_shift;
    s.base_row_function = base;
    s.packer = packer;
    s.doubling_packer = doubling;
    s.saved_packer = nullptr;
    s.surface_type = surface_of(flags);
    // Must stay last: it reads the pixel size, staging, base row function and packers stored
    // above, and may replace packer, staging and saved_packer.
    apply_scaling_mode(setup, scale_mode_of(flags));
}

// The table path's 16-bit dither: one value for all colours, in steps of the coarsest channel.
void set_table_dither_for_layout() {
    const ChannelLayout& l = conversion_tables().layout;
    int m = l.red_reduction;
    if (l.green_reduction > m) m = l.green_reduction;
    if (l.blue_reduction > m) m = l.blue_reduction;
    set_table_dither(m, m, m);
}

bool is_rgb24_32(uint32_t t) { return surface_descriptor(t).family == SurfaceFamily::Rgb24_32; }
bool is_rgb16(uint32_t t) { return surface_descriptor(t).family == SurfaceFamily::Rgb16; }
bool is_alpha32(uint32_t t) { return is_rgb24_32(t) && surface_descriptor(t).writes_alpha; }
bool is_alpha16(uint32_t t) { return is_rgb16(t) && surface_descriptor(t).writes_alpha; }
bool is_yuv422(uint32_t t) { return surface_descriptor(t).family == SurfaceFamily::Yuv422; }

}  // namespace

ConverterSetup& converter_setup() { return g_setup; }

// Builds a fresh record for the current feature word on each call and leaves the process-wide
// setup alone.
bool converter_has_simd() {
    ConvertFunctions f;
    convert_functions_init(&f, cpu_flags());
    return f.packed_integer != 0;
}

// Takes alpha surfaces only when the copy has alpha. It must be tried before select_simd_rgb24_32,
// which accepts the same surfaces and would drop the alpha. Like the other selectors, it tests
// everything before its first write, so a refusal changes nothing.
int select_simd_rgba32(ConverterSetup* setup, const ConvertFunctions& k, uint32_t flags, int has_alpha) {
    uint32_t t = surface_of(flags);
    if (!k.packed_integer || !has_alpha || !is_alpha32(t)) return 0;
    set_layout_for(t, true, false);
    set_plain_bias_words();
    install(setup, 4, 0, 2, k.fixed_rows[FIXED_ROW_RGB32_ALPHA], nullptr, k.packers[PACKER_DOUBLE32], flags,
            k.fixed_runs[RUNS_RGB32_ALPHA]);
    return 1;
}

int select_simd_rgb24_32(ConverterSetup* setup, const ConvertFunctions& k, uint32_t flags, int) {
    uint32_t t = surface_of(flags);
    if (!k.packed_integer || !is_rgb24_32(t)) return 0;
    set_layout_for(t, true, false);
    set_plain_bias_words();
    // Relies on the numbering of the surface constants: within this family, values up to
    // SURFACE_RGB24 are the three-byte types. Their rows are staged as four-byte pixels (shift 2)
    // and the packer drops the fourth byte. No runs function is given, since those write the
    // destination themselves and cannot go through staging.
    if (t <= SURFACE_RGB24)
        install(setup, 3, 1, 2, k.fixed_rows[FIXED_ROW_RGB32], k.packers[PACKER_RGB24],
                k.packers[PACKER_RGB24_DOUBLED], flags);
    else
        install(setup, 4, 0, 2, k.fixed_rows[FIXED_ROW_RGB32], nullptr, k.packers[PACKER_DOUBLE32], flags,
                k.fixed_runs[RUNS_RGB32]);
    return 1;
}

int select_simd_rgb16_alpha(ConverterSetup* setup, const ConvertFunctions& k, uint32_t flags, int has_alpha) {
    uint32_t t = surface_of(flags);
    if (!k.packed_integer || !has_alpha || !is_alpha16(t)) return 0;
    set_layout_for(t, true, true);
    install(setup, 2, 0, 1, k.fixed_rows[FIXED_ROW_RGB16_ALPHA], nullptr, k.packers[PACKER_DOUBLE16], flags);
    return 1;
}

// Also takes the 16-bit alpha surfaces when the copy has no alpha, as select_simd_rgb16_alpha has
// declined them by then.
int select_simd_rgb16(ConverterSetup* setup, const ConvertFunctions& k, uint32_t flags, int) {
    uint32_t t = surface_of(flags);
    if (!k.packed_integer || !is_rgb16(t)) return 0;
    set_layout_for(t, true, true);
    install(setup, 2, 0, 1, k.fixed_rows[FIXED_ROW_RGB16], nullptr, k.packers[PACKER_DOUBLE16], flags);
    return 1;
}

// Sets no channel layout, because packed 4:2:2 output only rearranges bytes.
int select_simd_yuv422(ConverterSetup* setup, const ConvertFunctions& k, uint32_t flags, int) {
    uint32_t t = surface_of(flags);
    if (!k.packed_integer || !is_yuv422(t)) return 0;
    if (t == SURFACE_YUY2)
        install(setup, 2, 0, 1, k.fixed_rows[FIXED_ROW_YUY2], nullptr, k.packers[PACKER_DOUBLE_YUY2], flags);
    else
        install(setup, 2, 0, 1, k.fixed_rows[FIXED_ROW_UYVY], nullptr, k.packers[PACKER_DOUBLE_UYVY], flags);
    return 1;
}

int select_simd_pal8(ConverterSetup* setup, const ConvertFunctions& k, uint32_t flags, int) {
    uint32_t t = surface_of(flags);
    if (!k.packed_integer || t != SURFACE_PAL8) return 0;
    set_layout_for(t, true, true);
    install(setup, 1, 0, 0, k.fixed_rows[FIXED_ROW_PAL8], nullptr, k.packers[PACKER_DOUBLE8], flags);
    return 1;
}

// The table selectors ignore the function record and install the plain functions by name, so they
// work with any feature word.
int select_table_rgba32(ConverterSetup* setup, const ConvertFunctions&, uint32_t flags, int has_alpha) {
    uint32_t t = surface_of(flags);
    if (!has_alpha || !is_alpha32(t)) return 0;
    set_layout_for(t, false, false);
    set_plain_bias_words();
    // Clears the dither that an earlier 16-bit or palette selection may have left.
    set_table_dither(0, 0, 0);
    install(setup, 4, 0, 2, row_table_rgb32_alpha, nullptr, pack_double32, flags);
    // Layout, bias words and dither are all in place before the tables are built; keep that order
    // when changing a table selector.
    build_conversion_tables();
    return 1;
}

int select_table_rgb24_32(ConverterSetup* setup, const ConvertFunctions&, uint32_t flags, int) {
    uint32_t t = surface_of(flags);
    if (!is_rgb24_32(t)) return 0;
    set_layout_for(t, false, false);
    set_plain_bias_words();
    set_table_dither(0, 0, 0);
    if (t <= SURFACE_RGB24)
        install(setup, 3, 1, 2, row_table_rgb32, pack_rgb24, pack_rgb24_doubled, flags);
    else
        install(setup, 4, 0, 2, row_table_rgb32, nullptr, pack_double32, flags);
    build_conversion_tables();
    return 1;
}

int select_table_rgb16_alpha(ConverterSetup* setup, const ConvertFunctions&, uint32_t flags, int has_alpha) {
    uint32_t t = surface_of(flags);
    if (!has_alpha || !is_alpha16(t)) return 0;
    set_layout_for(t, false, false);
    set_table_dither_for_layout();
    install(setup, 2, 0, 1, row_table_rgb16_alpha, nullptr, pack_double16, flags);
    build_conversion_tables();
    return 1;
}

int select_table_rgb16(ConverterSetup* setup, const ConvertFunctions&, uint32_t flags, int) {
    uint32_t t = surface_of(flags);
    if (!is_rgb16(t)) return 0;
    set_layout_for(t, false, false);
    set_table_dither_for_layout();
    install(setup, 2, 0, 1, row_table_rgb16, nullptr, pack_double16, flags);
    build_conversion_tables();
    return 1;
}

// Reached for 4:2:2 surfaces only when the record has no packed-integer rows, since
// select_simd_yuv422 comes earlier and accepts the same types.
int select_yuv422(ConverterSetup* setup, const ConvertFunctions&, uint32_t flags, int) {
    uint32_t t = surface_of(flags);
    if (!is_yuv422(t)) return 0;
    if (t == SURFACE_YUY2)
        install(setup, 2, 0, 1, row_yuy2, nullptr, pack_double_yuy2, flags);
    else
        install(setup, 2, 0, 1, row_uyvy, nullptr, pack_double_uyvy, flags);
    return 1;
}

// Fills the setup by hand instead of calling install: the row function doubles the width itself,
// so neither staging nor a doubling packer is wanted. runs_function is not touched here;
// choose_converter has already cleared it.
int select_yv12(ConverterSetup* setup, const ConvertFunctions&, uint32_t flags, int) {
    if (surface_of(flags) != SURFACE_YV12) return 0;
    ConverterSetup& s = *setup;
    uint32_t mode = scale_mode_of(flags);
    bool doubled =
        mode == SCALE_DOUBLE_WIDTH || mode == SCALE_DOUBLE_BOTH || mode == SCALE_DOUBLE_WIDTH_INTERLACE;
    s.bytes_per_pixel = 1;
    s.staging = 0;
    s.staging_shift = 0;
    s.packer = nullptr;
    s.doubling_packer = nullptr;
    s.saved_packer = nullptr;
    s.surface_type = SURFACE_YV12;
    s.dest_bytes_per_pixel = doubled ? 2 : 1;
    s.base_row_function = doubled ? row_yv12_doubled : row_yv12;
    // Doubled height wraps the base function. SCALE_DOUBLE_BOTH thus gives row_yv12_doubled as
    // base, convert_row_twice as row function and 2 bytes per pixel.
    s.row_function =
        (mode == SCALE_DOUBLE_HEIGHT || mode == SCALE_DOUBLE_BOTH) ? convert_row_twice : s.base_row_function;
    return 1;
}

int select_table_pal8(ConverterSetup* setup, const ConvertFunctions&, uint32_t flags, int) {
    if (surface_of(flags) != SURFACE_PAL8) return 0;
    set_layout_for(SURFACE_PAL8, false, false);
    const ChannelLayout& l = conversion_tables().layout;
    // Each colour keeps its own dither step here, unlike the 16-bit surfaces, which share the
    // coarsest one.
    set_table_dither(l.red_reduction, l.green_reduction, l.blue_reduction);
    install(setup, 1, 0, 0, row_table_pal8, nullptr, pack_double8, flags);
    build_conversion_tables();
    return 1;
}

// The order is part of the logic: SIMD before table versions, and each alpha selector before the
// general one of its family. The null last entry is skipped by the loop in choose_converter.
const ConverterSelector converter_selectors[CONVERTER_SELECTOR_SLOTS] = {
    select_simd_rgba32,
    select_simd_rgb24_32,
    select_simd_rgb16_alpha,
    select_simd_rgb16,
    select_simd_yuv422,
    select_simd_pal8,
    select_table_rgba32,
    select_table_rgb24_32,
    select_table_rgb16_alpha,
    select_table_rgb16,
    select_yuv422,
    select_yv12,
    select_table_pal8,
    nullptr,
};

void choose_converter(ConverterSetup* setup, const ConvertFunctions& functions, uint32_t flags,
                      int has_alpha) {
    processor_features();
    setup->runs_function = nullptr;  // the selectors that have one install it
    for (ConverterSelector select : converter_selectors) {
        if (select && select(setup, functions, flags, has_alpha)) return;
    }
    // Only row_function and runs_function are cleared when nothing matches; the other fields keep
    // their earlier contents, so callers must test row_function first.
    setup->row_function = nullptr;
}

void choose_converter(ConverterSetup* setup, uint32_t flags, int has_alpha) {
    // The record can live on the stack because the selectors copy the function pointers out of it.
    ConvertFunctions functions;
    convert_functions_init(&functions, cpu_flags());
    choose_converter(setup, functions, flags, has_alpha);
}

void select_converter(uint32_t flags, int has_alpha) { choose_converter(&g_setup, flags, has_alpha); }

// Expects the values install has just stored: staging and packer are changed for some modes but
// never set back for the others.
void apply_scaling_mode(ConverterSetup* setup, uint32_t mode) {
    ConverterSetup& s = *setup;
    // Doubled width always goes through staging, even for types that otherwise write directly: a
    // 4-byte pixel is staged once and written as 8 bytes.
    if (mode == SCALE_DOUBLE_WIDTH || mode == SCALE_DOUBLE_BOTH || mode == SCALE_DOUBLE_WIDTH_INTERLACE) {
        s.dest_bytes_per_pixel = 2 * s.bytes_per_pixel;
        s.packer = s.doubling_packer;
        s.staging = 1;
    } else {
        s.dest_bytes_per_pixel = s.bytes_per_pixel;
    }
    if (mode == SCALE_DOUBLE_BOTH) {
        // Replaces the doubling packer chosen just above, which remains available in
        // doubling_packer.
        s.packer = pack_doubled_row_twice;
        s.row_function = s.base_row_function;
    } else if (mode == SCALE_DOUBLE_HEIGHT) {
        // Without staging the whole conversion is repeated for the second row. With staging, as
        // for RGB24, the row is converted once and only the packing is repeated, so the real
        // packer is kept in saved_packer for pack_row_twice to call.
        if (!s.staging) {
            s.row_function = convert_row_twice;
        } else {
            s.row_function = s.base_row_function;
            s.saved_packer = s.packer;
            s.packer = pack_row_twice;
        }
    } else {
        s.row_function = s.base_row_function;
    }
}

}  // namespace kivo
