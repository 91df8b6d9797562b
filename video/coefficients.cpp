#include "video/coefficients.h"

#include <bit>
#include <cstring>

namespace kivo {

namespace {

constexpr uint8_t MODE_UNTOUCHED = 0;  // n .. n + 19: a group, then sixteen more
constexpr uint8_t MODE_SPLIT = 1;      // n .. n + 15: four groups
constexpr uint8_t MODE_GROUP = 2;      // n .. n + 3
constexpr uint8_t MODE_SINGLE = 3;     // n

constexpr uint8_t entry(uint32_t number, uint8_t mode) { return static_cast<uint8_t>(number * 4 + mode); }

// The significance list in two parts, both kept without empty entries. The single-coefficient
// entries put in front form the front part: for each a pass reads a flag and maybe a value, no
// more, so a loop of their own walks them without a dispatch on the mode. The back part holds the
// rest in list order: the groups, the three initial single entries among them, and what is
// appended behind. Every coefficient number lies in at most one group, so at most 64 single
// entries are ever put in front, and at most 15 entries ever make the back part (6 at the start,
// 3 appended by each of the three splits).
//
// A pass walks the front part, then the back part, and builds the next pass's lists in the other
// buffers: the entries that stay are appended there, and the single entries the pass puts in front
// go before the front part's (the last one put first). A front entry holds what the reader needs
// to store the value: the natural index for coefficients, the coefficient number for residues.
// The slack behind each part lets its entries be moved 32 (front) or 16 (back) at a time.
constexpr uint32_t FRONT_STEP = 32, BACK_STEP = 16;
constexpr int FRONT_MIDDLE = 68;  // 64 entries put in front at most, and the word stored ahead
constexpr int FRONT_SIZE = FRONT_MIDDLE + 64 + int(FRONT_STEP);
constexpr int BACK_SIZE = 15 + int(BACK_STEP);

struct ListBuffers {
    alignas(16) uint8_t fronts[2][FRONT_SIZE];
    alignas(16) uint8_t backs[2][BACK_SIZE];
};

inline void consume(BitReader& r, uint32_t n) {
    r.cache >>= n;
    r.cached -= n;
}

inline uint32_t take_bit(BitReader& r) {
    if (r.cached == 0) refill(r);
    const uint32_t bit = uint32_t(r.cache) & 1;
    consume(r, 1);
    return bit;
}

// Keeps the entries from e on whose flag bits are 0, up to the first flag 1, whose bit it takes.
// Returns false when all entries up to `end` were kept. Entries are moved STEP at a time (the
// slack behind each part takes the surplus): 16 for the back part, whose at most 15 entries one
// step settles, so its loop is gone at compile time, and 32 for the front part (up to 64).
template <uint32_t STEP, typename Entry>
inline bool keep_unflagged(BitReader& r, Entry*& e, const uint8_t* end, uint8_t*& kept) {
    static_assert(STEP == BACK_STEP || STEP == FRONT_STEP, "a refill leaves 56 bits: a step and a flag");
    for (;;) {
        refill(r);
        const uint32_t remaining = uint32_t(end - e);
        const uint32_t zeros = uint32_t(std::countr_zero(r.cache | (uint64_t(1) << STEP)));
        const uint32_t take = zeros < remaining ? zeros : remaining;
        std::memcpy(kept, e, STEP);
        kept += take;
        e += take;
        if (zeros >= remaining) {
            consume(r, take);
            return false;
        }
        if (STEP == BACK_STEP || zeros < STEP) {
            consume(r, take + 1);
            return true;
        }
        consume(r, STEP);
    }
}

// A front part whose flagged entries carry one bit after the flag (a sign), read a window of
// flags at a time instead of entry by entry. Each entry is a token: 0 (kept) or 1 then its sign.
// Which bits of a window are signs follows from the bits alone, with carries instead of a walk:
// in a run of ones that starts on a token, every second one is a sign, so a subtraction that
// borrows through each run marks them (the escape trick of text scanners). A flagged token at
// bit p is then entry p - (flagged tokens before it), and the reads no longer wait on each other.
constexpr uint32_t SIGN_WINDOW = 55;  // token starts per refill: a two-bit token at 54 ends at bit 56

// The bits of `bits` that are signs, bit 0 being the start of a token.
inline uint64_t sign_bits(uint64_t bits) {
    constexpr uint64_t ODD = 0xAAAAAAAAAAAAAAAAull;
    return ((((bits << 1) | ODD) - bits) ^ ODD) ^ bits;
}

// n entries (at most 55) from `from` to kept, 32 at a time: the slack behind both parts takes the
// surplus of each move.
inline void keep_entries(uint8_t*& kept, const uint8_t* from, uint32_t n) {
    for (;;) {
        std::memcpy(kept, from, FRONT_STEP);
        if (n <= FRONT_STEP) {
            kept += n;
            return;
        }
        kept += FRONT_STEP;
        from += FRONT_STEP;
        n -= FRONT_STEP;
    }
}

// Walks the entries from e to end; `flagged(entry, sign)` takes each flagged one and returns false
// to end the reading just after its sign. Returns false when it did.
template <typename Flagged>
inline bool walk_signed_front(BitReader& r, const uint8_t*& e, const uint8_t* end, uint8_t*& kept,
                              Flagged flagged) {
    while (e < end) {
        refill(r);
        const uint64_t bits = r.cache;
        uint64_t starts = bits & ~sign_bits(bits) & ((uint64_t(1) << SIGN_WINDOW) - 1);
        const uint32_t entries = uint32_t(end - e);
        uint32_t tokens = 0;  // flagged tokens taken in this window
        uint32_t copied = 0;  // entries before this one are settled
        uint32_t after = 0;   // the bit after the last flagged token taken
        bool all_inside = false;
        while (starts != 0) {
            const uint32_t at = uint32_t(std::countr_zero(starts));
            const uint32_t index = at - tokens;
            if (index >= entries) {
                all_inside = true;
                break;
            }
            keep_entries(kept, e + copied, index - copied);
            copied = index + 1;
            ++tokens;
            after = at + 2;
            starts &= starts - 1;
            if (!flagged(e[index], uint32_t(bits >> (at + 1)) & 1)) {
                consume(r, after);
                e += copied;
                return false;
            }
        }
        // Past the last flagged token only kept entries, one bit each, up to the window's end.
        uint32_t taken = entries, used = entries + tokens;
        if (!all_inside) {
            const uint32_t room = after < SIGN_WINDOW ? SIGN_WINDOW - after : 0;
            const uint32_t left = entries - (after - tokens);
            taken = left <= room ? entries : after - tokens + room;
            used = after + (left <= room ? left : room);
        }
        keep_entries(kept, e + copied, taken - copied);
        e += taken;
        consume(r, used);
    }
    return true;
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

// A back entry's group step for residues, indexed by the next 9 bits: the entry's flag, then
// (flag 1) the group's four flags, each followed by a sign when 0. Words hold a byte per
// coefficient of the group (or per coefficient made significant or put in front) so the step
// stores them whole: `changed_bytes` is 0xFF where a coefficient became significant, `negative`
// where it did with a minus sign; `significant` lists the group offsets of those in order (byte
// j the j-th); `front` the offsets put in front, the first put in the top byte, as a store that
// ends at the front's start needs them.
struct GroupStep {
    uint32_t changed_bytes, negative, significant, front;
    uint8_t used, changed, put, flagged;
};

struct GroupStepTable {
    GroupStep entries[512];
};

constexpr GroupStepTable build_group_step_table() {
    GroupStepTable t{};
    for (uint32_t bits = 0; bits < 512; ++bits) {
        GroupStep s{0, 0, 0, 0, 1, 0, 0, 0};
        if (bits & 1) {
            const uint32_t g = SIGN_GROUPS.entries[bits >> 1];
            s.flagged = 1;
            s.used = static_cast<uint8_t>(1 + (g >> 8));
            for (uint32_t k = 0; k < 4; ++k) {
                if ((g >> k) & 1) {
                    s.front |= k << (8 * (3 - s.put));
                    ++s.put;
                } else {
                    s.changed_bytes |= 0xFFu << (8 * k);
                    if ((g >> (4 + k)) & 1) s.negative |= 0xFFu << (8 * k);
                    s.significant |= k << (8 * s.changed);
                    ++s.changed;
                }
            }
        }
        t.entries[bits] = s;
    }
    return t;
}

constexpr GroupStepTable GROUP_STEP_TABLE = build_group_step_table();
constexpr const GroupStep* GROUP_STEPS = GROUP_STEP_TABLE.entries;

// Coefficient number -> offset in the natural-order block.
inline uint32_t natural_index(uint32_t number) { return COEFFICIENT_ORDER[number]; }

// A value that becomes significant in pass b: b magnitude bits below the implicit 2^b, then the
// sign, read as one field; pass 0 has the sign alone. The caller has refilled for 16 bits.
inline int16_t take_pass_value(BitReader& r, uint32_t pass) {
    const uint32_t field = uint32_t(r.cache) & ((2u << pass) - 1);
    consume(r, pass + 1);
    const int32_t magnitude = int32_t((field & ((1u << pass) - 1)) + (1u << pass));
    const int32_t negative = int32_t(field >> pass);
    return static_cast<int16_t>((magnitude ^ -negative) + negative);
}

// One pass of the coefficient reader over both parts of the list. The three kinds of pass differ
// only in how a group is read: the last pass and the one before it by one table lookup each, the
// others value by value; a pass of each kind is its own walk, so it carries no test of the kind
// and keeps its few variables in registers. The walks sit inline in the pass loop: a block has
// about three passes, and a call for each cost more than the loop's shared registers.
enum PassKind { PASS_SIGNS, PASS_ONE_MAGNITUDE_BIT, PASS_WIDER };

// A pass's lists; the pass leaves the next pass's in it, field by field: a caller that copied a
// returned record would load with wide moves what was just stored with narrow ones, and wait.
struct CoefficientPass {
    const uint8_t* front;  // this pass's lists
    const uint8_t* front_end;
    uint8_t* back;
    uint8_t* back_end;
    uint8_t* next_front;  // the next pass's: the middle of its front buffer
    uint8_t* next_back;
};

template <PassKind KIND>
[[gnu::always_inline]] inline void coefficient_pass(BitReader& reader, CoefficientPass& p, int16_t block[64],
                                                    uint32_t pass) {
    BitReader r = reader;
    const uint32_t field_mask = (2u << pass) - 1;
    const uint32_t implicit = 1u << pass;

    // Front part: a flag 1 stores the value after it and drops the entry.
    uint8_t* kept = p.next_front;
    const uint8_t* f = p.front;
    if constexpr (KIND == PASS_SIGNS) {
        walk_signed_front(r, f, p.front_end, kept, [&](uint8_t at, uint32_t negative) {
            block[at] = static_cast<int16_t>(negative ? -1 : 1);
            return true;
        });
    } else {
        while (f < p.front_end && keep_unflagged<FRONT_STEP>(r, f, p.front_end, kept)) {
            block[*f++] = take_pass_value(r, pass);  // the step's refill left at least 24 bits
        }
    }
    uint8_t* const front_end = kept;

    // Back part. A group without branches on the data: each coefficient's flag picks, by masks,
    // between a single entry put in front (1 bit) and a value stored now (pass + 2 bits).
    uint8_t* put_front = p.next_front;
    auto treat_group = [&](uint32_t first) {
        if constexpr (KIND == PASS_SIGNS) {
            const uint32_t g = take_sign_group(r);  // the step's refill left enough bits
            for (uint32_t k = 0; k < 4; ++k) {
                const uint32_t at = natural_index(first + k);
                const uint32_t flag = (g >> k) & 1;
                const int32_t value = ((g >> (4 + k)) & 1) ? -1 : 1;
                block[at] = static_cast<int16_t>(flag ? 0 : value);
                put_front[-1] = static_cast<uint8_t>(at);
                put_front -= flag;
            }
        } else if constexpr (KIND == PASS_ONE_MAGNITUDE_BIT) {
            const uint32_t g = MAGNITUDE_GROUPS.entries[uint32_t(r.cache) & 4095];
            consume(r, g >> 12);
            for (uint32_t k = 0; k < 4; ++k) {
                const uint32_t at = natural_index(first + k);
                const uint32_t flag = (g >> (8 + k)) & 1;
                const int32_t magnitude = int32_t(2 + ((g >> (4 + k)) & 1));
                const int32_t value = ((g >> k) & 1) ? -magnitude : magnitude;
                block[at] = static_cast<int16_t>(flag ? 0 : value);
                put_front[-1] = static_cast<uint8_t>(at);
                put_front -= flag;
            }
        } else {
            const bool one_refill = pass <= 12;  // four values fit in the 56 bits of a refill
            if (one_refill && r.cached < 4 * (pass + 2)) refill(r);
            for (uint32_t n = first; n < first + 4; ++n) {
                if (!one_refill && r.cached < 17) refill(r);
                const uint32_t at = natural_index(n);
                const uint32_t bits = uint32_t(r.cache);
                const uint32_t flag = bits & 1;
                const uint32_t field = (bits >> 1) & field_mask;
                const int32_t magnitude = int32_t((field & (implicit - 1)) + implicit);
                const int32_t value = (field >> pass) ? -magnitude : magnitude;
                block[at] = static_cast<int16_t>(flag ? 0 : value);
                put_front[-1] = static_cast<uint8_t>(at);
                put_front -= flag;
                consume(r, flag ? 1 : pass + 2);
            }
        }
    };
    // The flag of an entry visited again at once. The groups of the last two passes use at most
    // 12 bits, so the step's refill covers a whole untouched entry.
    auto visit_flag = [&] {
        if constexpr (KIND == PASS_WIDER) return take_bit(r);
        const uint32_t bit = uint32_t(r.cache) & 1;
        consume(r, 1);
        return bit;
    };
    uint8_t* back_kept = p.next_back;
    uint8_t* e = p.back;
    uint8_t* back_end = p.back_end;
    while (e < back_end && keep_unflagged<BACK_STEP>(r, e, back_end, back_kept)) {
        const uint32_t n = *e >> 2;
        switch (*e & 3) {
            case MODE_UNTOUCHED:
                treat_group(n);
                // Visited again at once as (n + 4, split).
                if (!visit_flag()) {
                    *back_kept++ = entry(n + 4, MODE_SPLIT);
                    ++e;
                    break;
                }
                back_end[0] = entry(n + 8, MODE_GROUP);
                back_end[1] = entry(n + 12, MODE_GROUP);
                back_end[2] = entry(n + 16, MODE_GROUP);
                back_end += 3;
                // And again as (n + 4, group).
                ++e;
                if (!visit_flag()) {
                    *back_kept++ = entry(n + 4, MODE_GROUP);
                    break;
                }
                treat_group(n + 4);
                break;
            case MODE_SPLIT:
                back_end[0] = entry(n + 4, MODE_GROUP);
                back_end[1] = entry(n + 8, MODE_GROUP);
                back_end[2] = entry(n + 12, MODE_GROUP);
                back_end += 3;
                ++e;
                if (!visit_flag()) {
                    *back_kept++ = entry(n, MODE_GROUP);
                    break;
                }
                treat_group(n);
                break;
            case MODE_GROUP:
                ++e;
                treat_group(n);
                break;
            case MODE_SINGLE:
                ++e;
                block[natural_index(n)] = take_pass_value(r, pass);
                break;
        }
    }
    reader = r;
    p.front = put_front;
    p.front_end = front_end;
    p.back = p.next_back;
    p.back_end = back_kept;
}

inline void clear_block(int16_t block[64]) {
    // Whole vectors rather than a string instruction: the block is small and cleared per block.
    static constexpr int16_t ZEROS[8] = {};
    for (int k = 0; k < 64; k += 8) std::memcpy(block + k, ZEROS, sizeof ZEROS);
}

[[gnu::always_inline]] inline void read_coefficient_passes(BitReader& reader, int16_t block[64]) {
    const int16_t dc = block[0];
    clear_block(block);
    block[0] = dc;
    const uint32_t passes = read_bits(reader, 4);
    if (passes == 0) return;
    ListBuffers lists;
    static constexpr uint8_t INITIAL[6] = {entry(4, MODE_UNTOUCHED),  entry(24, MODE_UNTOUCHED),
                                           entry(44, MODE_UNTOUCHED), entry(1, MODE_SINGLE),
                                           entry(2, MODE_SINGLE),     entry(3, MODE_SINGLE)};
    std::memcpy(lists.backs[0], INITIAL, 6);
    CoefficientPass p{lists.fronts[0] + FRONT_MIDDLE,
                      lists.fronts[0] + FRONT_MIDDLE,
                      lists.backs[0],
                      lists.backs[0] + 6,
                      nullptr,
                      nullptr};
    int current = 0;
    for (uint32_t step = passes; step > 0; --step) {
        const uint32_t pass = step - 1;
        const int next = current ^ 1;
        current = next;
        p.next_front = lists.fronts[next] + FRONT_MIDDLE;
        p.next_back = lists.backs[next];
        if (pass == 0) {
            coefficient_pass<PASS_SIGNS>(reader, p, block, pass);
        } else if (pass == 1) {
            coefficient_pass<PASS_ONE_MAGNITUDE_BIT>(reader, p, block, pass);
        } else {
            coefficient_pass<PASS_WIDER>(reader, p, block, pass);
        }
    }
}

}  // namespace

void read_coefficients(BitReader& caller_reader, int16_t block[64]) {
    // A reader of our own for the whole block, as for residues: the list bytes stored may alias
    // the caller's.
    BitReader reader = caller_reader;
    read_coefficient_passes(reader, block);
    caller_reader = reader;
}

namespace {

// The residue reader's state between the parts of a level.
struct ResidueState {
    uint8_t* residue;
    uint32_t significant_count;
    uint32_t changes;
    uint32_t stop_at;  // the change that ends the reading
    uint32_t mask;
    // Coefficient numbers in the order they became significant, and room for a word stored ahead.
    uint8_t significant[64 + 4];
};

// Refinement of the coefficients significant at the start of a level; those whose bits are 0
// stay. False once the change limit is reached.
bool refine_residue(BitReader& reader, ResidueState& s) {
    BitReader r = reader;
    const uint32_t known = s.significant_count;
    const uint8_t mask = static_cast<uint8_t>(s.mask);
    const uint8_t* const significant = s.significant;
    uint8_t* const residue = s.residue;
    uint32_t changes = s.changes;
    const uint32_t stop_at = s.stop_at;
    // One bit per coefficient: a window of them per refill, whose ones are walked as a mask, so
    // the position of each change is known without consuming the bits before it.
    constexpr uint32_t WINDOW = 56;
    for (uint32_t j = 0; j < known; j += WINDOW) {
        refill(r);
        const uint32_t width = known - j < WINDOW ? known - j : WINDOW;
        uint64_t changed = r.cache & ((uint64_t(1) << width) - 1);
        while (changed != 0) {
            const uint32_t at = uint32_t(std::countr_zero(changed));
            changed &= changed - 1;
            uint8_t& v = residue[significant[j + at]];
            v = static_cast<uint8_t>((v & 0x80) ? v - mask : v + mask);
            if (++changes >= stop_at) {
                consume(r, at + 1);
                s.changes = changes;
                reader = r;
                return false;
            }
        }
        consume(r, width);
    }
    s.changes = changes;
    reader = r;
    return true;
}

// The group of the back entry x (its flag at bit 0, the split flag before it for a split entry)
// reaches the change limit: reads up to the change that does, bit by bit. Rare: once a residue.
[[gnu::noinline]] void finish_in_group(BitReader& r, uint32_t x, uint32_t split, uint8_t* residue,
                                       uint32_t mask, uint32_t changes, uint32_t stop_at) {
    consume(r, split + 1);
    const uint32_t first = x >> 2;
    for (uint32_t n = first; n < first + 4; ++n) {
        if (take_bit(r)) continue;
        residue[n] = static_cast<uint8_t>(take_bit(r) ? -mask : mask);
        if (++changes >= stop_at) return;
    }
}

// One level's walk over both parts of the list; false once the change limit is reached. Every
// change counts, and the change that reaches the limit ends the reading wherever it happens.
// Inside the level loop: a residue has three levels or so, and a call per level cost more than
// the registers the one function needs.
[[gnu::always_inline]] inline bool residue_level(BitReader& reader, CoefficientPass& p, ResidueState& s) {
    BitReader r = reader;
    uint8_t* const residue = s.residue;
    uint8_t* const significant = s.significant;
    uint32_t count = s.significant_count;
    uint32_t changes = s.changes;
    const uint32_t stop_at = s.stop_at;
    const uint32_t mask = s.mask;
    bool more = true;

    // Front part: a flag 1 makes the entry's coefficient significant with the sign bit after it.
    uint8_t* kept = p.next_front;
    const uint8_t* f = p.front;
    more = walk_signed_front(r, f, p.front_end, kept, [&](uint8_t n, uint32_t negative) {
        significant[count++] = n;
        residue[n] = static_cast<uint8_t>((mask ^ (0u - negative)) + negative);
        return ++changes < stop_at;
    });
    uint8_t* const front_end = kept;

    uint8_t* put_front = p.next_front;
    uint8_t* back_kept = p.next_back;
    uint8_t* back_end = p.back_end;
    // The reader's fields as plain locals: a reader record that the walk's steps share stays in
    // memory, and each step would wait on its stores.
    uint64_t cache = r.cache;
    uint32_t cached = r.cached;
    size_t fetched = r.fetched;
    const uint8_t* const data = r.data;
    const size_t data_size = r.data_size;
    // Every coefficient made significant is a change, so the two counts move together here and
    // the limit is a bound on one of them.
    const uint32_t count_limit = stop_at - (changes - count);
    const uint32_t mask_bytes = mask * 0x01010101u;
    // One entry of mode 1 or 2, or the first group of a mode 0 entry, without branches on the
    // bits: a split entry's flag picks the group step one bit on (and the three appends) or none;
    // the step's table entry gives the group's whole outcome, stored as words. Returns the flag of
    // the group, or -1 once the change limit is reached. The caller refilled for 19 bits.
    auto step = [&](uint32_t x) -> int {
        const uint32_t bits = uint32_t(cache);
        const uint32_t pre = x & 1;  // a split entry: its own flag first
        const uint32_t split = pre & bits;
        const uint32_t kill = pre & ~split;  // a split entry not split: no group either
        const GroupStep& g = GROUP_STEPS[(bits >> split) & 511 & (kill - 1)];
        if (count + g.changed >= count_limit) {
            BitReader rest{cache, cached, fetched, r.start, data, data_size};
            finish_in_group(rest, x, split, residue, mask, count + (stop_at - count_limit), stop_at);
            cache = rest.cache;
            cached = rest.cached;
            fetched = rest.fetched;
            return -1;
        }
        const uint32_t n = x >> 2;
        const uint32_t spread = n * 0x01010101u;
        const uint32_t values = ((mask_bytes & g.changed_bytes) ^ g.negative) + (g.negative & 0x01010101u);
        std::memcpy(residue + n, &values, 4);
        const uint32_t numbers = g.significant + spread;
        std::memcpy(significant + count, &numbers, 4);
        count += g.changed;
        const uint32_t fronts = g.front + spread;
        std::memcpy(put_front - 4, &fronts, 4);
        put_front -= g.put;
        *back_kept = static_cast<uint8_t>(x + split);
        back_kept += 1 - g.flagged;
        back_end[0] = static_cast<uint8_t>(x + 17);
        back_end[1] = static_cast<uint8_t>(x + 33);
        back_end[2] = static_cast<uint8_t>(x + 49);
        back_end += 3 * split;
        const uint32_t used = split + g.used;
        cache >>= used;
        cached -= used;
        return g.flagged;
    };
    // Runs of unflagged entries are kept by one count of zero bits (16 entries moved at a time,
    // the back part's slack taking the surplus); only flagged entries take a step.
    const uint8_t* e = p.back;
    while (more) {
        cache |= read_long_at(data, data_size, fetched) << cached;
        fetched += (63 - cached) >> 3;
        cached |= 56;
        const uint32_t remaining = uint32_t(back_end - e);
        const uint32_t zeros = uint32_t(std::countr_zero(cache | (uint64_t(1) << BACK_STEP)));
        const uint32_t take = zeros < remaining ? zeros : remaining;
        std::memcpy(back_kept, e, BACK_STEP);
        back_kept += take;
        e += take;
        cache >>= take;
        cached -= take;
        if (zeros >= remaining) break;
        const uint32_t x = *e++;
        const int flagged = step(x);  // flagged: a split entry splits, a group entry's group is read
        if (flagged < 0) {
            more = false;
        } else if ((x & 3) == MODE_UNTOUCHED) {
            // Visited again at once as (n + 4, split).
            more = step(x + 17) >= 0;
        }
    }
    if (more) changes = count + (stop_at - count_limit);
    r.cache = cache;
    r.cached = cached;
    r.fetched = fetched;
    s.significant_count = count;
    s.changes = changes;
    reader = r;
    p.front = put_front;
    p.front_end = front_end;
    p.back = p.next_back;
    p.back_end = back_kept;
    return more;
}

[[gnu::always_inline]] inline void read_residue_levels(BitReader& reader, uint32_t change_limit,
                                                       uint8_t residue[64]) {
    std::memset(residue, 0, 64);
    ResidueState s;
    s.residue = residue;
    s.significant_count = 0;
    s.changes = 0;
    s.stop_at = change_limit + 1;
    ListBuffers lists;
    static constexpr uint8_t INITIAL[4] = {entry(4, MODE_UNTOUCHED), entry(24, MODE_UNTOUCHED),
                                           entry(44, MODE_UNTOUCHED), entry(0, MODE_GROUP)};
    std::memcpy(lists.backs[0], INITIAL, 4);
    CoefficientPass p{lists.fronts[0] + FRONT_MIDDLE,
                      lists.fronts[0] + FRONT_MIDDLE,
                      lists.backs[0],
                      lists.backs[0] + 4,
                      nullptr,
                      nullptr};
    const uint32_t shift = read_bits(reader, 3);
    for (uint32_t level = 0; level <= shift; ++level) {
        s.mask = 1u << (shift - level);
        if (!refine_residue(reader, s)) return;
        const int next = int((level + 1) & 1);
        p.next_front = lists.fronts[next] + FRONT_MIDDLE;
        p.next_back = lists.backs[next];
        if (!residue_level(reader, p, s)) return;
    }
}

}  // namespace

void read_residue(BitReader& caller_reader, uint32_t change_limit, uint8_t residue[64]) {
    // A reader of our own for the whole block: the caller's may lie anywhere, so each byte
    // stored to the residue or the lists would oblige its fields to be stored and loaded again.
    BitReader reader = caller_reader;
    read_residue_levels(reader, change_limit, residue);
    caller_reader = reader;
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
