#pragma once
// The processor feature word shared by the video decoder and the copy-out.
#include <cstdint>

namespace kivo {

constexpr uint32_t PROCESSOR_MMX = 0x1;
constexpr uint32_t PROCESSOR_3DNOW = 0x2;
constexpr uint32_t PROCESSOR_SSE = 0x4;
constexpr uint32_t PROCESSOR_SSE2 = 0x8;
// Set in the stored word so that a processor with no features still reads as "detected".
constexpr uint32_t PROCESSOR_DETECTED = 0x80000000;

// Asks the processor; 0 when KIVO_NO_SIMD=1 is in the environment. Without the marker bit.
uint32_t detect_processor_features();

// The word computed once per process, with PROCESSOR_DETECTED set. Safe from any thread: two
// threads detecting at once store the same value.
uint32_t processor_features();

}  // namespace kivo
