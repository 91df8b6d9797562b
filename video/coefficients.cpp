#include "video/coefficients.h"

#include <cstring>
#include <initializer_list>

namespace kivo {

const uint8_t COEFFICIENT_ORDER[64] = {
    0,  1,  8,  9,  2,  3,  10, 11, 4,  5,  12, 13, 6,  7,  14, 15,  //
    20, 21, 28, 29, 22, 23, 30, 31, 16, 17, 24, 25, 32, 33, 40, 41,  //
    34, 35, 42, 43, 48, 49, 56, 57, 50, 51, 58, 59, 18, 19, 26, 27,  //
    36, 37, 44, 45, 38, 39, 46, 47, 52, 53, 60, 61, 54, 55, 62, 63,
};

namespace {

constexpr uint8_t MODE_UNTOUCHED = 0;  // n .. n + 19: a group, then sixteen more
constexpr uint8_t MODE_SPLIT = 1;      // n .. n + 15: four groups
constexpr uint8_t MODE_GROUP = 2;      // n .. n + 3
constexpr uint8_t MODE_SINGLE = 3;     // n
constexpr uint8_t EMPTY = 0;

constexpr uint8_t entry(uint32_t number, uint8_t mode) { return static_cast<uint8_t>(number * 4 + mode); }

// A list that grows at both ends. Every coefficient number lies in exactly one group and every
// group is treated at most once, so at most 64 single entries are ever put in front and at most
// nine group entries appended: the margins below always suffice.
struct SignificanceList {
    static constexpr int MARGIN = 64;
    uint8_t entries[MARGIN + 4 + 16];
    int front = MARGIN;
    int back = MARGIN;

    void push_front(uint8_t e) { entries[--front] = e; }
    void push_back(uint8_t e) { entries[back++] = e; }
};

// A value that becomes significant in pass b: b magnitude bits below the implicit 2^b, then the
// sign, read as one field; pass 0 has the sign alone.
int16_t read_pass_value(BitReader& r, uint32_t pass) {
    if (pass == 0) return read_bit(r) ? -1 : 1;
    uint32_t field = read_bits(r, pass + 1);
    int32_t magnitude = int32_t((field & ((1u << pass) - 1)) + (1u << pass));
    return static_cast<int16_t>((field >> pass) ? -magnitude : magnitude);
}

}  // namespace

void read_coefficients(BitReader& reader, int16_t block[64]) {
    BitReader r = reader;
    int16_t values[64] = {};
    SignificanceList list;
    for (uint8_t e : {entry(4, MODE_UNTOUCHED), entry(24, MODE_UNTOUCHED), entry(44, MODE_UNTOUCHED),
                      entry(1, MODE_SINGLE), entry(2, MODE_SINGLE), entry(3, MODE_SINGLE)}) {
        list.push_back(e);
    }

    const uint32_t passes = read_bits(r, 4);
    for (uint32_t step = passes; step > 0; --step) {
        const uint32_t pass = step - 1;
        auto treat_group = [&](uint32_t first) {
            for (uint32_t n = first; n < first + 4; ++n) {
                if (read_bit(r)) {
                    list.push_front(entry(n, MODE_SINGLE));
                } else {
                    values[n] = read_pass_value(r, pass);
                }
            }
        };
        int i = list.front;
        while (i < list.back) {
            const uint8_t e = list.entries[i];
            if (e == EMPTY || read_bit(r) == 0) {
                ++i;
                continue;
            }
            const uint32_t n = e >> 2;
            switch (e & 3) {
                case MODE_UNTOUCHED:
                    list.entries[i] = entry(n + 4, MODE_SPLIT);
                    treat_group(n);
                    break;  // the entry is visited again at once
                case MODE_SPLIT:
                    list.entries[i] = entry(n, MODE_GROUP);
                    list.push_back(entry(n + 4, MODE_GROUP));
                    list.push_back(entry(n + 8, MODE_GROUP));
                    list.push_back(entry(n + 12, MODE_GROUP));
                    break;
                case MODE_GROUP:
                    list.entries[i++] = EMPTY;
                    treat_group(n);
                    break;
                case MODE_SINGLE:
                    values[n] = read_pass_value(r, pass);
                    list.entries[i++] = EMPTY;
                    break;
            }
        }
    }
    for (int k = 1; k < 64; ++k) block[COEFFICIENT_ORDER[k]] = values[k];
    reader = r;
}

namespace {

// Reads a residue; every change counts, and the change that reaches the limit ends the reading
// wherever it happens.
class ResidueReader {
public:
    ResidueReader(BitReader& r, uint32_t change_limit, uint8_t* residue)
        : r_(r), stop_at_(change_limit + 1), residue_(residue) {}

    void run() {
        list_.push_back(entry(4, MODE_UNTOUCHED));
        list_.push_back(entry(24, MODE_UNTOUCHED));
        list_.push_back(entry(44, MODE_UNTOUCHED));
        list_.push_back(entry(0, MODE_GROUP));
        const uint32_t shift = read_bits(r_, 3);
        for (uint32_t level = 0; level <= shift; ++level) {
            mask_ = static_cast<uint8_t>(1u << (shift - level));
            if (!refine() || !walk()) return;
        }
    }

private:
    // False once the change limit is reached.
    bool count_change() { return ++changes_ < stop_at_; }

    bool refine() {
        const uint32_t known = significant_count_;
        for (uint32_t j = 0; j < known; ++j) {
            if (read_bit(r_) == 0) continue;
            uint8_t& v = residue_[significant_[j]];
            v = static_cast<uint8_t>((v & 0x80) ? v - mask_ : v + mask_);
            if (!count_change()) return false;
        }
        return true;
    }

    bool become_significant(uint32_t n) {
        significant_[significant_count_++] = static_cast<uint8_t>(n);
        residue_[n] = static_cast<uint8_t>(read_bit(r_) ? -mask_ : mask_);
        return count_change();
    }

    bool treat_group(uint32_t first) {
        for (uint32_t n = first; n < first + 4; ++n) {
            if (read_bit(r_)) {
                list_.push_front(entry(n, MODE_SINGLE));
            } else if (!become_significant(n)) {
                return false;
            }
        }
        return true;
    }

    bool walk() {
        int i = list_.front;
        while (i < list_.back) {
            const uint8_t e = list_.entries[i];
            if (e == EMPTY || read_bit(r_) == 0) {
                ++i;
                continue;
            }
            const uint32_t n = e >> 2;
            switch (e & 3) {
                case MODE_UNTOUCHED:
                    list_.entries[i] = entry(n + 4, MODE_SPLIT);
                    if (!treat_group(n)) return false;
                    break;
                case MODE_SPLIT:
                    list_.entries[i] = entry(n, MODE_GROUP);
                    list_.push_back(entry(n + 4, MODE_GROUP));
                    list_.push_back(entry(n + 8, MODE_GROUP));
                    list_.push_back(entry(n + 12, MODE_GROUP));
                    break;
                case MODE_GROUP:
                    list_.entries[i++] = EMPTY;
                    if (!treat_group(n)) return false;
                    break;
                case MODE_SINGLE:
                    list_.entries[i++] = EMPTY;
                    if (!become_significant(n)) return false;
                    break;
            }
        }
        return true;
    }

    BitReader& r_;
    const uint32_t stop_at_;
    uint8_t* residue_;
    SignificanceList list_;
    uint8_t significant_[64];
    uint32_t significant_count_ = 0;
    uint32_t changes_ = 0;
    uint8_t mask_ = 1;
};

}  // namespace

void read_residue(BitReader& reader, uint32_t change_limit, uint8_t residue[64]) {
    BitReader r = reader;
    std::memset(residue, 0, 64);
    ResidueReader(r, change_limit, residue).run();
    reader = r;
}

void add_residue(uint8_t* dest, const uint8_t* source, uint32_t pitch, const uint8_t residue[64]) {
    uint8_t src[64];
    for (int y = 0; y < 8; ++y) std::memcpy(src + 8 * y, source + size_t(y) * pitch, 8);
    uint8_t sum[64];
    for (int k = 0; k < 64; ++k) {
        const int i = COEFFICIENT_ORDER[k];
        sum[i] = static_cast<uint8_t>(src[i] + residue[k]);
    }
    for (int y = 0; y < 8; ++y) std::memcpy(dest + size_t(y) * pitch, sum + 8 * y, 8);
}

}  // namespace kivo
