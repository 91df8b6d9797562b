#include "encoder/coefficient_writer.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>

#include "encoder/encoder_kernels.h"

namespace kivo::encoder {
namespace {

constexpr int MODE_UNTOUCHED = 0;  // n .. n + 19
constexpr int MODE_SPLIT = 1;      // n .. n + 15, four groups
constexpr int MODE_GROUP = 2;      // n .. n + 3
constexpr int MODE_SINGLE = 3;     // n

// The list grows at most 64 entries in front and 64 behind its initial entries.
class SignificanceList {
  public:
    explicit SignificanceList(std::initializer_list<uint8_t> initial) {
        front_ = back_ = 80;
        for (uint8_t entry : initial) {
            entries_[back_++] = entry;
        }
    }
    int front() const { return front_; }
    int back() const { return back_; }
    uint8_t& at(int index) { return entries_[index]; }
    void push_front(uint8_t entry) { entries_[--front_] = entry; }
    void push_back(uint8_t entry) { entries_[back_++] = entry; }
    // Drops the entries from back on.
    void cut_back(int back) { back_ = back; }

  private:
    // Only entries between front_ and back_ are ever read, and each is written first: the rest
    // is left unset, as clearing it would cost every block a fill.
    uint8_t entries_[224];
    int front_, back_;
};

uint8_t entry(int number, int mode) { return static_cast<uint8_t>(number * 4 + mode); }

// The coefficient numbers an entry of each mode covers, from its own number up.
constexpr uint64_t SPAN_MASK[4] = {(uint64_t{1} << 20) - 1, 0xFFFF, 0xF, 1};

// Gathers a block's bits in a register and hands them to the writer a word at a time: the walk
// puts one bit at a time, and each put of the writer's own reads and grows its word list.
class WordGatherer {
  public:
    explicit WordGatherer(BitWriter& out) : out_(out) {}
    WordGatherer(const WordGatherer&) = delete;
    WordGatherer& operator=(const WordGatherer&) = delete;
    ~WordGatherer() { out_.put_bits(static_cast<uint32_t>(pending_), count_); }

    void put_bit(uint32_t bit) {
        pending_ |= uint64_t{bit & 1} << count_;
        if (++count_ == 32) {
            spill();
        }
    }
    // 0 <= count <= 32, as the writer's.
    void put_bits(uint32_t value, int count) {
        pending_ |= (uint64_t{value} & ((uint64_t{1} << count) - 1)) << count_;
        count_ += count;
        if (count_ >= 32) {
            spill();
        }
    }

  private:
    void spill() {
        out_.put_bits(static_cast<uint32_t>(pending_), 32);
        pending_ >>= 32;
        count_ -= 32;
    }

    BitWriter& out_;
    uint64_t pending_ = 0;
    int count_ = 0;  // below 32 between puts
};

int bit_length(unsigned value) { return std::bit_width(value); }

// The values of a block by length, gathered as PLANES bit planes (bit k of plane j: bit j of value
// k's length) in registers: a mask per length, or-ed into memory at each value, makes each value
// wait on the store of the one before whenever the two have the same length.
template <int PLANES>
struct LengthPlanes {
    uint64_t plane[PLANES] = {};

    void add(int k, int length) {
        for (int j = 0; j < PLANES; ++j) {
            plane[j] |= uint64_t{static_cast<unsigned>(length >> j) & 1u} << k;
        }
    }
    // The values whose length is `length`.
    uint64_t with_length(int length) const {
        uint64_t mask = ~uint64_t{0};
        for (int j = 0; j < PLANES; ++j) {
            mask &= ((length >> j) & 1) != 0 ? plane[j] : ~plane[j];
        }
        return mask;
    }
};

// bit_length of a magnitude below 1 << 24, read from the exponent of its float: the same count by
// arithmetic a compiler can do for many values at once, where a bit scan goes one value at a time.
int magnitude_length(int magnitude) {
    const uint32_t pattern = std::bit_cast<uint32_t>(static_cast<float>(magnitude));
    return std::max(0, static_cast<int>(pattern >> 23) - 126);
}

// The walk shared by coefficients and residues. The Sink keeps in `significant` the values that are
// significant at the current pass (bit k for coefficient number k) and writes a newly significant
// value; it returns false to stop everything.
template <typename Out, typename Sink>
bool walk_list(SignificanceList& list, Out& out, Sink& sink) {
    // The entries that stay move down over the spent ones as the walk goes, in their order, so that
    // no later pass steps over them.
    int kept = list.front();
    for (int cursor = list.front(); cursor < list.back();) {
        const uint8_t e = list.at(cursor);
        const int n = e >> 2;
        const int mode = e & 3;
        // Numbers past 63 fall off the top of the mask, as the list covers no more.
        const bool any = (sink.significant & (SPAN_MASK[mode] << n)) != 0;
        out.put_bit(any ? 1 : 0);
        if (!any) {
            list.at(kept++) = e;
            ++cursor;
            continue;
        }
        auto treat_group = [&](int start) {
            for (int k = start; k < start + 4; ++k) {
                if (((sink.significant >> k) & 1) != 0) {
                    out.put_bit(0);
                    if (!sink.store(k)) {
                        return false;
                    }
                } else {
                    out.put_bit(1);
                    list.push_front(entry(k, MODE_SINGLE));
                }
            }
            return true;
        };
        switch (mode) {
            case MODE_UNTOUCHED:
                list.at(cursor) = entry(n + 4, MODE_SPLIT);
                if (!treat_group(n)) {
                    return false;
                }
                break;
            case MODE_SPLIT:
                list.at(cursor) = entry(n, MODE_GROUP);
                list.push_back(entry(n + 4, MODE_GROUP));
                list.push_back(entry(n + 8, MODE_GROUP));
                list.push_back(entry(n + 12, MODE_GROUP));
                break;
            case MODE_GROUP:
                ++cursor;
                if (!treat_group(n)) {
                    return false;
                }
                break;
            default:
                ++cursor;
                if (!sink.store(n)) {
                    return false;
                }
                break;
        }
    }
    list.cut_back(kept);
    return true;
}

// The coefficient walk of walk_list, writing. Every significant value is found at its top pass (an
// entry covering it is taken apart down to it within the pass), so a value costs its store code
// wherever it is found: its magnitude below the top bit, then its sign. Which entries hold a
// significant value follows the values, which a processor cannot foresee, so single entries and
// the four values of a group put their bits, stay or move without a branch on that answer.
//
// The bits gather in a register and go to the writer a word at a time, and the list and the
// gathered bits are locals: the byte stores of the list would otherwise make the compiler read
// the rest back from memory after each.
void write_coefficient_passes(BitWriter& writer, const int16_t values[64]) {
    CoefficientLayout layout;
    encoder_kernels().coefficient_layout(values, &layout);
    const uint16_t* store_code = layout.store_code;
    const uint8_t* store_length = layout.store_length;
    uint64_t pending = 0;
    int pending_count = 0;  // below 32 between puts
    // code has no bits from length up; length at most 32.
    const auto put = [&](uint32_t code, int length) {
        pending |= uint64_t{code} << pending_count;
        pending_count += length;
        if (pending_count >= 32) {
            writer.put_bits(static_cast<uint32_t>(pending), 32);
            pending >>= 32;
            pending_count -= 32;
        }
    };
    const int passes = layout.passes;
    put(static_cast<uint32_t>(passes), 4);
    // The list as SignificanceList keeps it.
    uint8_t entries[224];
    int front = 80, back = 80;
    for (uint8_t e : {entry(4, MODE_UNTOUCHED), entry(24, MODE_UNTOUCHED), entry(44, MODE_UNTOUCHED),
                      entry(1, MODE_SINGLE), entry(2, MODE_SINGLE), entry(3, MODE_SINGLE)}) {
        entries[back++] = e;
    }
    uint64_t significant = 0;
    // The four values of a group at n: each significant one a 0 and its store code, each other a 1
    // and a single entry in front (the slot before the front is always free, so the entry is put
    // there either way).
    const auto treat_group = [&](int n) {
        for (int k = n; k < n + 4; ++k) {
            const uint32_t found = static_cast<uint32_t>((significant >> k) & 1);
            const uint32_t all = 0u - found;
            put(((uint32_t{store_code[k]} << 1) & all) | (found ^ 1),
                1 + (store_length[k] & static_cast<int>(all)));
            entries[front - 1] = entry(k, MODE_SINGLE);
            front -= static_cast<int>(found ^ 1);
        }
    };
    for (int pass = passes - 1; pass >= 0; --pass) {
        significant = layout.at_least[pass];
        int kept = front;
        for (int cursor = front; cursor < back;) {
            const uint8_t e = entries[cursor];
            const int n = e >> 2;
            const int mode = e & 3;
            if (mode == MODE_SINGLE) {
                const uint32_t found = static_cast<uint32_t>((significant >> n) & 1);
                const uint32_t all = 0u - found;
                put(((uint32_t{store_code[n]} << 1) | 1) & all,
                    1 + (store_length[n] & static_cast<int>(all)));
                entries[kept] = e;
                kept += static_cast<int>(found ^ 1);
                ++cursor;
                continue;
            }
            const bool any = (significant & (SPAN_MASK[mode] << n)) != 0;
            put(any ? 1 : 0, 1);
            if (!any) {
                entries[kept++] = e;
                ++cursor;
                continue;
            }
            switch (mode) {
                case MODE_UNTOUCHED:
                    entries[cursor] = entry(n + 4, MODE_SPLIT);
                    treat_group(n);
                    break;
                case MODE_SPLIT:
                    entries[cursor] = entry(n, MODE_GROUP);
                    entries[back++] = entry(n + 4, MODE_GROUP);
                    entries[back++] = entry(n + 8, MODE_GROUP);
                    entries[back++] = entry(n + 12, MODE_GROUP);
                    break;
                default:  // a group
                    ++cursor;
                    treat_group(n);
                    break;
            }
        }
        back = kept;
    }
    writer.put_bits(static_cast<uint32_t>(pending), pending_count);
}

// The residue's values by length: at_length[n] holds the values whose magnitude has n bits, found
// in one look at each value rather than one at every level.
struct ResidueLengths {
    uint8_t magnitude[64];
    uint64_t at_length[9];
    int levels_minus_one = 0;

    explicit ResidueLengths(const int8_t values[64]) {
        unsigned all = 0;
        LengthPlanes<4> planes;  // lengths up to 8
        for (int k = 0; k < 64; ++k) {
            const unsigned m = static_cast<unsigned>(std::abs(int{values[k]}));
            magnitude[k] = static_cast<uint8_t>(m);
            all |= m;
            planes.add(k, magnitude_length(static_cast<int>(m)));
        }
        for (int length = 0; length <= 8; ++length) {
            at_length[length] = planes.with_length(length);
        }
        levels_minus_one = all == 0 ? 0 : bit_length(all) - 1;
    }
};

struct ResidueSink {
    // current and significant_order are read only where store has written them: neither is
    // cleared first.
    ResidueSink(const int8_t* values_in, const uint8_t* magnitude_in, WordGatherer& out_in)
        : values(values_in), magnitude(magnitude_in), out(out_in) {}
    const int8_t* values;
    const uint8_t* magnitude;
    WordGatherer& out;
    int mask = 0;
    int changes = 0;
    int change_stop = 1 << 30;
    uint64_t significant = 0;  // not yet changed, and at least mask in magnitude
    uint64_t touched = 0;      // changed at least once
    int8_t current[64];
    uint8_t significant_order[64];
    int significant_count = 0;

    // at_least: the values at least 1 << level in magnitude.
    void start_level(int level, uint64_t at_least) {
        mask = 1 << level;
        significant = at_least & ~touched;
    }
    bool count_change() {
        ++changes;
        return changes < change_stop;
    }
    bool store(int k) {
        significant_order[significant_count++] = static_cast<uint8_t>(k);
        significant &= ~(uint64_t{1} << k);
        touched |= uint64_t{1} << k;
        const bool negative = values[k] < 0;
        out.put_bit(negative ? 1 : 0);
        current[k] = static_cast<int8_t>(negative ? -mask : mask);
        return count_change();
    }
    bool refine() {
        const int count = significant_count;
        for (int i = 0; i < count; ++i) {
            const int k = significant_order[i];
            const bool set = (magnitude[k] & mask) != 0;
            out.put_bit(set ? 1 : 0);
            if (set) {
                current[k] = static_cast<int8_t>(current[k] < 0 ? current[k] - mask : current[k] + mask);
                if (!count_change()) {
                    return false;
                }
            }
        }
        return true;
    }
};

// Writes the residue stream, stopping right after change_stop changes.
void write_residue_levels(WordGatherer& out, const int8_t values[64], int change_stop) {
    const ResidueLengths lengths(values);
    ResidueSink sink{values, lengths.magnitude, out};
    sink.change_stop = change_stop;
    out.put_bits(static_cast<uint32_t>(lengths.levels_minus_one), 3);
    SignificanceList list{entry(4, MODE_UNTOUCHED), entry(24, MODE_UNTOUCHED), entry(44, MODE_UNTOUCHED),
                          entry(0, MODE_GROUP)};
    uint64_t at_least = 0;
    for (int level = lengths.levels_minus_one; level >= 0; --level) {
        // No value is longer than the first level's.
        at_least |= lengths.at_length[level + 1];
        sink.start_level(level, at_least);
        if (!sink.refine() || !walk_list(list, out, sink)) {
            break;
        }
    }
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
    int16_t wide[64];
    for (int k = 0; k < 64; ++k) {
        wide[k] = values[k];
    }
    CoefficientLayout layout;
    encoder_kernels().coefficient_layout(wide, &layout);
    const int first_length = std::bit_width(static_cast<unsigned>(std::abs(int{values[0]})));
    const int levels_minus_one = std::max(std::max(layout.passes, first_length) - 1, 0);
    int8_t current[64];             // read only once a value is touched
    uint8_t significant_order[64];  // the touched values in the order they were first changed
    int ordered = 0;
    uint64_t touched = 0;
    int changes = 0;
    size_t bits = 3;  // the level field
    // The list as SignificanceList keeps it, in locals.
    uint8_t entries[224];
    int front = 80, back = 80;
    for (uint8_t e : {entry(4, MODE_UNTOUCHED), entry(24, MODE_UNTOUCHED), entry(44, MODE_UNTOUCHED),
                      entry(0, MODE_GROUP)}) {
        entries[back++] = e;
    }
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
        // A value that may be significant (found): its flag, and when found its sign and change.
        // Returns false where the plan ends.
        const auto store_if = [&](int k, uint64_t found) {
            bits += 1 + found;
            const int sign = int{values[k]} >> 31;  // -1 or 0, so that no branch waits on the sign
            const int8_t value = static_cast<int8_t>((mask ^ sign) - sign);
            current[k] = value;  // k is not yet touched, so nothing reads it unless it is found
            significant_order[ordered] = static_cast<uint8_t>(k);
            ordered += static_cast<int>(found);
            touched |= found << k;
            plan[changes] = {static_cast<uint32_t>(bits), static_cast<uint8_t>(k), value};
            if ((found & uint64_t{bits >= bits_limit}) != 0) {
                return false;
            }
            changes += static_cast<int>(found);
            return changes < change_stop;
        };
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
                if (!store_if(n, found)) {
                    return changes;
                }
                continue;
            }
            ++bits;
            if ((significant & (SPAN_MASK[mode] << n)) == 0) {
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
                // The slot before the front is always free, so a value not found waits there
                // as a single entry either way.
                entries[front - 1] = entry(k, MODE_SINGLE);
                front -= static_cast<int>(found ^ 1);
                if (!store_if(k, found)) {
                    return changes;
                }
            }
        }
        back = kept;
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
    WordGatherer gathered(out);
    write_residue_levels(gathered, values, change_count);
}

}  // namespace kivo::encoder
