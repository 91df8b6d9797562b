/*
 * Supplies portable versions of the decoder's pixel operations and settles which functions a
 * process uses. The record first gets the portable set, and the architecture step may then replace
 * entries according to the features. video_kernels does this on its first call, with the flags
 * from cpu_flags, and hands out the same constant record afterwards.
 */
#include "video/video_kernels.h"

#include <cstring>

#include "video/coefficients.h"
#include "video/idct.h"
#include "base/cpu.h"

namespace kivo {
namespace {

void copy_block_c(uint8_t* dest, const uint8_t* source, size_t pitch) {
    // Through a local copy: with one plane set the source may overlap the destination.
    uint8_t rows[64];
    for (size_t y = 0; y < 8; ++y) std::memcpy(rows + 8 * y, source + y * pitch, 8);
    for (size_t y = 0; y < 8; ++y) std::memcpy(dest + y * pitch, rows + 8 * y, 8);
}

void put_block_c(uint8_t* dest, const uint8_t pixels[64], size_t pitch) {
    for (size_t y = 0; y < 8; ++y) std::memcpy(dest + y * pitch, pixels + 8 * y, 8);
}

void fill_block_c(uint8_t* dest, uint8_t colour, size_t pitch) {
    for (size_t y = 0; y < 8; ++y) std::memset(dest + y * pitch, colour, 8);
}

void put_doubled_c(uint8_t* dest, const uint8_t pixels[64], size_t pitch) {
    for (size_t y = 0; y < 8; ++y) {
        uint8_t row[16];
        // Pixel x goes to columns 2x and 2x + 1, so pixel 3 fills columns 6 and 7. The finished
        // row is then written to two lines.
        for (int x = 0; x < 8; ++x) row[2 * x] = row[2 * x + 1] = pixels[8 * y + x];
        std::memcpy(dest + (2 * y) * pitch, row, 16);
        std::memcpy(dest + (2 * y + 1) * pitch, row, 16);
    }
}

void add_residue_c(uint8_t* dest, const uint8_t* source, size_t pitch, const uint8_t residue[64]) {
    // The pitch is narrowed to 32 bits here and in the transform wrappers below, so it has to be
    // less than 2^32.
    add_residue(dest, source, uint32_t(pitch), residue);
}

void idct_put_c(uint8_t* dest, size_t pitch, const int16_t block[64], const int32_t table[64]) {
    idct_put(dest, uint32_t(pitch), block, table);
}

void idct_put_doubled_c(uint8_t* dest, size_t pitch, const int16_t block[64], const int32_t table[64]) {
    idct_put_doubled(dest, uint32_t(pitch), block, table);
}

void idct_add_c(uint8_t* dest, size_t pitch, const int16_t block[64], const int32_t table[64],
                const uint8_t* source) {
    idct_add(dest, uint32_t(pitch), block, table, source);
}

VideoKernels make_process_kernels() {
    VideoKernels k;
    video_kernels_init(&k, cpu_flags());
    return k;
}

}  // namespace

void video_kernels_init_c(VideoKernels* k) {
    k->copy_block = copy_block_c;
    k->put_block = put_block_c;
    k->fill_block = fill_block_c;
    k->put_doubled = put_doubled_c;
    k->add_residue = add_residue_c;
    k->idct_put = idct_put_c;
    k->idct_put_doubled = idct_put_doubled_c;
    k->idct_add = idct_add_c;
}

void video_kernels_init(VideoKernels* k, uint32_t features) {
    // Has to come first, since the architecture step fills only the entries it has versions of. In
    // the other order the portable set would overwrite them.
    video_kernels_init_c(k);
    video_kernels_init_arch(k, features);
}

const VideoKernels& video_kernels() {
    static const VideoKernels kernels = make_process_kernels();
    return kernels;
}

}  // namespace kivo
