#include "encoder/coefficient_writer.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "encoder/encoder_kernels.h"

namespace kivo::encoder {
namespace {

// The significance list the reader builds, walked once a pass (a level, for residues) from its
// front to its back. Each entry covers some coefficient numbers and puts a bit: whether any value
// it covers is significant at this pass. One that is not stays, moved down over the spent entries
// in its order so that no later pass steps over them. One that is: an untouched entry (numbers n
// to n + 19) treats its first group of four and becomes a split entry in its place, taken next; a
// split entry (n to n + 15) becomes the group at n, taken next, and puts the other three groups at
// the back; a group treats its four values (for each, a 0 and the value's own bits when it is
// significant, otherwise a 1 and a single entry for it at the front, taken from the next pass on);
// a single entry puts the value's own bits. Spent groups and singles leave the list. The list
// grows at most 64 entries in front and 64 behind its initial entries, which start at slot 80 of
// 224; slots outside the live ones are never read before they are written, and none is cleared.
//
// Each walk below keeps the list, its bit count or gathered bits and its other state in locals:
// the byte stores of the list would otherwise make the compiler read the rest back from memory
// after each.
constexpr int MODE_UNTOUCHED = 0;  // n .. n + 19
constexpr int MODE_SPLIT = 1;      // n .. n + 15, four groups
constexpr int MODE_GROUP = 2;      // n .. n + 3
constexpr int MODE_SINGLE = 3;     // n

// The number takes the upper six bits and the mode the lower two, so entry(63, MODE_SINGLE) is 255
// and still fits. The value 0 marks a removed entry; it would also be number 0 with
// MODE_UNTOUCHED, so that pair must not be put in a list.
uint8_t entry(int number, int mode) { return static_cast<uint8_t>(number * 4 + mode); }

// The coefficient numbers an entry of each mode covers, from its own number up.
constexpr uint64_t SPAN_MASK[4] = {(uint64_t{1} << 20) - 1, 0xFFFF, 0xF, 1};

// The bit length of a magnitude below 1 << 24, read from the exponent of its float: the same count by
// arithmetic a compiler can do for many values at once, where a bit scan goes one value at a time.
int magnitude_length(int magnitude) {
    const uint32_t pattern = std::bit_cast<uint32_t>(static_cast<float>(magnitude));
    return std::max(0, static_cast<int>(pattern >> 23) - 126);
}

// A writer's bits gathered in a register and handed on a word at a time.
class GatheredBits {
  public:
    explicit GatheredBits(BitWriter& writer) : writer_(writer) {}

    // code has no bits from length up; length at most 32.
    [[gnu::always_inline]] void put(uint64_t code, int length) {
        pending_ |= code << count_;
        count_ += length;
        if (count_ >= 32) {
            writer_.put_bits(static_cast<uint32_t>(pending_), 32);
            pending_ >>= 32;
            count_ -= 32;
        }
    }

    void finish() { writer_.put_bits(static_cast<uint32_t>(pending_), count_); }

  private:
    BitWriter& writer_;
    uint64_t pending_ = 0;
    int count_ = 0;  // below 32 between puts
};

// One pass of the list walk over the live entries from front to back, the values significant at
// this pass in `significant`. `flag(any)` takes the bit of an entry that is not a single;
// `value(k, found, single)` takes each value that may be significant (a single entry's, or one of a
// treated group's, which waits as a single entry when not found) and returns false where the walk
// ends, which ends the pass with false.
template <class Flag, class Value>
[[gnu::always_inline]] inline bool walk_list_pass(uint8_t* entries, int& front, int& back,
                                                  uint64_t significant, Flag&& flag, Value&& value) {
    int kept = front;
    for (int cursor = front; cursor < back;) {
        const uint8_t e = entries[cursor];
        const int n = e >> 2;
        const int mode = e & 3;
        if (mode == MODE_SINGLE) {
            const uint64_t found = (significant >> n) & 1;
            entries[kept] = e;
            kept += static_cast<int>(found ^ 1);
            ++cursor;
            if (!value(n, found, std::true_type{})) {
                return false;
            }
            continue;
        }
        const bool any = (significant & (SPAN_MASK[mode] << n)) != 0;
        flag(any);
        if (!any) {
            entries[kept++] = e;
            ++cursor;
            continue;
        }
        if (mode == MODE_SPLIT) {
            entries[cursor] = entry(n, MODE_GROUP);
            entries[back++] = entry(n + 4, MODE_GROUP);
            entries[back++] = entry(n + 8, MODE_GROUP);
            entries[back++] = entry(n + 12, MODE_GROUP);
            continue;
        }
        if (mode == MODE_UNTOUCHED) {
            entries[cursor] = entry(n + 4, MODE_SPLIT);
        } else {
            ++cursor;
        }
        for (int k = n; k < n + 4; ++k) {
            const uint64_t found = (significant >> k) & 1;
            // The slot before the front is always free, so a value not found waits there as a
            // single entry either way.
            entries[front - 1] = entry(k, MODE_SINGLE);
            front -= static_cast<int>(found ^ 1);
            if (!value(k, found, std::false_type{})) {
                return false;
            }
        }
    }
    back = kept;
    return true;
}

// The coefficient walk, writing. Every significant value is found at its top pass (an
// entry covering it is taken apart down to it within the pass), so a value costs its store code
// wherever it is found: its magnitude below the top bit, then its sign. Which entries hold a
// significant value follows the values, which a processor cannot foresee, so single entries and
// the four values of a group put their bits, stay or move without a branch on that answer.
// The bits gather in a register and go to the writer a word at a time.
void write_coefficient_passes(BitWriter& writer, const int16_t values[64]) {
    CoefficientLayout layout;
    encoder_kernels().coefficient_layout(values, &layout);
    const uint16_t* store_code = layout.store_code;
    const uint8_t* store_length = layout.store_length;
    GatheredBits bits(writer);
    const int passes = layout.passes;
    bits.put(static_cast<uint32_t>(passes), 4);
    uint8_t entries[224];
    int front = 80, back = 80;
    for (uint8_t e : {entry(4, MODE_UNTOUCHED), entry(24, MODE_UNTOUCHED), entry(44, MODE_UNTOUCHED),
                      entry(1, MODE_SINGLE), entry(2, MODE_SINGLE), entry(3, MODE_SINGLE)}) {
        entries[back++] = e;
    }
    const auto flag = [&](bool any) { bits.put(any ? 1 : 0, 1); };
    // A significant value: its store code after a 1 (single entry) or a 0 (in a group); any other
    // a 0 or a 1.
    const auto value = [&](int k, uint64_t found, auto single) {
        const uint32_t all = 0u - static_cast<uint32_t>(found);
        const uint32_t code = single
                                  ? ((uint32_t{store_code[k]} << 1) | 1) & all
                                  : ((uint32_t{store_code[k]} << 1) & all) | static_cast<uint32_t>(found ^ 1);
        bits.put(code, 1 + (store_length[k] & static_cast<int>(all)));
        return true;
    };
    for (int pass = passes - 1; pass >= 0; --pass) {
        walk_list_pass(entries, front, back, layout.at_least[pass], flag, value);
    }
    bits.finish();
}

// A residue's coefficient layout (its values widened), the bit length of its value 0, and the
// top level the stream starts from, as its writing and its planning both take them.
struct ResidueLayout {
    CoefficientLayout layout;
    int first_length;
    int levels_minus_one;
};

ResidueLayout residue_layout(const int8_t values[64]) {
    int16_t wide[64];
    for (int k = 0; k < 64; ++k) {
        wide[k] = values[k];
    }
    ResidueLayout r;
    encoder_kernels().coefficient_layout(wide, &r.layout);
    r.first_length = std::bit_width(static_cast<unsigned>(std::abs(int{values[0]})));
    r.levels_minus_one = std::max(std::max(r.layout.passes, r.first_length) - 1, 0);
    return r;
}

// A residue's list before its first level, from slot `front`: returns its back.
int start_residue_list(uint8_t entries[224], int front) {
    int back = front;
    for (uint8_t e : {entry(4, MODE_UNTOUCHED), entry(24, MODE_UNTOUCHED), entry(44, MODE_UNTOUCHED),
                      entry(0, MODE_GROUP)}) {
        entries[back++] = e;
    }
    return back;
}

// Writes the residue stream, stopping right after change_stop changes. Each level first refines the
// values already changed, a bit each in the order they were first changed (set where the level's
// bit of the magnitude is), then walks the list, where a value found puts its sign. Each set
// refinement bit and each value found is a change. Levels and refinement bits come from the
// coefficient layout as plan_changes takes them; the bits are gathered as write_coefficient_passes
// gathers them.
void write_residue_levels(BitWriter& writer, const int8_t values[64], int change_stop) {
    const ResidueLayout r = residue_layout(values);
    const CoefficientLayout& layout = r.layout;
    const int first_length = r.first_length;
    const int levels_minus_one = r.levels_minus_one;
    GatheredBits bits(writer);
    bits.put(static_cast<uint32_t>(levels_minus_one), 3);
    uint8_t significant_order[64];
    int ordered = 0;
    uint64_t touched = 0;
    int changes = 0;
    uint8_t entries[224];
    int front = 80, back = start_residue_list(entries, front);
    const auto flag = [&](bool any) { bits.put(any ? 1 : 0, 1); };
    // A value that may be significant (found): when found, its sign after a 1 (single entry) or a 0
    // (in a group), and a change; any other a 0 or a 1.
    const auto value = [&](int k, uint64_t found, auto single) {
        const uint64_t sign = uint64_t{values[k] < 0};
        bits.put(single ? (1 | sign << 1) & (0 - found) : (found != 0 ? sign << 1 : 1),
                 1 + static_cast<int>(found));
        significant_order[ordered] = static_cast<uint8_t>(k);
        ordered += static_cast<int>(found);
        touched |= found << k;
        changes += static_cast<int>(found);
        return changes < change_stop;
    };
    for (int level = levels_minus_one; level >= 0; --level) {
        const uint64_t at_least = layout.at_least[level] | uint64_t{level < first_length};
        const int mask = 1 << level;
        // Refinement: a bit for each touched value in order, up to the change that ends the stream.
        uint64_t set = 0;
        for (int i = 0; i < ordered; ++i) {
            set |= uint64_t{(layout.store_code[significant_order[i]] & mask) != 0} << i;
        }
        int refined = ordered;
        const int set_count = std::popcount(set);
        const bool ends = changes + set_count >= change_stop;
        if (ends) {
            uint64_t rest = set;
            for (int c = changes + 1; c < change_stop; ++c) {
                rest &= rest - 1;
            }
            refined = std::countr_zero(rest) + 1;
        }
        const uint64_t sent = refined == 64 ? set : set & ((uint64_t{1} << refined) - 1);
        bits.put(sent & 0xFFFFFFFFu, std::min(refined, 32));
        if (refined > 32) {
            bits.put(sent >> 32, refined - 32);
        }
        if (ends) {
            break;
        }
        changes += set_count;
        if (!walk_list_pass(entries, front, back, at_least & ~touched, flag, value)) {
            break;
        }
    }
    bits.finish();
}

// write_residue_levels' walk, counted, listing each change with the bits at which it lands; it
// stops at change_stop changes, or before a change that lands at bits_limit or more. Returns the
// number of changes listed.
//
// The state is kept in locals, so that the byte stores of the list and the plan do not make the
// compiler read it back from memory; single entries and the values of a group are taken without
// a branch on whether they are significant (which follows the values, and no processor foresees):
// a value not found puts its change down where the next one would go, and does not count it.
//
// The values' levels come from the coefficient layout, which leaves the DC out of its masks: a
// residue's value 0 is added to them here. Refinement reads a magnitude's bits below its top, which
// its store code has as they are.
int plan_changes(const int8_t values[64], ResidueChange* plan, int change_stop, size_t bits_limit) {
    const ResidueLayout r = residue_layout(values);
    const CoefficientLayout& layout = r.layout;
    const int first_length = r.first_length;
    const int levels_minus_one = r.levels_minus_one;
    int8_t current[64];             // read only once a value is touched
    uint8_t significant_order[64];  // the touched values in the order they were first changed
    int ordered = 0;
    uint64_t touched = 0;
    int changes = 0;
    size_t bits = 3;  // the level field
    uint8_t entries[224];
    int front = 80, back = start_residue_list(entries, front);
    for (int level = levels_minus_one; level >= 0; --level) {
        const uint64_t at_least = layout.at_least[level] | uint64_t{level < first_length};
        const int mask = 1 << level;
        const uint64_t significant = at_least & ~touched;
        // Refinement: each touched value takes one bit, and a change lands one bit past the
        // values before it in the order, whatever they were.
        const size_t start = bits;
        uint64_t set = 0;
        for (int i = 0; i < ordered; ++i) {
            set |= uint64_t{(layout.store_code[significant_order[i]] & mask) != 0} << i;
        }
        for (; set != 0; set &= set - 1) {
            const int i = std::countr_zero(set);
            const int k = significant_order[i];
            const size_t at = start + static_cast<size_t>(i) + 1;
            if (at >= bits_limit) {
                return changes;
            }
            const int sign = int{current[k]} >> 31;
            current[k] = static_cast<int8_t>(current[k] + ((mask ^ sign) - sign));
            plan[changes] = {static_cast<uint32_t>(at), static_cast<uint8_t>(k), current[k]};
            if (++changes >= change_stop) {
                return changes;
            }
        }
        bits = start + static_cast<size_t>(ordered);
        const auto flag = [&](bool) { ++bits; };
        // A value that may be significant (found): its flag, and when found its sign and change.
        // Returns false where the plan ends.
        const auto value = [&](int k, uint64_t found, auto) {
            bits += 1 + found;
            const int sign = int{values[k]} >> 31;  // -1 or 0, so that no branch waits on the sign
            const int8_t changed = static_cast<int8_t>((mask ^ sign) - sign);
            current[k] = changed;  // k is not yet touched, so nothing reads it unless it is found
            significant_order[ordered] = static_cast<uint8_t>(k);
            ordered += static_cast<int>(found);
            touched |= found << k;
            plan[changes] = {static_cast<uint32_t>(bits), static_cast<uint8_t>(k), changed};
            if ((found & uint64_t{bits >= bits_limit}) != 0) {
                return false;
            }
            changes += static_cast<int>(found);
            return changes < change_stop;
        };
        if (!walk_list_pass(entries, front, back, significant, flag, value)) {
            return changes;
        }
    }
    return changes;
}

}  // namespace

void coefficient_layout(const int16_t values[64], CoefficientLayout* layout) {
    std::fill(layout->at_least, layout->at_least + 16, uint64_t{0});
    layout->passes = 0;
    for (int k = 0; k < 64; ++k) {
        const int magnitude = std::abs(int{values[k]});
        const int length = magnitude_length(magnitude);
        const int top = std::max(length - 1, 0);
        layout->store_code[k] =
            static_cast<uint16_t>(length == 0 ? 0 : (magnitude - (1 << top)) | (int{values[k] < 0} << top));
        layout->store_length[k] = static_cast<uint8_t>(top + 1);
        if (k == 0) {
            continue;
        }
        for (int p = 0; p < length; ++p) {
            layout->at_least[p] |= uint64_t{1} << k;
        }
        layout->passes = std::max(layout->passes, length);
    }
}

void write_coefficients(BitWriter& out, const int16_t values[64]) { write_coefficient_passes(out, values); }

// The count of the walk's bits without the walk. Each entry of the list costs one bit at every pass
// from the one that makes it down to the one where something it covers turns significant (its
// trigger, the top pass of the largest value it covers), or down to pass 0 when nothing does; the
// order of the entries changes where bits go, never how many there are. A value written costs its
// length (magnitude below the top bit, and the sign) wherever it is found.
int coefficient_bits(const int16_t values[64]) {
    int own_top[64];  // each value's top pass (-1: zero)
    int bits = 4;
    for (int k = 0; k < 64; ++k) {
        own_top[k] = magnitude_length(std::abs(int{values[k]})) - 1;
        bits += own_top[k] + 1;
    }
    // group_top[g]: the top pass of the largest of numbers 4g..4g+3 (group 0: of numbers 1 to 3), the
    // trigger of an entry being the largest of its groups' tops.
    int group_top[16];
    for (int g = 0; g < 16; ++g) {
        group_top[g] = std::max(std::max(own_top[4 * g], own_top[4 * g + 1]),
                                std::max(own_top[4 * g + 2], own_top[4 * g + 3]));
    }
    // The DC is not coded here.
    bits -= own_top[0] + 1;
    own_top[0] = -1;
    group_top[0] = std::max({own_top[1], own_top[2], own_top[3]});
    int top = -1;  // the first pass
    for (int g = 0; g < 16; ++g) {
        top = std::max(top, group_top[g]);
    }
    if (top < 0) {
        return bits;
    }
    // The trigger of an entry covering numbers first..last (-1: none); every entry past the first
    // three covers whole groups of four from number 4 on.
    const auto trigger = [&](int first, int last) {
        int t = -1;
        for (int g = first / 4; g <= last / 4; ++g) {
            t = std::max(t, group_top[g]);
        }
        return t;
    };
    // One bit a pass from `made` down to the trigger, or to pass 0.
    const auto alive = [](int made, int t) { return t >= 0 ? made - t + 1 : made + 1; };
    // A group found at pass t: a bit for each of its four, then every one not yet significant
    // waits as a single entry from the next pass down to its own top pass (or to pass 0).
    const auto group = [&](int first, int t) {
        int group_bits = 4;
        for (int k = first; k < first + 4; ++k) {
            const int own = own_top[k];
            if (own < t) {
                group_bits += t - std::max(own, 0);
            }
        }
        return group_bits;
    };
    for (int k = 1; k <= 3; ++k) {
        bits += alive(top, own_top[k]);
    }
    for (int n : {4, 24, 44}) {
        const int whole = trigger(n, n + 19);
        bits += alive(top, whole);
        if (whole < 0) {
            continue;
        }
        bits += group(n, whole);
        const int split = trigger(n + 4, n + 19);
        bits += alive(whole, split);
        if (split < 0) {
            continue;
        }
        for (int g = n + 4; g < n + 20; g += 4) {
            const int t = trigger(g, g + 3);
            bits += alive(split, t);
            if (t >= 0) {
                bits += group(g, t);
            }
        }
    }
    return bits;
}

int plan_residue(const int8_t values[64], ResidueChange plan[RESIDUE_CHANGE_LIMIT]) {
    // The change one past the limit is counted, not recorded: it tells a full plan from a cut one.
    ResidueChange recorded[RESIDUE_CHANGE_LIMIT + 1];
    const int changes = plan_changes(values, recorded, RESIDUE_CHANGE_LIMIT + 1, SIZE_MAX);
    std::copy(recorded, recorded + std::min(changes, RESIDUE_CHANGE_LIMIT), plan);
    return changes;
}

int plan_residue(const int8_t values[64], ResidueChange plan[RESIDUE_CHANGE_LIMIT], uint32_t bits_limit) {
    return plan_changes(values, plan, RESIDUE_CHANGE_LIMIT, bits_limit);
}

void write_residue(BitWriter& out, const int8_t values[64], int change_count) {
    out.put_bits(static_cast<uint32_t>(change_count - 1), 7);
    write_residue_levels(out, values, change_count);
}

}  // namespace kivo::encoder
