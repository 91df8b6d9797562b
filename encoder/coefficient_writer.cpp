/*
 * Codes values plane by plane from the highest bit down, over a list whose entries stand for
 * ranges of coefficients that are still insignificant. walk_list asks whether a range holds a
 * significant value, splits it if so, and leaves the writing of the value to a sink. The list
 * lives through all passes of a block, so each pass continues from the splits of the one before.
 * Coefficients are written whole when they become significant, while residues get their sign first
 * and one more bit per later plane. plan_residue and write_residue share run_residue, which is why
 * the planned bit counts hold for the real stream.
 */
#include "encoder/coefficient_writer.h"

#include <cstdlib>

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
        // Starting at 80 leaves room on both sides: 64 entries in front end at index 16, and six
        // initial entries plus 64 behind end below 150 of the 224.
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

  private:
    uint8_t entries_[224] = {};
    int front_, back_;
};

// The number takes the upper six bits and the mode the lower two, so entry(63, MODE_SINGLE) is 255
// and still fits. The value 0 marks a removed entry; it would also be number 0 with
// MODE_UNTOUCHED, so that pair must not be put in a list.
uint8_t entry(int number, int mode) { return static_cast<uint8_t>(number * 4 + mode); }

int entry_span(int mode) {
    switch (mode) {
        case MODE_UNTOUCHED:
            return 20;
        case MODE_SPLIT:
            return 16;
        case MODE_GROUP:
            return 4;
        default:
            return 1;
    }
}

// Gives 0 for 0 and 3 for 5; callers use it as the number of planes.
int bit_length(unsigned value) {
    int length = 0;
    while (value != 0) {
        ++length;
        value >>= 1;
    }
    return length;
}

// The walk shared by coefficients and residues. The Sink decides what "significant" means at the
// current pass and writes a newly significant value; it returns false to stop everything.
template <typename Sink>
bool walk_list(SignificanceList& list, BitWriter& out, Sink& sink) {
    // The start is fixed but the end is read again on every turn. Entries pushed in front were
    // just found insignificant and wait for the next pass, while entries pushed behind are still
    // visited in this one.
    const int first = list.front();
    for (int cursor = first; cursor < list.back();) {
        const uint8_t e = list.at(cursor);
        if (e == 0) {
            ++cursor;
            continue;
        }
        const int n = e >> 2;
        const int mode = e & 3;
        bool any = false;
        for (int k = n; k < n + entry_span(mode) && k < 64; ++k) {
            any = any || sink.significant(k);
        }
        // One bit answers for the whole range; after a 0 the entry stays as it is for the next
        // pass.
        out.put_bit(any ? 1 : 0);
        if (!any) {
            ++cursor;
            continue;
        }
        auto treat_group = [&](int start) {
            // Inside a group the bit has the opposite sense: 0 announces a significant value,
            // which follows at once, and 1 sends the coefficient to the front of the list as a
            // single.
            for (int k = start; k < start + 4; ++k) {
                if (sink.significant(k)) {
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
                // The cursor stays put, so the shortened entry is asked about next. Entry 4, for
                // example, codes coefficients 4 to 7 here and then asks about 8 to 23.
                list.at(cursor) = entry(n + 4, MODE_SPLIT);
                if (!treat_group(n)) {
                    return false;
                }
                break;
            case MODE_SPLIT:
                // The first quarter replaces the entry and is asked about next; the other three
                // wait at the back until later in this pass.
                list.at(cursor) = entry(n, MODE_GROUP);
                list.push_back(entry(n + 4, MODE_GROUP));
                list.push_back(entry(n + 8, MODE_GROUP));
                list.push_back(entry(n + 12, MODE_GROUP));
                break;
            case MODE_GROUP:
                // Removed entries are zeroed in place rather than closed up, so the indices of the
                // others stay valid during the walk.
                list.at(cursor) = 0;
                ++cursor;
                if (!treat_group(n)) {
                    return false;
                }
                break;
            default:
                // The bit already written covers just this coefficient, so the value follows
                // without another question.
                list.at(cursor) = 0;
                ++cursor;
                if (!sink.store(n)) {
                    return false;
                }
                break;
        }
    }
    return true;
}

struct CoefficientSink {
    const int16_t* values;
    BitWriter& out;
    int pass;
    bool significant(int k) const { return k != 0 && std::abs(int{values[k]}) >= (1 << pass); }
    bool store(int k) {
        const int v = values[k];
        const unsigned magnitude = static_cast<unsigned>(std::abs(v));
        if (pass > 0) {
            // Larger values left the list in earlier passes, so the magnitude lies between 2^pass
            // and 2^(pass + 1) - 1 and its top bit need not be sent. In pass 3, -13 is written as
            // 13 - 8 = 5 in three bits, then a sign bit of 1.
            out.put_bits(magnitude - (1u << pass), pass);
        }
        out.put_bit(v < 0 ? 1 : 0);
        return true;
    }
};

// current holds the values as built up so far. A nonzero entry there means the coefficient is
// significant already, and significant_order records the sequence in which refine must visit them.
struct ResidueSink {
    const int8_t* values;
    BitWriter& out;
    int mask = 0;
    int changes = 0;
    int change_stop = 1 << 30;
    int8_t current[64] = {};
    uint8_t significant_order[64] = {};
    int significant_count = 0;
    std::vector<ResidueChange>* plan = nullptr;
    size_t bits_start = 0;

    bool significant(int k) const { return current[k] == 0 && std::abs(int{values[k]}) >= mask; }
    // Has to run after the bit is written and current is updated, because the plan stores both. It
    // returns false on reaching change_stop, which ends the stream right there, even in the middle
    // of a pass.
    bool count_change(int k) {
        ++changes;
        if (plan != nullptr) {
            plan->push_back(
                {static_cast<uint32_t>(out.bit_count() - bits_start), static_cast<uint8_t>(k), current[k]});
        }
        return changes < change_stop;
    }
    bool store(int k) {
        significant_order[significant_count++] = static_cast<uint8_t>(k);
        const bool negative = values[k] < 0;
        out.put_bit(negative ? 1 : 0);
        current[k] = static_cast<int8_t>(negative ? -mask : mask);
        return count_change(k);
    }
    // Each known value gets one bit per plane, but just a set bit counts as a change. -6 starts as
    // -4 at mask 4, becomes -6 at mask 2, and gets a 0 bit without a change at mask 1.
    bool refine() {
        const int count = significant_count;
        for (int i = 0; i < count; ++i) {
            const int k = significant_order[i];
            const bool set = (std::abs(int{values[k]}) & mask) != 0;
            out.put_bit(set ? 1 : 0);
            if (set) {
                current[k] = static_cast<int8_t>(current[k] < 0 ? current[k] - mask : current[k] + mask);
                if (!count_change(k)) {
                    return false;
                }
            }
        }
        return true;
    }
};

void run_residue(BitWriter& out, const int8_t values[64], int change_stop, std::vector<ResidueChange>* plan) {
    int largest = 0;
    for (int k = 0; k < 64; ++k) {
        largest = std::max(largest, std::abs(int{values[k]}));
    }
    // A largest magnitude of 100 has 7 bits and gives 6. All-zero input gives 0 as well, so one
    // level still runs and writes its questions.
    const int levels_minus_one = largest == 0 ? 0 : bit_length(static_cast<unsigned>(largest)) - 1;
    ResidueSink sink{values, out};
    sink.change_stop = change_stop;
    sink.plan = plan;
    sink.bits_start = out.bit_count();
    out.put_bits(static_cast<uint32_t>(levels_minus_one), 3);
    SignificanceList list{entry(4, MODE_UNTOUCHED), entry(24, MODE_UNTOUCHED), entry(44, MODE_UNTOUCHED),
                          entry(0, MODE_GROUP)};
    for (int level = levels_minus_one; level >= 0; --level) {
        sink.mask = 1 << level;
        // Refining comes before the walk, so a value that becomes significant at this level gets
        // its first refinement bit at the next.
        if (!sink.refine() || !walk_list(list, out, sink)) {
            return;
        }
    }
}

}  // namespace

void write_coefficients(BitWriter& out, const int16_t values[64]) {
    int largest = 0;
    for (int k = 1; k < 64; ++k) {
        largest = std::max(largest, std::abs(int{values[k]}));
    }
    // Magnitudes up to COEFFICIENT_LIMIT need at most 15 passes, which fit the 4-bit field. If all
    // values but the DC are zero, the field holds 0 and nothing follows it.
    const int passes = bit_length(static_cast<unsigned>(largest));
    out.put_bits(static_cast<uint32_t>(passes), 4);
    SignificanceList list{entry(4, MODE_UNTOUCHED), entry(24, MODE_UNTOUCHED), entry(44, MODE_UNTOUCHED),
                          entry(1, MODE_SINGLE),    entry(2, MODE_SINGLE),     entry(3, MODE_SINGLE)};
    for (int pass = passes - 1; pass >= 0; --pass) {
        CoefficientSink sink{values, out, pass};
        walk_list(list, out, sink);
    }
}

std::vector<ResidueChange> plan_residue(const int8_t values[64]) {
    std::vector<ResidueChange> plan;
    BitWriter scratch;
    // The stop lies far beyond any possible number of changes, so the plan covers the complete
    // stream; for all-zero values it stays empty.
    run_residue(scratch, values, 1 << 30, &plan);
    return plan;
}

void write_residue(BitWriter& out, const int8_t values[64], int change_count) {
    // Stored minus one so that 128 changes fit in seven bits. This field comes before the position
    // from which ResidueChange counts its bits.
    out.put_bits(static_cast<uint32_t>(change_count - 1), 7);
    run_residue(out, values, change_count, nullptr);
}

}  // namespace kivo::encoder
