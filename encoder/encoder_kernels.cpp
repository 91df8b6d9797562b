/*
 * Fills a record of function pointers with plain C kernels, lets the architecture's step replace
 * entries, and shares one such record across the process.
 */
#include "encoder/encoder_kernels.h"

#include <cstdlib>

#include "base/cpu.h"
#include "encoder/coefficient_writer.h"

namespace kivo::encoder {
namespace {

int sad_8x8_c(const uint8_t block[64], const uint8_t* ref, size_t pitch, int limit) {
    int sum = 0;
    for (int half = 0; half < 2; ++half) {
        for (size_t r = 0; r < 4; ++r) {
            for (size_t j = 0; j < 8; ++j) {
                sum += std::abs(int{block[r * 8 + j]} - int{ref[r * pitch + j]});
            }
        }
        if (sum >= limit) {
            return sum;
        }
        block += 32;
        ref += 4 * pitch;
    }
    return sum;
}

void sad_8x8_at_c(const uint8_t block[64], const uint8_t* ref, size_t pitch, const ptrdiff_t* offsets,
                  int count, int* sums) {
    for (int i = 0; i < count; ++i) {
        // A whole sum is at most 64 * 255 = 16320, so a limit of 1 << 30 never cuts it short after
        // four rows.
        sums[i] = sad_8x8_c(block, ref + offsets[i], pitch, 1 << 30);
    }
}

EncoderKernels make_process_kernels() {
    EncoderKernels k;
    encoder_kernels_init(&k, cpu_flags());
    return k;
}

}  // namespace

void encoder_kernels_init_c(EncoderKernels* k) {
    k->sad_8x8 = sad_8x8_c;
    k->sad_8x8_at = sad_8x8_at_c;
    k->coefficient_bits = coefficient_bits;
    k->forward_dct = forward_dct_wide;
    k->coefficient_layout = coefficient_layout;
}

void encoder_kernels_init(EncoderKernels* k, uint32_t features) {
    // Must come first: make_process_kernels passes an uninitialised record, and the architecture
    // step may leave entries untouched.
    encoder_kernels_init_c(k);
    encoder_kernels_init_arch(k, features);
}

const EncoderKernels& encoder_kernels() {
    // Initialised on the first call, once even if several threads arrive together.
    static const EncoderKernels kernels = make_process_kernels();
    return kernels;
}

}  // namespace kivo::encoder
