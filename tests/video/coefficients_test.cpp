#include "video/coefficients.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/bit_writer.h"
#include "video/idct.h"
#include "video/quantiser_tables.h"

namespace kivo {
namespace {

constexpr uint32_t MARKER = 0x2D;  // 6 bits written after a block's data

void expect_marker(BitReader& r) {
    EXPECT_EQ(read_bits(r, 6), MARKER) << "the reader consumed a wrong number of bits";
}

struct Decoded {
    int16_t block[64];
};

Decoded read_block(const std::vector<uint8_t>& bytes, bool check_marker = true) {
    BitReader r = bit_reader_start(bytes.data(), bytes.size(), 0);
    Decoded d;
    for (int16_t& v : d.block) v = 0x7777;
    read_coefficients(r, d.block);
    if (check_marker) expect_marker(r);
    return d;
}

void put_bits(BitWriter& w, std::initializer_list<int> bits) {
    for (int b : bits) w.put_bit(uint32_t(b));
}

// Reads the residue the writer holds (the marker after it) and checks it against `expected`.
void expect_residue(BitWriter& w, uint32_t change_limit, const uint8_t expected[64]) {
    w.put(MARKER, 6);
    std::vector<uint8_t> bytes = w.bytes();
    BitReader r = bit_reader_start(bytes.data(), bytes.size(), 0);
    uint8_t residue[64];
    read_residue(r, change_limit, residue);
    expect_marker(r);
    EXPECT_EQ(std::vector<uint8_t>(residue, residue + 64), std::vector<uint8_t>(expected, expected + 64));
}

TEST(Coefficients, NoPassesGiveZerosAndLeaveTheDcAlone) {
    BitWriter w;
    w.put(0, 4);
    w.put(MARKER, 6);
    Decoded d = read_block(w.bytes());
    EXPECT_EQ(d.block[0], 0x7777);
    for (int i = 1; i < 64; ++i) EXPECT_EQ(d.block[i], 0) << i;
}

TEST(Coefficients, OnePassReadsOnlySigns) {
    BitWriter w;
    w.put(1, 4);
    put_bits(w, {1});                 // (4, untouched) significant: becomes (8, split); group 4..7
    put_bits(w, {0, 0, 1, 0, 1, 1});  // 4: +1; 5: later; 6: -1; 7: later
    put_bits(w, {0});                 // (8, split) revisited: not split
    put_bits(w, {0, 0});              // (24, ...), (44, ...)
    put_bits(w, {1, 1, 0, 1, 0});     // 1: -1; 2: no; 3: +1
    w.put(MARKER, 6);
    Decoded d = read_block(w.bytes());
    std::vector<int16_t> expected(64, 0);
    expected[0] = 0x7777;
    expected[COEFFICIENT_ORDER[1]] = -1;
    expected[COEFFICIENT_ORDER[3]] = 1;
    expected[COEFFICIENT_ORDER[4]] = 1;
    expected[COEFFICIENT_ORDER[6]] = -1;
    EXPECT_EQ(std::vector<int16_t>(d.block, d.block + 64), expected);
    EXPECT_EQ(COEFFICIENT_ORDER[4], 2);
    EXPECT_EQ(COEFFICIENT_ORDER[6], 10);
}

// Entries put in front are visited from the next pass on, appended entries in the same pass, and
// a mode 0 entry that reads 1 is visited again at once.
TEST(Coefficients, ListGrowsAtBothEndsAndIsVisitedInItsOrder) {
    BitWriter w;
    w.put(2, 4);
    // Pass 1.
    put_bits(w, {1, 1, 1, 1, 1});  // (4, untouched): group 4..7 all put in front
    put_bits(w, {1});              // revisited as (8, split): split, three groups appended
    put_bits(w, {1});              // revisited as (8, group): group 8..11
    put_bits(w, {0, 1, 0});        // 8 significant: magnitude bit 1, sign 0: 1 + 2 = 3
    put_bits(w, {1, 1, 1});        // 9, 10, 11 put in front
    put_bits(w, {0, 0, 0, 0, 0});  // (24), (44), (1), (2), (3)
    put_bits(w, {1});              // appended (12, group) is visited in this pass
    put_bits(w, {0, 0, 1});        // 12 significant: magnitude 0, sign 1: -2
    put_bits(w, {1, 1, 1});        // 13, 14, 15 in front
    put_bits(w, {0, 0});           // (16, group), (20, group)
    // Pass 0: the front entries 15, 14, 13, 11, 10, 9, 7, 6, 5, 4, then the rest.
    put_bits(w, {1, 1});  // 15: -1
    for (int i = 0; i < 9 + 7; ++i) w.put_bit(0);
    w.put(MARKER, 6);
    Decoded d = read_block(w.bytes());
    std::vector<int16_t> expected(64, 0);
    expected[0] = 0x7777;
    expected[COEFFICIENT_ORDER[8]] = 3;
    expected[COEFFICIENT_ORDER[12]] = -2;
    expected[COEFFICIENT_ORDER[15]] = -1;
    EXPECT_EQ(std::vector<int16_t>(d.block, d.block + 64), expected);
}

// Every combination of flags and values of one group in the last two passes (1 or 2 passes in
// all): a group's flags, magnitude bits and signs interleave, so the reader must take exactly
// each coefficient's own bits. Group 4..7 is read in the first pass; every other entry reads 0.
TEST(Coefficients, EveryGroupOfTheLastTwoPassesTakesItsOwnBits) {
    for (uint32_t passes = 1; passes <= 2; ++passes) {
        const uint32_t pass = passes - 1;
        const uint32_t field_values = 2u << pass;  // magnitude bits below 2^pass, then the sign
        // Per coefficient: 0 flags it (put in front), 1 + f gives it field f.
        const uint32_t choices = 1 + field_values;
        for (uint32_t combination = 0; combination < choices * choices * choices * choices; ++combination) {
            BitWriter w;
            w.put(passes, 4);
            w.put_bit(1);  // (4, untouched)
            std::vector<int16_t> expected(64, 0);
            expected[0] = 0x7777;
            uint32_t flagged = 0;
            for (uint32_t k = 0, c = combination; k < 4; ++k, c /= choices) {
                const uint32_t choice = c % choices;
                if (choice == 0) {
                    w.put_bit(1);
                    ++flagged;
                    continue;
                }
                const uint32_t field = choice - 1;
                w.put_bit(0);
                w.put(field, int(pass + 1));
                const int32_t magnitude = int32_t((field & ((1u << pass) - 1)) + (1u << pass));
                expected[COEFFICIENT_ORDER[4 + k]] =
                    static_cast<int16_t>((field >> pass) ? -magnitude : magnitude);
            }
            // (8, split) revisited, (24), (44), (1), (2), (3); in a second pass also the flagged ones.
            for (uint32_t i = 0; i < 6 + (passes == 2 ? 6 + flagged : 0); ++i) w.put_bit(0);
            w.put(MARKER, 6);
            SCOPED_TRACE(testing::Message() << "passes " << passes << " combination " << combination);
            Decoded d = read_block(w.bytes());
            EXPECT_EQ(std::vector<int16_t>(d.block, d.block + 64), expected);
        }
    }
}

// Puts every coefficient of the three untouched entries' first two groups and of the nine groups
// their splits append in front: all flags 1 (each untouched entry: its flag, its group, the split
// entry's flag, the group entry's flag, its second group), `between` written after the three
// untouched entries, then the appended groups' flags and groups. The entries in front are then,
// in the next pass, the reverse of that order: 63 .. 52, 43 .. 32, 23 .. 12, 51 .. 44, 31 .. 24,
// 11 .. 4 (with the residue's group 0 .. 3 between 23 .. 12 and 51 .. 44).
void put_everything_in_front(BitWriter& w, std::initializer_list<int> between) {
    for (int untouched = 0; untouched < 3; ++untouched) put_bits(w, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    put_bits(w, between);
    for (int group = 0; group < 9; ++group) put_bits(w, {1, 1, 1, 1, 1});
}

// The entries in front after put_everything_in_front, as the comment above lists them; with the
// residue's group 0 .. 3 or without it (the coefficients' single entries 1, 2, 3 stay behind).
std::vector<int> front_order(bool residue) {
    std::vector<int> order;
    auto down = [&](int from, int to) {
        for (int n = from; n >= to; --n) order.push_back(n);
    };
    down(63, 52);
    down(43, 32);
    down(23, 12);
    if (residue) down(3, 0);
    down(51, 44);
    down(31, 24);
    down(11, 4);
    return order;
}

// Runs of unflagged entries in front longer than any one step of the walk takes.
TEST(Coefficients, LongRunsOfUnflaggedEntriesInFront) {
    BitWriter w;
    w.put(2, 4);
    put_everything_in_front(w, {0, 0, 0});  // the single entries 1, 2, 3 stay
    // Last pass: 60 entries in front; the 46th (coefficient 30) is significant, negative.
    for (int k = 0; k < 45; ++k) w.put_bit(0);
    put_bits(w, {1, 1});
    for (int k = 0; k < 14; ++k) w.put_bit(0);
    put_bits(w, {0, 0, 0});  // 1, 2, 3
    w.put(MARKER, 6);
    Decoded d = read_block(w.bytes());
    std::vector<int16_t> expected(64, 0);
    expected[0] = 0x7777;
    expected[COEFFICIENT_ORDER[30]] = -1;
    EXPECT_EQ(std::vector<int16_t>(d.block, d.block + 64), expected);
}

// All 64 coefficients in front; the change limit 0 stops the second level at its first change,
// after a run of 40 unflagged entries.
TEST(Residue, EveryCoefficientInFrontAndTheLimitReachedThere) {
    BitWriter w;
    w.put(1, 3);                                  // masks 2, then 1
    put_everything_in_front(w, {1, 1, 1, 1, 1});  // the group 0 .. 3 too
    for (int k = 0; k < 40; ++k) w.put_bit(0);
    put_bits(w, {1, 0});  // the 41st entry, coefficient 51: +1
    w.put(MARKER, 6);
    std::vector<uint8_t> bytes = w.bytes();
    BitReader r = bit_reader_start(bytes.data(), bytes.size(), 0);
    uint8_t residue[64];
    read_residue(r, 0, residue);
    expect_marker(r);
    uint8_t expected[64] = {};
    expected[51] = 1;
    EXPECT_EQ(std::vector<uint8_t>(residue, residue + 64), std::vector<uint8_t>(expected, expected + 64));
}

// The residue's second level over all 64 entries in front (mask 1): each entry kept (0) or made
// +1 or -1, with the change limit reached nowhere or inside the second window of flags the reader
// takes. Dense flags put two-bit tokens across every window edge; runs of ones (negative signs)
// are where a sign looks like a flag.
TEST(Residue, FlaggedEntriesInFrontAcrossWindowEdges) {
    const std::vector<int> order = front_order(true);
    auto pattern = [](int kind, int k) {
        switch (kind) {
            case 0:
                return -1;  // all negative: one run of ones
            case 1:
                return k % 2 ? -1 : 1;  // alternating signs
            case 2:
                return k % 3 == 0 ? 0 : (k % 5 == 0 ? 1 : -1);  // kept entries between
            default:
                return int((k * 37 + 11) % 7) - 3 > 0 ? -1 : int((k * 37 + 11) % 7) - 3 < -1 ? 1 : 0;
        }
    };
    for (int kind = 0; kind < 4; ++kind) {
        for (uint32_t limit : {127u, 30u, 26u, 27u}) {
            BitWriter w;
            w.put(1, 3);
            put_everything_in_front(w, {1, 1, 1, 1, 1});
            uint8_t expected[64] = {};
            uint32_t changes = 0;
            for (int k = 0; k < 64 && changes <= limit; ++k) {
                const int v = pattern(kind, k);
                if (v == 0) {
                    w.put_bit(0);
                    continue;
                }
                put_bits(w, {1, v < 0 ? 1 : 0});
                expected[order[size_t(k)]] = static_cast<uint8_t>(v);
                ++changes;
            }
            SCOPED_TRACE(testing::Message() << "pattern " << kind << " limit " << limit);
            expect_residue(w, limit, expected);
        }
    }
}

// Refinement of all 64 coefficients (more than the reader's window of refinement bits), with the
// change limit reached nowhere, in the first window or in the second.
TEST(Residue, RefinementOfEveryCoefficientAcrossWindowEdges) {
    const std::vector<int> order = front_order(true);  // the order they became significant in
    for (uint32_t limit : {127u, 64u + 10u, 64u + 40u}) {
        BitWriter w;
        w.put(2, 3);  // masks 4, 2, 1
        put_everything_in_front(w, {1, 1, 1, 1, 1});
        uint8_t expected[64] = {};
        for (int k = 0; k < 64; ++k) {
            put_bits(w, {1, 0});  // +2
            expected[order[size_t(k)]] = 2;
        }
        uint32_t changes = 64;
        for (int k = 0; k < 64 && changes <= limit; ++k) {
            const bool refined = k % 4 != 1 && k != 57;
            w.put_bit(refined ? 1 : 0);
            if (refined) {
                expected[order[size_t(k)]] = 3;
                ++changes;
            }
        }
        SCOPED_TRACE(testing::Message() << "limit " << limit);
        expect_residue(w, limit, expected);
    }
}

// The same walk in the coefficients' last pass: every coefficient but 1, 2, 3 in front, all
// significant, signs alternating in pairs, then the single entries.
TEST(Coefficients, SignificantEntriesInFrontAcrossWindowEdges) {
    BitWriter w;
    w.put(2, 4);
    put_everything_in_front(w, {0, 0, 0});
    std::vector<int16_t> expected(64, 0);
    expected[0] = 0x7777;
    const std::vector<int> order = front_order(false);
    for (size_t k = 0; k < order.size(); ++k) {
        const bool negative = (k / 2) % 2 == 1;
        put_bits(w, {1, negative ? 1 : 0});
        expected[COEFFICIENT_ORDER[order[k]]] = static_cast<int16_t>(negative ? -1 : 1);
    }
    put_bits(w, {0, 0, 0});  // 1, 2, 3
    w.put(MARKER, 6);
    Decoded d = read_block(w.bytes());
    EXPECT_EQ(std::vector<int16_t>(d.block, d.block + 64), expected);
}

TEST(Coefficients, LargestValuesFitSixteenBits) {
    // Fifteen passes; coefficient 1 becomes significant in the first (b = 14) with all 14
    // magnitude bits set: 2^14 + 2^14 - 1 = 32767, negative.
    BitWriter w;
    w.put(15, 4);
    put_bits(w, {0, 0, 0, 1});  // (4), (24), (44), then (1, single)
    w.put(0x3FFF | 0x4000, 15);
    put_bits(w, {0, 0});  // (2), (3)
    for (int pass = 13; pass >= 0; --pass) {
        for (int i = 0; i < 5; ++i) w.put_bit(0);  // (4) (24) (44) (2) (3); (1) is empty
    }
    w.put(MARKER, 6);
    Decoded d = read_block(w.bytes());
    EXPECT_EQ(d.block[1], -32767);
}

struct ResidueCase {
    uint32_t change_limit;
    uint8_t expected_first;
};

// Shift 7: mask 128 for the first level. Coefficient 0 becomes +128, stored as -128; the next
// level's refinement moves it away from zero by 64: -192 modulo 256 = 64.
TEST(Residue, ChangeLimitStopsAtOnceAndRefinementFollowsTheStoredSign) {
    for (ResidueCase c : {ResidueCase{0, 0x80}, ResidueCase{1, 64}}) {
        BitWriter w;
        w.put(7, 3);
        put_bits(w, {0, 0, 0, 1});  // (4), (24), (44), (0, group)
        put_bits(w, {0, 0});        // coefficient 0 significant, sign +
        if (c.change_limit == 0) {
            w.put(MARKER, 6);
        } else {
            put_bits(w, {1, 1, 1});  // 1, 2, 3 in front
            put_bits(w, {1});        // level 2 (mask 64): refine coefficient 0
            w.put(MARKER, 6);
        }
        std::vector<uint8_t> bytes = w.bytes();
        BitReader r = bit_reader_start(bytes.data(), bytes.size(), 0);
        uint8_t residue[64];
        std::fill(residue, residue + 64, 0x55);
        read_residue(r, c.change_limit, residue);
        expect_marker(r);
        EXPECT_EQ(residue[0], c.expected_first);
        for (int k = 1; k < 64; ++k) EXPECT_EQ(residue[k], 0) << k;
    }
}

// Every combination of flags and signs of a group, far from the change limit and with each limit
// that a change of the group reaches.
TEST(Residue, EveryGroupOfSignsTakesItsOwnBits) {
    for (uint32_t limit : {127u, 0u, 1u, 2u, 3u}) {
        for (uint32_t combination = 0; combination < 81; ++combination) {
            BitWriter w;
            w.put(0, 3);
            put_bits(w, {0, 0, 0, 1});  // group 0..3
            uint8_t expected[64] = {};
            uint32_t changes = 0;
            for (uint32_t k = 0, c = combination; k < 4 && changes <= limit; ++k, c /= 3) {
                const uint32_t choice = c % 3;  // 0: put in front; 1: +1; 2: -1
                w.put_bit(choice == 0);
                if (choice != 0) {
                    w.put_bit(choice == 2);
                    expected[k] = choice == 2 ? 0xFF : 1;
                    ++changes;
                }
            }
            // The marker comes right after the change that reaches the limit, if one does.
            SCOPED_TRACE(testing::Message() << "combination " << combination << " limit " << limit);
            expect_residue(w, limit, expected);
        }
    }
}

// An untouched entry taken through all its stages in one level (its first group, the split, the
// group of the split part) and then a group the split appended, with the change limit reached in
// each group in turn, at each of its changes: the reading stops right after that change.
TEST(Residue, ChangeLimitReachedInEachGroupOfAnUntouchedEntry) {
    const int groups[3][4] = {{1, 0, -1, 1}, {-1, 0, 0, -1}, {0, 1, 1, -1}};  // 0: put in front
    const uint32_t firsts[3] = {4, 8, 12};
    for (uint32_t limit = 0; limit <= 8; ++limit) {  // 8 changes in all: limit 8 reaches none
        BitWriter w;
        w.put(0, 3);  // one level, mask 1
        uint8_t expected[64] = {};
        uint32_t changes = 0;
        bool stopped = false;
        auto group = [&](int g) {
            for (int k = 0; k < 4 && !stopped; ++k) {
                const int v = groups[g][k];
                w.put_bit(v == 0);
                if (v == 0) continue;
                w.put_bit(v < 0);
                expected[firsts[g] + uint32_t(k)] = static_cast<uint8_t>(v);
                stopped = ++changes > limit;
            }
        };
        w.put_bit(1);  // (4, untouched)
        group(0);
        if (!stopped) {
            put_bits(w, {1, 1});  // (8, split): appends 12, 16, 20; (8, group)
            group(1);
        }
        if (!stopped) {
            put_bits(w, {0, 0, 0, 1});  // (24), (44) and (0, group) kept; (12, group)
            group(2);
            if (!stopped) put_bits(w, {0, 0});  // (16) and (20) kept
        }
        SCOPED_TRACE(testing::Message() << "limit " << limit);
        expect_residue(w, limit, expected);
    }
}

TEST(Residue, ShiftZeroGivesOneLevelOfUnitChangesAndAddsAtNaturalIndices) {
    BitWriter w;
    w.put(0, 3);
    put_bits(w, {0, 0, 0, 1});        // group 0..3
    put_bits(w, {1, 0, 1, 0, 0, 1});  // 0: front; 1: -1; 2: +1; 3: front
    w.put(MARKER, 6);                 // entries put in front wait for a next level; there is none
    std::vector<uint8_t> bytes = w.bytes();
    BitReader r = bit_reader_start(bytes.data(), bytes.size(), 0);
    uint8_t residue[64];
    read_residue(r, 127, residue);
    expect_marker(r);
    EXPECT_EQ(residue[0], 0);
    EXPECT_EQ(residue[1], 0xFF);
    EXPECT_EQ(residue[2], 1);
    EXPECT_EQ(residue[3], 0);

    uint8_t source[8 * 16];
    for (int i = 0; i < 8 * 16; ++i) source[i] = uint8_t(i * 7);
    source[1] = 0;  // natural index 1 (coefficient 1) wraps below 0
    uint8_t dest[8 * 16] = {};
    add_residue(dest, source, 16, residue);
    EXPECT_EQ(dest[1], 255);                   // coefficient 1 -> natural 1
    EXPECT_EQ(dest[16], uint8_t(16 * 7 + 1));  // coefficient 2 -> natural 8, row 1 column 0
    EXPECT_EQ(dest[17], uint8_t(17 * 7));      // coefficient 3 -> natural 9, unchanged
    EXPECT_EQ(dest[2], uint8_t(2 * 7));
    EXPECT_EQ(dest[8], 0);  // outside the 8 x 8 area
}

TEST(QuantiserTables, CheckRows) {
    const QuantiserTables& t = quantiser_tables();
    const std::vector<int32_t> intra0_begin = {65536, 90901, 85627, 91511, 65536, 61146, 48768, 24862};
    const std::vector<int32_t> intra0_end = {51984, 72104, 85638, 74415, 63285, 61265, 42200, 25879};
    const std::vector<int32_t> inter0_begin = {65536, 96582, 90979, 86695, 73728, 57928, 42118, 21472};
    const std::vector<int32_t> intra15_begin = {2883584, 3999646, 3767584, 4026499};
    EXPECT_EQ(std::vector<int32_t>(t.intra[0], t.intra[0] + 8), intra0_begin);
    EXPECT_EQ(std::vector<int32_t>(t.intra[0] + 56, t.intra[0] + 64), intra0_end);
    EXPECT_EQ(std::vector<int32_t>(t.inter[0], t.inter[0] + 8), inter0_begin);
    EXPECT_EQ(std::vector<int32_t>(t.intra[15], t.intra[15] + 4), intra15_begin);
    EXPECT_EQ(t.inter[15][62], 834218);
    EXPECT_EQ(t.inter[15][63], 452718);
}

TEST(QuantiserTables, ListedEntriesAreOneAboveTheNearestInteger) {
    const QuantiserTables& t = quantiser_tables();
    // Inter (0, 18): row 2, column 2; base 21; K[2]^2 = 2 cos^2(pi/8).
    double k2 = 1.4142135623730951 * 0.9238795325112867;
    EXPECT_EQ(t.inter[0][18], int32_t(std::lround(65536.0 * k2 * k2 * 21 / 16)) + 1);
    EXPECT_EQ(t.inter[0][19],
              int32_t(std::lround(65536.0 * k2 * 1.4142135623730951 * 0.8314696123025452 * 21 / 16)));
}

struct Pixels {
    uint8_t p[64];
};

Pixels transform(const int16_t block[64], const int32_t* table) {
    Pixels out;
    idct_block(block, table, out.p);
    return out;
}

TEST(InverseDct, DcOnlyBlocksAreFlatAndWrap) {
    const int32_t* intra0 = quantiser_tables().intra[0];
    struct Case {
        int16_t dc;
        int32_t whole;
        uint8_t flat;
    };
    // p = ((DC * 65536 >> 11) + 127) >> 8; 2077 gives 260, stored as 4; -32 gives -4. The whole
    // form keeps what the pixels cut.
    for (Case c : {Case{1024, 128, 128}, Case{0, 0, 0}, Case{2077, 260, 4}, Case{-32, -4, 252}}) {
        int16_t block[64] = {};
        block[0] = c.dc;
        Pixels px = transform(block, intra0);
        int32_t whole[64];
        idct_block_exact(block, intra0, whole);
        for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(px.p[i], c.flat) << "dc " << c.dc << " pixel " << i;
            ASSERT_EQ(whole[i], c.whole) << "dc " << c.dc << " pixel " << i;
        }
    }
}

TEST(InverseDct, DequantisedProductsWrapAtThirtyTwoBits) {
    const int32_t* intra15 = quantiser_tables().intra[15];
    int16_t block[64] = {};
    block[0] = 32767;
    Pixels px = transform(block, intra15);
    int64_t product = int64_t(32767) * intra15[0];
    int32_t wrapped = int32_t(uint32_t(uint64_t(product)));
    int32_t d0 = wrapped >> 11;
    uint8_t flat = uint8_t((d0 + 127) >> 8);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(px.p[i], flat);
}

// One horizontal frequency (row 0, column 1) worked by hand through the transform: the columns
// are flat (no AC coefficient below row 0), so every row is the row transform of (0, d1, 0, ...).
TEST(InverseDct, SingleHorizontalFrequencyWorkedByHand) {
    int16_t block[64] = {};
    block[1] = 64;  // d1 = 64 * 90901 >> 11 = 2840
    Pixels px = transform(block, quantiser_tables().intra[0]);
    const int32_t row[8] = {11, 9, 6, 2, -2, -6, -9, -11};
    int32_t whole[64];
    idct_block_exact(block, quantiser_tables().intra[0], whole);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            ASSERT_EQ(px.p[y * 8 + x], static_cast<uint8_t>(row[x])) << y << "," << x;
            ASSERT_EQ(whole[y * 8 + x], row[x]) << y << "," << x;
        }
    }
    // The same frequency vertically (row 1, column 0) gives the transposed picture.
    int16_t vertical[64] = {};
    vertical[8] = 64;
    int32_t table[64];
    for (int i = 0; i < 64; ++i) table[i] = quantiser_tables().intra[0][i];
    table[8] = table[1];
    Pixels pv = transform(vertical, table);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) ASSERT_EQ(pv.p[y * 8 + x], static_cast<uint8_t>(row[y])) << y << "," << x;
    }
}

TEST(InverseDct, OutputFormsAgreeWithTheBlockTransform) {
    int16_t block[64];
    for (int i = 0; i < 64; ++i) block[i] = int16_t((i * 37) % 61 - 30);
    const int32_t* table = quantiser_tables().inter[3];
    Pixels px = transform(block, table);

    uint8_t put[8 * 20];
    std::fill(std::begin(put), std::end(put), 0xEE);
    idct_put(put, 20, block, table);
    uint8_t doubled[16 * 24];
    std::fill(std::begin(doubled), std::end(doubled), 0xEE);
    idct_put_doubled(doubled, 24, block, table);
    uint8_t source[8 * 20];
    for (int i = 0; i < 8 * 20; ++i) source[i] = uint8_t(200 + i);
    uint8_t added[8 * 20];
    std::fill(std::begin(added), std::end(added), 0xEE);
    idct_add(added, 20, block, table, source);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 20; ++x) {
            uint8_t v = px.p[y * 8 + (x & 7)];
            if (x < 8) {
                EXPECT_EQ(put[y * 20 + x], v);
                EXPECT_EQ(added[y * 20 + x], uint8_t(v + source[y * 20 + x]));
            } else {
                EXPECT_EQ(put[y * 20 + x], 0xEE);  // nothing written beside the block
                EXPECT_EQ(added[y * 20 + x], 0xEE);
            }
        }
    }
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 24; ++x) {
            EXPECT_EQ(doubled[y * 24 + x], x < 16 ? px.p[(y / 2) * 8 + x / 2] : 0xEE) << y << "," << x;
        }
    }
}

}  // namespace
}  // namespace kivo
