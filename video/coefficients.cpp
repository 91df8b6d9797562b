#include "video/coefficients.h"

#include <bit>
#include <cstring>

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

constexpr uint8_t entry(uint32_t number, uint8_t mode) { return static_cast<uint8_t>(number * 4 + mode); }

// The significance list, kept without empty entries. A pass walks one list from `begin` to
// `end`, appending to its end as it goes, and builds the next pass's list in the other buffer:
// the entries that stay are appended there, the single entries the pass puts in front go before
// them (the last one put first). Every coefficient number lies in exactly one group and every
// group is treated at most once, so at most 64 single entries and 19 group entries ever exist at
// once; the slack behind lets entries be moved 32 at a time.
struct PassList {
    static constexpr int FRONT = 65;  // 64 single entries at most, and the one written ahead
    uint8_t entries[FRONT + 96 + 32];
    int begin = FRONT;
    int end = FRONT;
};

struct SignificanceLists {
    PassList lists[2];
    int current = 0;

    PassList& walked() { return lists[current]; }
    PassList& next() { return lists[current ^ 1]; }
    void start_pass() {
        PassList& n = next();
        n.begin = n.end = PassList::FRONT;
    }
    void finish_pass() { current ^= 1; }
};

// Takes the entries whose flag bits are 0 in one step: they stay as they are. Returns with the
// cursor on an entry whose flag bit is 1 (not consumed yet), or at the end of the list.
inline void keep_unflagged(BitReader& r, const PassList& list, int& i, PassList& kept) {
    while (i < list.end) {
        refill(r);  // cheaper than a branch that mispredicts: a full cache only reloads its own bytes
        const uint32_t remaining = uint32_t(list.end - i);
        const uint32_t zeros = uint32_t(std::countr_zero(r.cache | (uint64_t(1) << 32)));
        const uint32_t take = zeros < remaining ? zeros : remaining;
        std::memcpy(kept.entries + kept.end, list.entries + i, 32);  // the slack takes the surplus
        kept.end += int(take);
        i += int(take);
        r.cache >>= take;
        r.cached -= take;
        if (take < 32) return;
    }
}

// A group whose values are a sign alone (residues, and coefficients in the last pass): each of
// its four coefficients has a flag bit, then a sign bit when the flag is 0, so the next 8 bits
// settle the whole group. Entry: bits used << 8 | the four signs << 4 | the four flags, bit k
// for the group's coefficient k. One lookup replaces a chain of four dependent shifts.
struct SignGroupTable {
    uint16_t entries[256];
};

constexpr SignGroupTable build_sign_group_table() {
    SignGroupTable t{};
    for (uint32_t bits = 0; bits < 256; ++bits) {
        uint32_t used = 0, flags = 0, signs = 0;
        for (uint32_t k = 0; k < 4; ++k) {
            if ((bits >> used) & 1) {
                flags |= 1u << k;
                used += 1;
            } else {
                signs |= ((bits >> (used + 1)) & 1) << k;
                used += 2;
            }
        }
        t.entries[bits] = static_cast<uint16_t>(used << 8 | signs << 4 | flags);
    }
    return t;
}

constexpr SignGroupTable SIGN_GROUPS = build_sign_group_table();

// Takes the next group's bits (the caller made sure of 8 in the cache) and returns its entry.
inline uint32_t take_sign_group(BitReader& r) {
    const uint32_t g = SIGN_GROUPS.entries[uint32_t(r.cache) & 255];
    r.cache >>= g >> 8;
    r.cached -= g >> 8;
    return g;
}

// The same for the pass before the last, whose values are one magnitude bit then the sign: the
// next 12 bits settle the group. Entry: bits used << 12 | flags << 8 | magnitude bits << 4 | signs.
struct MagnitudeGroupTable {
    uint16_t entries[4096];
};

constexpr MagnitudeGroupTable build_magnitude_group_table() {
    MagnitudeGroupTable t{};
    for (uint32_t bits = 0; bits < 4096; ++bits) {
        uint32_t used = 0, flags = 0, magnitudes = 0, signs = 0;
        for (uint32_t k = 0; k < 4; ++k) {
            if ((bits >> used) & 1) {
                flags |= 1u << k;
                used += 1;
            } else {
                magnitudes |= ((bits >> (used + 1)) & 1) << k;
                signs |= ((bits >> (used + 2)) & 1) << k;
                used += 3;
            }
        }
        t.entries[bits] = static_cast<uint16_t>(used << 12 | flags << 8 | magnitudes << 4 | signs);
    }
    return t;
}

constexpr MagnitudeGroupTable MAGNITUDE_GROUPS = build_magnitude_group_table();

// One entry's flag bit, taken at once when the walk visits the same entry again.
inline uint32_t take_visit_flag(BitReader& r) {
    if (r.cached == 0) refill(r);
    const uint32_t bit = uint32_t(r.cache) & 1;
    r.cache >>= 1;
    r.cached -= 1;
    return bit;
}

// A split entry at i becomes the first of its four groups; the other three go to the list's end.
inline void split_entry(PassList& list, int i, uint32_t n) {
    list.entries[i] = entry(n, MODE_GROUP);
    list.entries[list.end++] = entry(n + 4, MODE_GROUP);
    list.entries[list.end++] = entry(n + 8, MODE_GROUP);
    list.entries[list.end++] = entry(n + 12, MODE_GROUP);
}

// A value that becomes significant in pass b: b magnitude bits below the implicit 2^b, then the
// sign, read as one field; pass 0 has the sign alone. The caller has refilled for 16 bits.
inline int16_t take_pass_value(BitReader& r, uint32_t pass) {
    const uint32_t field = uint32_t(r.cache) & ((2u << pass) - 1);
    r.cache >>= pass + 1;
    r.cached -= pass + 1;
    const int32_t magnitude = int32_t((field & ((1u << pass) - 1)) + (1u << pass));
    return static_cast<int16_t>((field >> pass) ? -magnitude : magnitude);
}

// Coefficient number -> offset in the natural-order block.
inline uint32_t natural_index(uint32_t number) { return COEFFICIENT_ORDER[number]; }

}  // namespace

void read_coefficients(BitReader& reader, int16_t block[64]) {
    BitReader r = reader;
    const int16_t dc = block[0];
    std::memset(block, 0, 64 * sizeof(int16_t));  // whole vectors; the DC value goes back
    block[0] = dc;
    SignificanceLists lists;
    {
        PassList& first = lists.walked();
        const uint8_t initial[6] = {entry(4, MODE_UNTOUCHED),  entry(24, MODE_UNTOUCHED),
                                    entry(44, MODE_UNTOUCHED), entry(1, MODE_SINGLE),
                                    entry(2, MODE_SINGLE),     entry(3, MODE_SINGLE)};
        std::memcpy(first.entries + first.begin, initial, 6);
        first.end = first.begin + 6;
    }

    const uint32_t passes = read_bits(r, 4);
    for (uint32_t step = passes; step > 0; --step) {
        const uint32_t pass = step - 1;
        lists.start_pass();
        PassList& list = lists.walked();
        PassList& kept = lists.next();
        // A group without branches on the data: each coefficient's flag picks, by masks, between
        // a single entry put in front (1 bit) and a value stored now (pass + 2 bits).
        const uint32_t field_mask = (2u << pass) - 1;
        const uint32_t implicit = 1u << pass;
        auto treat_group = [&](uint32_t first) {
            if (pass == 0) {
                if (r.cached < 8) refill(r);
                const uint32_t g = take_sign_group(r);
                for (uint32_t k = 0; k < 4; ++k) {
                    const uint32_t n = first + k;
                    const uint32_t flag = (g >> k) & 1;
                    const int32_t value = ((g >> (4 + k)) & 1) ? -1 : 1;
                    block[natural_index(n)] = static_cast<int16_t>(flag ? 0 : value);
                    kept.entries[kept.begin - 1] = entry(n, MODE_SINGLE);
                    kept.begin -= int(flag);
                }
                return;
            }
            if (pass == 1) {
                if (r.cached < 12) refill(r);
                const uint32_t g = MAGNITUDE_GROUPS.entries[uint32_t(r.cache) & 4095];
                r.cache >>= g >> 12;
                r.cached -= g >> 12;
                for (uint32_t k = 0; k < 4; ++k) {
                    const uint32_t n = first + k;
                    const uint32_t flag = (g >> (8 + k)) & 1;
                    const int32_t magnitude = int32_t(2 + ((g >> (4 + k)) & 1));
                    const int32_t value = ((g >> k) & 1) ? -magnitude : magnitude;
                    block[natural_index(n)] = static_cast<int16_t>(flag ? 0 : value);
                    kept.entries[kept.begin - 1] = entry(n, MODE_SINGLE);
                    kept.begin -= int(flag);
                }
                return;
            }
            const bool one_refill = pass <= 12;  // four values fit in the 56 bits of a refill
            if (one_refill && r.cached < 4 * (pass + 2)) refill(r);
            for (uint32_t n = first; n < first + 4; ++n) {
                if (!one_refill && r.cached < 17) refill(r);
                const uint32_t bits = uint32_t(r.cache);
                const uint32_t flag = bits & 1;
                const uint32_t field = (bits >> 1) & field_mask;
                const int32_t magnitude = int32_t((field & (implicit - 1)) + implicit);
                const int32_t value = (field >> pass) ? -magnitude : magnitude;
                block[natural_index(n)] = static_cast<int16_t>(flag ? 0 : value);
                kept.entries[kept.begin - 1] = entry(n, MODE_SINGLE);
                kept.begin -= int(flag);
                const uint32_t used = flag ? 1 : pass + 2;
                r.cache >>= used;
                r.cached -= used;
            }
        };
        int i = list.begin;
        for (;;) {
            keep_unflagged(r, list, i, kept);
            if (i >= list.end) break;
            r.cache >>= 1;  // the entry's flag bit, 1
            r.cached -= 1;
            const uint8_t e = list.entries[i];
            const uint32_t n = e >> 2;
            switch (e & 3) {
                case MODE_UNTOUCHED: {
                    treat_group(n);
                    // The entry, now split-to-be, is visited again at once: its flag is read here
                    // rather than through another dispatch.
                    if (!take_visit_flag(r)) {
                        kept.entries[kept.end++] = entry(n + 4, MODE_SPLIT);
                        ++i;
                        break;
                    }
                    split_entry(list, i, n + 4);
                    if (!take_visit_flag(r)) {
                        kept.entries[kept.end++] = entry(n + 4, MODE_GROUP);
                        ++i;
                        break;
                    }
                    ++i;
                    treat_group(n + 4);
                    break;
                }
                case MODE_SPLIT:
                    split_entry(list, i, n);
                    if (!take_visit_flag(r)) {
                        kept.entries[kept.end++] = entry(n, MODE_GROUP);
                        ++i;
                        break;
                    }
                    ++i;
                    treat_group(n);
                    break;
                case MODE_GROUP:
                    ++i;
                    treat_group(n);
                    break;
                case MODE_SINGLE:
                    if (r.cached < 16) refill(r);
                    block[natural_index(n)] = take_pass_value(r, pass);
                    ++i;
                    break;
            }
        }
        lists.finish_pass();
    }
    reader = r;
}

// Every change counts, and the change that reaches the limit ends the reading wherever it
// happens. One function with the reader's fields in locals: the lambdas below are inlined.
void read_residue(BitReader& reader, uint32_t change_limit, uint8_t residue[64]) {
    BitReader r = reader;
    std::memset(residue, 0, 64);
    SignificanceLists lists;
    {
        PassList& first = lists.walked();
        const uint8_t initial[4] = {entry(4, MODE_UNTOUCHED), entry(24, MODE_UNTOUCHED),
                                    entry(44, MODE_UNTOUCHED), entry(0, MODE_GROUP)};
        std::memcpy(first.entries + first.begin, initial, 4);
        first.end = first.begin + 4;
    }
    uint8_t significant[64];
    uint32_t significant_count = 0;
    uint32_t changes = 0;
    const uint32_t stop_at = change_limit + 1;
    uint8_t mask = 1;

    auto take_bit = [&] {
        if (r.cached == 0) refill(r);
        const uint32_t bit = uint32_t(r.cache) & 1;
        r.cache >>= 1;
        r.cached -= 1;
        return bit;
    };
    // False once the change limit is reached.
    auto become_significant = [&](uint32_t n) {
        significant[significant_count++] = static_cast<uint8_t>(n);
        residue[n] = static_cast<uint8_t>(take_bit() ? -mask : mask);
        return ++changes < stop_at;
    };
    auto treat_group = [&](uint32_t first, PassList& front) {
        if (changes + 4 < stop_at) {
            // No change of this group can reach the limit: each coefficient's flag picks, by
            // masks, between a single entry put in front (1 bit) and a signed value (2 bits).
            if (r.cached < 8) refill(r);
            const uint32_t g = take_sign_group(r);
            for (uint32_t k = 0; k < 4; ++k) {
                const uint32_t n = first + k;
                const uint32_t flag = (g >> k) & 1;
                const uint32_t value = ((g >> (4 + k)) & 1) ? uint32_t(-mask) : mask;
                residue[n] = static_cast<uint8_t>(flag ? 0 : value);
                significant[significant_count] = static_cast<uint8_t>(n);
                significant_count += 1 - flag;
                front.entries[front.begin - 1] = entry(n, MODE_SINGLE);
                front.begin -= int(flag);
            }
            changes += (g >> 8) - 4;  // a flagged coefficient used 1 bit, a changed one 2
            return true;
        }
        for (uint32_t n = first; n < first + 4; ++n) {
            if (take_bit()) {
                front.entries[--front.begin] = entry(n, MODE_SINGLE);
            } else if (!become_significant(n)) {
                return false;
            }
        }
        return true;
    };

    const uint32_t shift = read_bits(r, 3);
    for (uint32_t level = 0; level <= shift; ++level) {
        mask = static_cast<uint8_t>(1u << (shift - level));
        // Refinement of the coefficients significant so far; those whose bits are 0 stay.
        const uint32_t known = significant_count;
        for (uint32_t j = 0; j < known;) {
            if (r.cached < 32) refill(r);
            const uint32_t zeros = uint32_t(std::countr_zero(r.cache | (uint64_t(1) << 32)));
            const uint32_t remaining = known - j;
            const uint32_t take = zeros < remaining ? zeros : remaining;
            r.cache >>= take;
            r.cached -= take;
            j += take;
            if (take == 32 || j == known) continue;
            r.cache >>= 1;
            r.cached -= 1;
            uint8_t& v = residue[significant[j++]];
            v = static_cast<uint8_t>((v & 0x80) ? v - mask : v + mask);
            if (++changes >= stop_at) goto done;
        }
        {
            lists.start_pass();
            PassList& list = lists.walked();
            PassList& kept = lists.next();
            int i = list.begin;
            for (;;) {
                keep_unflagged(r, list, i, kept);
                if (i >= list.end) break;
                r.cache >>= 1;  // the entry's flag bit, 1
                r.cached -= 1;
                const uint8_t e = list.entries[i];
                const uint32_t n = e >> 2;
                switch (e & 3) {
                    case MODE_UNTOUCHED:
                        list.entries[i] = entry(n + 4, MODE_SPLIT);
                        if (!treat_group(n, kept)) goto done;
                        break;  // the entry is visited again at once
                    case MODE_SPLIT:
                        list.entries[i] = entry(n, MODE_GROUP);
                        list.entries[list.end++] = entry(n + 4, MODE_GROUP);
                        list.entries[list.end++] = entry(n + 8, MODE_GROUP);
                        list.entries[list.end++] = entry(n + 12, MODE_GROUP);
                        break;
                    case MODE_GROUP:
                        ++i;
                        if (!treat_group(n, kept)) goto done;
                        break;
                    case MODE_SINGLE:
                        ++i;
                        if (!become_significant(n)) goto done;
                        break;
                }
            }
            lists.finish_pass();
        }
    }
done:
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
