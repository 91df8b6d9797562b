#pragma once
// Runs the library's row loops on a test frame, on a chosen path, with the dither phase reset.
#include <vector>

#include "base/cpu.h"
#include "convert/converter_select.h"
#include "convert/row_loops.h"
#include "convert/yuv_to_rgb.h"
#include "reference_model.h"

namespace kivo::test {

inline bool simd_available() {
    set_cpu_mask(CPU_ALL);
    return converter_has_simd();
}

// The features the SIMD path runs with (a test may leave some out).
inline uint32_t& simd_path_mask() {
    static uint32_t mask = CPU_ALL;
    return mask;
}

inline void use_path(Path p) { set_cpu_mask(p == Path::Simd ? simd_path_mask() : 0); }

// Any stored layout that no surface uses: the next dithered selector starts in the even phase.
inline void reset_dither_phase() { set_channel_layout(0, 0, 0, 0, 0, 0, 0, 0); }

inline uint8_t* first_row_written(GuardedBuffer& b, const CopyCase& c) {
    int32_t mag = c.pitch < 0 ? -c.pitch : c.pitch;
    return c.pitch < 0 ? b.data() + static_cast<intptr_t>(mag) * (c.dest_rows - 1) : b.data();
}

inline void run_all_rows(const TestFrame& f, const CopyCase& c, Path p, GuardedBuffer& b) {
    use_path(p);
    reset_dither_phase();
    select_converter(c.flags, !f.alpha.empty());
    copy_all_rows(first_row_written(b, c), c.h, c.pitch, c.dest_rows, f.set, c.x, c.y, c.w, c.flags);
}

inline void run_changed_blocks(const TestFrame& f, const CopyCase& c, Path p, GuardedBuffer& b,
                               const std::vector<uint8_t>& map, uint32_t stride) {
    use_path(p);
    reset_dither_phase();
    select_converter(c.flags, !f.alpha.empty());
    copy_changed_blocks(first_row_written(b, c), c.h, c.pitch, c.dest_rows, map.data(), stride, f.set, c.x,
                        c.y, c.w, c.flags);
}

inline CopyCase make_case(uint32_t flags, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                          bool negative = false) {
    CopyCase c{flags, x, y, w, h, 0, dest_rows_for(flags, h)};
    uint32_t mode = (flags >> 28) & 7;
    int per = dest_bytes_per_pixel(flags) * ((mode == 3 || mode == 4 || mode == 5) ? 2 : 1);
    int32_t pitch = static_cast<int32_t>(w) * per + 6;
    pitch += pitch & 1;
    c.pitch = negative ? -pitch : pitch;
    return c;
}

}  // namespace kivo::test
