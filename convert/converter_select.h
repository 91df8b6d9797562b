#pragma once
// Picking the converter for a copy: thirteen selectors tried in a fixed order, the first that
// takes the surface type installs its row function and packers in the caller's ConverterSetup,
// taking the processor-dependent ones from a function record.
#include <cstdint>

#include "convert/convert_functions.h"
#include "convert/converter_setup.h"

namespace kivo {

using ConverterSelector = int (*)(ConverterSetup* setup, const ConvertFunctions& functions, uint32_t flags,
                                  int has_alpha);

int select_simd_rgba32(ConverterSetup* setup, const ConvertFunctions& functions, uint32_t flags,
                       int has_alpha);
int select_simd_rgb24_32(ConverterSetup* setup, const ConvertFunctions& functions, uint32_t flags,
                         int has_alpha);
int select_simd_rgb16_alpha(ConverterSetup* setup, const ConvertFunctions& functions, uint32_t flags,
                            int has_alpha);
int select_simd_rgb16(ConverterSetup* setup, const ConvertFunctions& functions, uint32_t flags,
                      int has_alpha);
int select_simd_yuv422(ConverterSetup* setup, const ConvertFunctions& functions, uint32_t flags,
                       int has_alpha);
int select_simd_pal8(ConverterSetup* setup, const ConvertFunctions& functions, uint32_t flags, int has_alpha);
int select_table_rgba32(ConverterSetup* setup, const ConvertFunctions& functions, uint32_t flags,
                        int has_alpha);
int select_table_rgb24_32(ConverterSetup* setup, const ConvertFunctions& functions, uint32_t flags,
                          int has_alpha);
int select_table_rgb16_alpha(ConverterSetup* setup, const ConvertFunctions& functions, uint32_t flags,
                             int has_alpha);
int select_table_rgb16(ConverterSetup* setup, const ConvertFunctions& functions, uint32_t flags,
                       int has_alpha);
int select_yuv422(ConverterSetup* setup, const ConvertFunctions& functions, uint32_t flags, int has_alpha);
int select_yv12(ConverterSetup* setup, const ConvertFunctions& functions, uint32_t flags, int has_alpha);
int select_table_pal8(ConverterSetup* setup, const ConvertFunctions& functions, uint32_t flags,
                      int has_alpha);

// Fourteen slots: the thirteen selectors in order, then an empty one.
constexpr int CONVERTER_SELECTOR_SLOTS = 14;
extern const ConverterSelector converter_selectors[CONVERTER_SELECTOR_SLOTS];

// Chooses the converter for a copy into the caller's record; the row function is null when no
// selector accepts. The first form takes the functions from the given record, the second from the
// record of the current feature word (cpu_flags()).
void choose_converter(ConverterSetup* setup, const ConvertFunctions& functions, uint32_t flags,
                      int has_alpha);
void choose_converter(ConverterSetup* setup, uint32_t flags, int has_alpha);

// choose_converter into the process-wide record of converter_setup(), for callers that keep one.
void select_converter(uint32_t flags, int has_alpha);

// Sets the row function, packer and staging for a scaling mode (0-7).
void apply_scaling_mode(ConverterSetup* setup, uint32_t mode);

// True when the current feature word gives the packed-integer rows (the SIMD selectors' need).
bool converter_has_simd();

}  // namespace kivo
