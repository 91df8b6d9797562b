/*
 * Turns the values queued for each block row into a plane's bit stream, and joins finished planes
 * into one frame's video data. For each row, build first refills the streams that have run out,
 * through put_values, and then appends the row's direct bits. The nine-element tables are indexed
 * by stream number and must keep the order of the numbers the builder's methods push.
 */
#include "support/plane_builder.h"

#include <cstdlib>
#include <stdexcept>

namespace kivo {
namespace {

// Bits needed to write x, capped at 15: 513 gives 10 and 0 gives 0.
int bits_of(uint32_t x) {
    if (x >= 16384) return 15;
    int n = 0;
    for (; x; x >>= 1) ++n;
    return n;
}

// The ranges the codings can carry; a test asking for more is a fault of the test.
void check_range(int stream, const std::vector<int>& values) {
    static const int LOW[9] = {0, 0, 0, 0, -15, -15, 0, -1023, 0};
    static const int HIGH[9] = {11, 11, 255, 255, 15, 15, 65535, 65535, 15};
    for (int v : values) {
        if (v < LOW[stream] || v > HIGH[stream]) throw std::out_of_range("plane builder value out of range");
    }
    // The first value of a refill is written whole, not as a difference, so its limit is tighter
    // than that of the values after it. The list must not be empty here.
    if (stream == 6 && values[0] > 2047) throw std::out_of_range("first intra DC above 11 bits");
    if (stream == 7 && (values[0] > 1023 || values[0] < -1023))
        throw std::out_of_range("first inter DC above 10 bits");
}

void put_values(BitWriter& w, int stream, const std::vector<int>& values) {
    check_range(stream, values);
    if (stream == 6 || stream == 7) {
        const bool is_signed = stream == 7;
        if (is_signed) {
            w.put(uint32_t(std::abs(values[0])), 10);
            if (values[0] != 0) w.put_bit(values[0] < 0);
        } else {
            w.put(uint32_t(values[0]), 11);
        }
        // Differences go in groups of up to eight, each led by the 4-bit number 15, the width of
        // the magnitudes that follow. Ten values make a group of eight and a group of one.
        for (size_t i = 1; i < values.size(); i += 8) {
            w.put(15, 4);
            for (size_t j = i; j < values.size() && j < i + 8; ++j) {
                // The difference wraps at 16 bits, so a step from 0 to 65535 is written as
                // magnitude 1 with the sign bit set.
                int delta = int16_t(uint16_t(values[j] - values[j - 1]));
                w.put(uint32_t(std::abs(delta)), 15);
                if (delta != 0) w.put_bit(delta < 0);
            }
        }
        return;
    }
    if (stream != 3) w.put_bit(0);  // list, not fill
    for (int v : values) {
        switch (stream) {
            case 2:  // colour: high nibble first
                w.put(uint32_t(v) >> 4 & 15, 4);
                w.put(uint32_t(v) & 15, 4);
                break;
            case 3:  // pattern: low nibble first
                w.put(uint32_t(v) & 15, 4);
                w.put(uint32_t(v) >> 4 & 15, 4);
                break;
            case 4:
            case 5:
                w.put(uint32_t(std::abs(v)), 4);
                if (v != 0) w.put_bit(v < 0);
                break;
            default:
                w.put(uint32_t(v), 4);
        }
    }
}

}  // namespace

BitWriter PlaneBuilder::build(uint32_t width) const {
    const uint32_t bw = width / 8;
    const uint32_t per_row[9] = {bw, width / 16, 64 * bw, 8 * bw, bw, bw, bw, bw, 48 * bw};
    uint32_t capacity[9];
    int count_bits[9];
    for (int k = 0; k < 9; ++k) {
        // At width 16, stream 0 has 2 values a row: its count takes bits_of(513) = 10 bits and its
        // capacity is 529 rounded down to a multiple of 16, 528. Streams 6 and 7 get 1040 / 2 =
        // 520.
        count_bits[k] = bits_of(per_row[k] + 511);
        capacity[k] = (k == 6 || k == 7) ? ((2 * bw + 1039) & ~15u) / 2 : (per_row[k] + 527) & ~15u;
    }
    static const int REFILL_ORDER[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    BitWriter w;
    w.put(0, 4 * 23);
    size_t remaining[9] = {};
    bool exhausted[9] = {};
    for (size_t r = 0; r < rows_.size(); ++r) {
        for (int k : REFILL_ORDER) {
            if (remaining[k] != 0 || exhausted[k]) continue;
            std::vector<int> values;
            // Stopping before a row that does not fit makes remaining reach zero exactly between
            // two rows, the one place where a refill can be written.
            for (size_t q = r; q < rows_.size(); ++q) {
                const std::vector<int>& row = rows_[q].values[k];
                if (values.size() + row.size() > capacity[k]) break;
                values.insert(values.end(), row.begin(), row.end());
            }
            w.put(uint32_t(values.size()), count_bits[k]);
            if (values.empty()) {
                exhausted[k] = true;
                continue;
            }
            put_values(w, k, values);
            remaining[k] = values.size();
        }
        for (int k = 0; k < 9; ++k) remaining[k] -= rows_[r].values[k].size();
        w.append(rows_[r].direct);
    }
    return w;
}

std::vector<uint8_t> uniform_plane(uint32_t w, uint32_t h, int colour) {
    PlaneBuilder b;
    for (uint32_t y = 0; y < h; y += 8) {
        if (y) b.next_row();
        for (uint32_t x = 0; x < w; x += 8) {
            if (colour < 0) {
                b.type(0);
            } else {
                b.type(6).colour(colour);
            }
        }
    }
    return b.build(w).bytes();
}

namespace {

void append_word(std::vector<uint8_t>& out, uint32_t word) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(word >> (8 * i)));
}

void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) out.push_back(b);
}

}  // namespace

std::vector<uint8_t> frame_video_data(const FrameParts& p, bool with_alpha, bool old_layout) {
    std::vector<uint8_t> out;
    if (with_alpha) {
        // The word counts its own four bytes: 100 bytes of alpha give 104, the distance from the
        // word to what follows the plane.
        append_word(out, uint32_t(4 + p.alpha.size()));
        append(out, p.alpha);
    }
    if (!old_layout) append_word(out, uint32_t(4 + p.luma.size()));
    append(out, p.luma);
    append(out, p.first_chroma);
    append(out, p.second_chroma);
    return out;
}

void put_dc_only(BitWriter& w, int quantiser) {
    w.put(0, 4);  // no coefficient passes
    w.put(uint32_t(quantiser), 4);
}

}  // namespace kivo
