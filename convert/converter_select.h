#pragma once
// Picking the converter for a copy: thirteen selectors tried in a fixed order, the first that
// takes the surface type installs its row function and packers in the ConverterSetup.
#include <cstdint>

namespace kivo {

using ConverterSelector = int (*)(uint32_t flags, int has_alpha);

int select_simd_rgba32(uint32_t flags, int has_alpha);
int select_simd_rgb24_32(uint32_t flags, int has_alpha);
int select_simd_rgb16_alpha(uint32_t flags, int has_alpha);
int select_simd_rgb16(uint32_t flags, int has_alpha);
int select_simd_yuv422(uint32_t flags, int has_alpha);
int select_simd_pal8(uint32_t flags, int has_alpha);
int select_table_rgba32(uint32_t flags, int has_alpha);
int select_table_rgb24_32(uint32_t flags, int has_alpha);
int select_table_rgb16_alpha(uint32_t flags, int has_alpha);
int select_table_rgb16(uint32_t flags, int has_alpha);
int select_yuv422(uint32_t flags, int has_alpha);
int select_yv12(uint32_t flags, int has_alpha);
int select_table_pal8(uint32_t flags, int has_alpha);

// Fourteen slots: the thirteen selectors in order, then an empty one.
constexpr int CONVERTER_SELECTOR_SLOTS = 14;
extern const ConverterSelector converter_selectors[CONVERTER_SELECTOR_SLOTS];

// Installs the converter for a copy; the row function is null when no selector accepts.
void select_converter(uint32_t flags, int has_alpha);

// Sets the row function, packer and staging for a scaling mode (0-7).
void apply_scaling_mode(uint32_t mode);

// The processor feature word as the selectors see it (detected once, marker bit 31 set). The
// SIMD selectors need bit 0 (packed integers) and, for this build's SSE2 code, bit 3.
uint32_t converter_features();
// Overrides the detected word for every later copy (for example with only the marker bit to
// force the table path); 0 returns to the detected word.
void force_converter_features(uint32_t word);
bool converter_has_simd();

}  // namespace kivo
