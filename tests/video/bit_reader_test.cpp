#include "video/bit_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/bit_writer.h"
#include "video/prefix_codes.h"

namespace kivo {
namespace {

BitReader reader_over(const std::vector<uint8_t>& bytes) {
    return bit_reader_start(bytes.data(), bytes.size(), 0);
}

void skip_bits(BitReader& r, int n) {
    for (; n > 0; n -= 15) read_bits(r, uint32_t(n > 15 ? 15 : n));
}

TEST(BitReader, ValuesTakeBitsFromBitZeroAcrossWords) {
    // Word 0 = 0x89ABCDEF, word 1 = 0x01234567.
    std::vector<uint8_t> bytes = {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01};
    BitReader r = reader_over(bytes);
    EXPECT_EQ(read_bits(r, 4), 0xFu);
    EXPECT_EQ(read_bits(r, 12), 0xCDEu);
    EXPECT_EQ(read_bits(r, 12), 0x9ABu);
    // 4 bits left of word 0 (0x8), then the low 8 bits of word 1 (0x67) above them.
    EXPECT_EQ(read_bits(r, 12), 0x678u);
    EXPECT_EQ(bit_position(r), 8u);
    EXPECT_EQ(word_bits_left(r), 24u);
    EXPECT_EQ(read_bits(r, 8), 0x45u);
}

TEST(BitReader, ExhaustingTheBufferLoadsNoWordUntilTheNextRead) {
    std::vector<uint8_t> bytes = {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0};
    BitReader r = reader_over(bytes);
    read_bits(r, 14);
    read_bits(r, 14);
    EXPECT_EQ(word_bits_left(r), 4u);
    EXPECT_EQ(read_bits(r, 4), 0xFu);
    EXPECT_EQ(word_bits_left(r), 0u);
    EXPECT_EQ(bit_position(r), 4u);  // no word loaded for bits already there
    EXPECT_EQ(read_bit(r), 1u);
    EXPECT_EQ(bit_position(r), 8u);
    EXPECT_EQ(word_bits_left(r), 31u);
}

TEST(BitReader, BytesAtAndPastTheEndReadAsZero) {
    // Six bytes: the second word straddles the end and gets zeros for its missing bytes.
    std::vector<uint8_t> bytes = {0, 0, 0, 0, 0xFF, 0xFF};
    BitReader r = bit_reader_start(bytes.data(), bytes.size(), 4);
    EXPECT_EQ(read_bits(r, 15), 0x7FFFu);
    EXPECT_EQ(read_bits(r, 15), 0x0001u);  // bit 15 of the word is 1, bits 16 to 29 are past the end
    for (int i = 0; i < 20; ++i) EXPECT_EQ(read_bits(r, 15), 0u);
    EXPECT_EQ(read_word_at(bytes.data(), bytes.size(), 3), 0x00FFFF00u);
    EXPECT_EQ(read_word_at(bytes.data(), bytes.size(), 1000), 0u);
}

// The cheap limit test of the hot loops agrees with bit_position at every bit and limit, and so
// does the test for a read that would need a word at or past the limit.
TEST(BitReader, LimitMarksAgreeWithThePosition) {
    std::vector<uint8_t> bytes(64, 0xA5);
    for (size_t start : {0u, 4u, 6u}) {
        BitReader r = bit_reader_start(bytes.data(), bytes.size(), start);
        for (int consumed = 0; consumed < 200; ++consumed) {
            for (size_t limit = 0; limit < 40; ++limit) {
                ASSERT_EQ(stream_mark(r) >= position_mark(r, limit), bit_position(r) >= limit)
                    << "start " << start << " consumed " << consumed << " limit " << limit;
                for (uint32_t n : {1u, 4u, 7u}) {
                    BitReader after = r;
                    read_bits(after, n);
                    if (stream_mark(r) + n <= word_mark(r, limit)) {
                        ASSERT_FALSE(needs_word_from(r, n, limit))
                            << "start " << start << " consumed " << consumed;
                    }
                    const bool new_word = bit_position(after) > bit_position(r);
                    ASSERT_EQ(needs_word_from(r, n, limit), new_word && bit_position(after) - 4 >= limit)
                        << "start " << start << " consumed " << consumed << " n " << n << " limit " << limit;
                }
            }
            read_bit(r);
        }
    }
}

// Every code word of every code decodes to its symbol and consumes exactly its own length: a
// marker written after it must read back intact. The words writers take are the same.
TEST(PrefixCodes, EveryCodeWordDecodesAndConsumesExactlyItsLength) {
    for (int code = 0; code < 16; ++code) {
        for (int symbol = 0; symbol < 16; ++symbol) {
            const CodeWord expected = prefix_code_word(code, symbol);
            const PrefixCodeWord shared = prefix_code_words.word[code][symbol];
            ASSERT_EQ(shared.length, expected.length) << "code " << code << " symbol " << symbol;
            ASSERT_EQ(shared.bits, expected.bits) << "code " << code << " symbol " << symbol;
            for (int lead = 0; lead < 32; lead += 5) {  // code words at various places in a word
                BitWriter w;
                w.put(0, lead);
                w.put_symbol(code, symbol);
                w.put(0x5A5, 12);
                std::vector<uint8_t> bytes = w.bytes();
                BitReader r = reader_over(bytes);
                skip_bits(r, lead);
                CodeSelection identity{static_cast<uint8_t>(code),
                                       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};
                ASSERT_EQ(read_symbol(r, identity), uint32_t(symbol)) << "code " << code << " lead " << lead;
                ASSERT_EQ(read_bits(r, 12), 0x5A5u) << "code " << code << " symbol " << symbol;
            }
        }
    }
}

TEST(PrefixCodes, LookAheadLoadsNoWordWhoseBitsAreNotConsumed) {
    // 30 bits used, then code 15's symbol 0 ("00", 2 bits) fills the word exactly.
    BitWriter w;
    w.put(0, 30);
    w.put_symbol(15, 0);
    w.put(0xFFFFFFFF, 32);
    std::vector<uint8_t> bytes = w.bytes();
    BitReader r = reader_over(bytes);
    read_bits(r, 15);
    read_bits(r, 15);
    CodeSelection selection{15, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};
    EXPECT_EQ(read_symbol(r, selection), 0u);
    EXPECT_EQ(word_bits_left(r), 0u);
    EXPECT_EQ(bit_position(r), 4u);
    // The symbol order maps the decoded position; code 0 is the plain 4-bit value; code 1's
    // symbol 0 is a single bit.
    BitWriter v;
    v.put(0xB, 4);
    v.put_symbol(1, 0);
    v.put_bit(1);
    bytes = v.bytes();
    r = reader_over(bytes);
    CodeSelection reversed{0, {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}};
    EXPECT_EQ(read_symbol(r, reversed), 4u);
    EXPECT_EQ(word_bits_left(r), 28u);
    reversed.code = 1;
    EXPECT_EQ(read_symbol(r, reversed), 15u);
    EXPECT_EQ(word_bits_left(r), 27u);
    EXPECT_EQ(read_bit(r), 1u);
}

std::vector<uint8_t> order_of(const CodeSelection& s) { return std::vector<uint8_t>(s.order, s.order + 16); }

TEST(CodeSelection, CodeZeroIsTheIdentityAndTakesFourBits) {
    BitWriter w;
    w.put(0, 4);
    w.put(0x3, 2);
    std::vector<uint8_t> bytes = w.bytes();
    BitReader r = reader_over(bytes);
    CodeSelection s = read_code_selection(r);
    EXPECT_EQ(s.code, 0);
    EXPECT_EQ(order_of(s), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(word_bits_left(r), 28u);
    EXPECT_EQ(read_bits(r, 2), 3u);
}

TEST(CodeSelection, ExplicitOrders) {
    struct Case {
        std::vector<int> listed;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {{15, 14, 13, 12, 11, 10, 9, 8}, {15, 14, 13, 12, 11, 10, 9, 8, 0, 1, 2, 3, 4, 5, 6, 7}},
        {{5}, {5, 0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        // A repeated symbol leaves more unlisted values than positions: the largest is dropped.
        {{3, 3}, {3, 3, 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
    };
    for (const Case& c : cases) {
        BitWriter w;
        w.put(7, 4);
        w.put_bit(1);
        w.put(uint32_t(c.listed.size() - 1), 3);
        for (int s : c.listed) w.put(uint32_t(s), 4);
        w.put(0x2, 2);
        std::vector<uint8_t> bytes = w.bytes();
        BitReader r = reader_over(bytes);
        CodeSelection s = read_code_selection(r);
        EXPECT_EQ(s.code, 7);
        EXPECT_EQ(order_of(s), c.expected);
        EXPECT_EQ(read_bits(r, 2), 2u) << "wrong number of bits consumed";
    }
}

TEST(CodeSelection, MergeOrders) {
    struct Case {
        uint32_t passes_minus_one;
        std::vector<int> bits;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {0, {1, 0, 0, 0, 0, 0, 0, 1}, {1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 14}},
        // Two passes: pairs kept, then groups of two merged. Pass 1 of (0,1)+(2,3) with bits
        // 1,1 takes 2, 3 and appends 0, 1 without reading; the other three merges take all of
        // their first group first (two 0 bits each).
        {1,
         {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0},
         {2, 3, 0, 1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        // Four passes of only 0 bits keep the identity: 8 + 8 + 8 + 8 bits.
        {3, std::vector<int>(32, 0), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        // Last pass, all 1 bits: the second half first, then the first appended.
        {3,
         [] {
             std::vector<int> b(24, 0);
             b.insert(b.end(), 8, 1);
             return b;
         }(),
         {8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        BitWriter w;
        w.put(9, 4);
        w.put_bit(0);
        w.put(c.passes_minus_one, 2);
        for (int b : c.bits) w.put_bit(uint32_t(b));
        w.put(0x5, 3);
        std::vector<uint8_t> bytes = w.bytes();
        BitReader r = reader_over(bytes);
        CodeSelection s = read_code_selection(r);
        EXPECT_EQ(s.code, 9);
        EXPECT_EQ(order_of(s), c.expected);
        EXPECT_EQ(read_bits(r, 3), 5u) << "wrong number of bits consumed";
    }
}

TEST(CodeSelection, WriterIdentitySelectionReadsAsIdentity) {
    for (int code = 0; code < 16; ++code) {
        BitWriter w;
        w.put_identity_selection(code);
        std::vector<uint8_t> bytes = w.bytes();
        BitReader r = reader_over(bytes);
        CodeSelection s = read_code_selection(r);
        EXPECT_EQ(s.code, code);
        EXPECT_EQ(order_of(s), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    }
}

}  // namespace
}  // namespace kivo
