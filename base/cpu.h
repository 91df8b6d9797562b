#pragma once
// The processor feature word: what the processor offers, less what the mask switches off. Every
// kernel family picks its functions from cpu_flags(), so one mask turns a feature off everywhere.
//
// Bits, with the names KIVO_CPU_MASK understands:
//   mmx    0x01  64-bit packed-integer instructions
//   3dnow  0x02  AMD 3DNow!
//   sse    0x04
//   sse2   0x08  what the SSE2 row converters, packers, FFT stages and sample output need
//   avx2   0x10  the 32-pixel converter groups (only with the operating system's support)
//   avx512 0x20  AVX-512 F and BW, the 64-pixel 32-bit converter steps (only with AVX2 and the
//                operating system's support of the 512-bit state)
//
// Environment, read once at the first use:
//   KIVO_NO_SIMD=1        mask 0: every family uses its plain functions
//   KIVO_CPU_MASK=VALUE   the features allowed: a number (0x18, 24) or names joined by ',' or '+'
//                         (sse,sse2,mmx). A value that cannot be read turns every feature off and
//                         says so once on stderr.
// Both may be given; the features left are those both allow.
#include <cstdint>

namespace kivo {

constexpr uint32_t CPU_MMX = 0x1;
constexpr uint32_t CPU_3DNOW = 0x2;
constexpr uint32_t CPU_SSE = 0x4;
constexpr uint32_t CPU_SSE2 = 0x8;
constexpr uint32_t CPU_AVX2 = 0x10;
constexpr uint32_t CPU_AVX512 = 0x20;
constexpr uint32_t CPU_ALL = CPU_MMX | CPU_3DNOW | CPU_SSE | CPU_SSE2 | CPU_AVX2 | CPU_AVX512;
// Set in the stored word so that a processor with no features still reads as "detected".
constexpr uint32_t CPU_DETECTED = 0x80000000;

// Asks the processor (through the platform layer); no mask, no marker.
uint32_t detect_processor_features();

// The detected word with CPU_DETECTED set, computed once per process. Two threads detecting at
// once store the same value.
uint32_t processor_features();

// processor_features() & the mask, without the marker: the word the kernel families read.
uint32_t cpu_flags();

// The mask the environment asks for (CPU_ALL when it asks nothing); `value_ok` false when
// KIVO_CPU_MASK could not be read.
uint32_t cpu_mask_from_environment(bool* value_ok = nullptr);
// Parses one KIVO_CPU_MASK value; false (and *mask untouched) for an unreadable one.
bool parse_cpu_mask(const char* text, uint32_t* mask);

// Replaces the mask for every later cpu_flags() and returns the one it replaced; for tests and
// for tools that force the plain paths. Families that pick once (audio) see the mask of their
// first use; the converter picks on every copy.
uint32_t set_cpu_mask(uint32_t mask);

}  // namespace kivo
