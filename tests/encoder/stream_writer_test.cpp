// The encoder's bit-level writers against the video decoder's readers: whatever the writers put
// down, the readers must take back value for value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "encoder/bit_writer.h"
#include "encoder/block_transform.h"
#include "encoder/coefficient_writer.h"
#include "encoder/prefix_codes.h"
#include "encoder/value_stream_writer.h"
#include "video/bit_reader.h"
#include "video/coefficients.h"
#include "video/idct.h"
#include "video/quantiser_tables.h"
#include "video/value_streams.h"

namespace kivo::encoder {
namespace {

// Flattens the writer's bits into a fresh vector. Callers keep the result in a named local,
// because the reader is started on a bare pointer into it and the vector has to outlive the
// reading.
std::vector<uint8_t> bytes_of(const BitWriter& writer) {
    std::vector<uint8_t> bytes;
    writer.append_bytes_to(bytes);
    return bytes;
}

// Each round writes an 11-bit marker, a code selection and 300 pairs of a coded value and raw
// bits, then reads them back in the same order. The loop variable does not pick a code; it only
// sets how skewed the counts are, and the chooser decides from those.
TEST(EncoderBits, BitsAndSelectionsReadBackThroughEveryCode) {
    std::mt19937 random(7);
    for (int code = 0; code < 16; ++code) {
        // Skewed counts make the chooser pick explicit orders of various lengths.
        std::array<uint32_t, 16> counts{};
        for (int v = 0; v < 16; ++v) {
            // At code 0 the modulus is 1, so every count is drawn from 0 to 999. At code 15 about
            // one value in sixteen gets such a count and the others get 0 to 2, which is a
            // strongly uneven spread.
            counts[v] = static_cast<uint32_t>(random() % (code + 1) == 0 ? random() % 1000 : random() % 3);
        }
        CodeSelection selection = choose_code_selection(counts);
        std::vector<int> values;
        BitWriter writer;
        writer.put_bits(0x5A5, 11);
        write_code_selection(writer, selection);
        for (int i = 0; i < 300; ++i) {
            // Values are drawn evenly, whatever the counts said, so even a value counted zero
            // times must have a code that reads back.
            values.push_back(static_cast<int>(random() % 16));
            write_value(writer, selection, values.back());
            // The width runs through 0 to 15, so codes start at shifting bit offsets. i can be
            // wider than its field: 17 goes into 1 bit, and the writer must drop the upper bits.
            // At multiples of 16 the width is 0 and nothing may be written.
            writer.put_bits(static_cast<uint32_t>(i), i % 16);
        }
        const std::vector<uint8_t> bytes = bytes_of(writer);
        BitReader reader = bit_reader_start(bytes.data(), bytes.size(), 0);
        ASSERT_EQ(read_bits(reader, 11), 0x5A5u);
        const kivo::CodeSelection read = read_code_selection(reader);
        // Only the code number is compared here. An order taken back wrongly would show in the
        // symbols read below.
        ASSERT_EQ(read.code, selection.code);
        for (int i = 0; i < 300; ++i) {
            ASSERT_EQ(read_symbol(reader, read), static_cast<uint32_t>(values[i]))
                << "code " << code << " value " << i;
            if (i % 16 != 0) {
                // The mask keeps the bits that fitted the field: for i = 17 the width is 1 and 17
                // & 1 = 1 is expected. Zero-width fields are skipped on the reading side.
                ASSERT_EQ(read_bits(reader, i % 16), static_cast<uint32_t>(i) & ((1u << (i % 16)) - 1));
            }
        }
    }
}

// A cut anywhere (inside a word, on a word edge, past the end) keeps exactly the bits before it:
// what is written next lands on zeros, not on the bits cut away.
TEST(EncoderBits, TruncateKeepsTheFirstBitsAndClearsTheRest) {
    // The 70 bits fill two 32-bit words and 6 bits of a third. The cuts fall at the start, inside
    // a word, on both word edges, just past an edge, exactly at the end and beyond it.
    for (size_t cut : {size_t{0}, size_t{5}, size_t{32}, size_t{33}, size_t{64}, size_t{70}, size_t{100}}) {
        BitWriter writer;
        for (int i = 0; i < 7; ++i) writer.put_bits(0x3FF, 10);  // 70 one bits
        writer.truncate(cut);
        // Cutting past the end must not lengthen the stream: a cut at 100 leaves 70 bits.
        const size_t kept = cut < 70 ? cut : 70;
        ASSERT_EQ(writer.bit_count(), kept) << "cut " << cut;
        writer.put_bits(0x5, 4);  // 0101: a stale one bit would show in bit 1 or 3
        // Gives the 15-bit zero check below written bits to read, whatever the cut was.
        writer.put_bits(0, 32);
        const std::vector<uint8_t> bytes = bytes_of(writer);
        BitReader reader = bit_reader_start(bytes.data(), bytes.size(), 0);
        // Reads the surviving ones in pieces of at most 15 bits; 33 bits go as 15, 15 and 3. A cut
        // at 0 skips the loop.
        for (size_t left = kept; left > 0;) {
            const uint32_t n = left > 15 ? 15u : static_cast<uint32_t>(left);
            ASSERT_EQ(read_bits(reader, n), (1u << n) - 1) << "cut " << cut;
            left -= n;
        }
        ASSERT_EQ(read_bits(reader, 4), 0x5u) << "cut " << cut;
        ASSERT_EQ(read_bits(reader, 15), 0u) << "cut " << cut;
    }
}

// Plain four-bit values would cost 4 + 1010 * 4 = 4044 bits. With value 3 at one bit, its 1000
// uses take 1000, which leaves less than 3044 bits for the header and the ten uses of value 9.
TEST(EncoderBits, ChosenSelectionIsNoDearerThanPlainValues) {
    std::array<uint32_t, 16> counts{};
    counts[3] = 1000;
    counts[9] = 10;
    const CodeSelection selection = choose_code_selection(counts);
    EXPECT_NE(selection.code, 0);
    EXPECT_EQ(selection.value_bits[3], 1);
    EXPECT_LT(selection.header_bits + 1000 * selection.value_bits[3] + 10 * selection.value_bits[9],
              4 + 1010 * 4);
}

// A plane's streams as the reader sees them: values per row, taken back in order.
struct StreamCase {
    // Shown in failure messages, and compared by the suite's name generator to form the test name.
    const char* name;
    // In pixels and a multiple of 8, as the row's block count is width / 8.
    int width;
    // Handed to both the writer and the reader, which must agree on it; it also keeps colour 0 out
    // of the test values.
    bool sign_magnitude;
};

// Carries only the parameter. Its cases run under the "Widths/" prefix, so a filter of
// EncoderValueStreams.* matches just the plain tests of that name further down.
class EncoderValueStreams : public testing::TestWithParam<StreamCase> {};

// Fills nine rows with random values, writes them as one plane, then refills the reader's streams
// once per row and takes back what that row held. Several rows hold one repeated value in some
// stream: block types in row 5, colours in row 4, offsets in row 6, inter DC in row 7 and runs in
// row 8.
TEST_P(EncoderValueStreams, EveryRowTakesBackItsValues) {
    const StreamCase c = GetParam();
    std::mt19937 random(11);
    const int rows_count = 9;
    std::vector<RowValues> rows(rows_count);
    const int bw = c.width / 8;
    for (int r = 0; r < rows_count; ++r) {
        RowValues& row = rows[r];
        // Rows 2 and 3 leave most streams empty, so a refill must carry a later row's values.
        const bool sparse = r == 2 || r == 3;
        const int blocks = bw;
        for (int b = 0; b < blocks; ++b) {
            // Block types are filled in the sparse rows too, one for each block of the row.
            row.values[STREAM_BLOCK_TYPE].push_back(r == 5 ? 6 : static_cast<int>(random() % 10));
        }
        if (!sparse) {
            // The bound is drawn again on every pass, so low counts are likelier. The first pass
            // succeeds whatever is drawn, giving 1 to 5 values.
            for (int i = 0; i < 1 + static_cast<int>(random() % 5); ++i) {
                row.values[STREAM_SUBTYPE].push_back(static_cast<int>(random() % 10));
            }
            // Row 4 has just seven equal colours, while the other filled rows have 20 to 119.
            const int colours = r == 4 ? 7 : 20 + static_cast<int>(random() % 100);
            for (int i = 0; i < colours; ++i) {
                // Under sign-magnitude coding 0 and 1 share the code 0xFF, so a 0 would come back
                // as 1. Drawing from 1 to 255 keeps the comparison exact.
                row.values[STREAM_COLOUR].push_back(r == 4             ? 200
                                                    : c.sign_magnitude ? 1 + static_cast<int>(random() % 255)
                                                                       : static_cast<int>(random() % 256));
            }
            for (int i = 0; i < 8; ++i) {
                row.values[STREAM_PATTERN].push_back(static_cast<int>(random() % 256));
            }
            // Outside row 6 the count may be 0, which leaves both offset streams empty for that
            // row. X and Y are pushed in pairs, each from -15 to 15.
            const int motions = r == 6 ? 3 : static_cast<int>(random() % 6);
            for (int i = 0; i < motions; ++i) {
                row.values[STREAM_X_OFFSET].push_back(r == 6 ? -7 : static_cast<int>(random() % 31) - 15);
                row.values[STREAM_Y_OFFSET].push_back(r == 6 ? 0 : static_cast<int>(random() % 31) - 15);
            }
            for (int i = 0; i < 1 + static_cast<int>(random() % 12); ++i) {
                // Intra DC is unsigned, 0 to 2047, and inter DC is signed, -1023 to 1023. One of
                // each is pushed per pass, and the reading loop relies on the two lists being
                // equally long.
                row.values[STREAM_INTRA_DC].push_back(static_cast<int>(random() % 2048));
                row.values[STREAM_INTER_DC].push_back(r == 7 ? 5 : static_cast<int>(random() % 2047) - 1023);
            }
            for (int i = 0; i < 10; ++i) {
                row.values[STREAM_RUN].push_back(r == 8 ? 15 : static_cast<int>(random() % 16));
            }
        }
        // Every row gets a distinct 13-bit marker, the sparse ones included. The largest, 0xABC +
        // 8 = 2756, fits below 8192. If a refill stops one bit early or late, the marker reads
        // back wrong.
        row.direct.put_bits(static_cast<uint32_t>(0xABC + r), 13);
    }
    // A long run of one block type exercises the repeat symbols.
    rows[1].values[STREAM_BLOCK_TYPE].assign(static_cast<size_t>(bw), 0);
    // Ends the run of zeros at the row's last block. At width 352 that is 43 zeros and then a 9,
    // so a repeat running one too far would swallow it.
    rows[1].values[STREAM_BLOCK_TYPE][bw - 1] = 9;

    BitWriter writer;
    writer.put_bits(0, 32);  // the plane need not start at the data's first word
    PlaneStreamOptions options;
    options.width = c.width;
    options.sign_magnitude_colours = c.sign_magnitude;
    std::string error;
    ASSERT_TRUE(write_plane_streams(writer, options, rows, nullptr, &error)) << error;
    // The writer has to leave the plane padded to a 32-bit word edge.
    ASSERT_EQ(writer.bit_count() % 32, 0u);
    const std::vector<uint8_t> bytes = bytes_of(writer);

    const VideoScratchSizes sizes = video_scratch_sizes(static_cast<uint32_t>(c.width));
    std::vector<std::vector<uint8_t>> storage;
    uint8_t* buffers[VALUE_STREAM_COUNT];
    for (int s = 0; s < VALUE_STREAM_COUNT; ++s) {
        // Growing the outer vector moves the inner ones but not their heap blocks, so pointers
        // already put in buffers stay valid. Each buffer has 64 bytes beyond the decoder's stated
        // size.
        storage.emplace_back(sizes.size[s] + 64);
        buffers[s] = storage.back().data();
    }
    ValueStreams streams{};
    setup_value_streams(streams, buffers, static_cast<uint32_t>(c.width), c.sign_magnitude);
    // Starts at byte 4, past the 32 zero bits written ahead of the plane.
    BitReader reader = bit_reader_start(bytes.data(), bytes.size(), 4);
    // The header comes once, before the first refill, as the refills decode with what it sets up.
    read_stream_header(reader, streams);
    for (int r = 0; r < rows_count; ++r) {
        // One refill per row, before any value is taken. For a stream still holding values from an
        // earlier refill it must add nothing, or the row's direct bits would be misread.
        refill_streams(reader, streams, bytes.size() + 4);
        const RowValues& row = rows[r];
        // The first value of a row is taken with take_value and the rest with take_more, so both
        // calls are tried on one stream. A kind with no values in this row is not touched at all.
        // A failed ASSERT leaves only the lambda, and the test goes on to the next stream.
        auto check = [&](ValueStream& s, int kind, auto convert) {
            for (size_t i = 0; i < row.values[kind].size(); ++i) {
                const int got = convert(i == 0 ? take_value(s) : take_more(s));
                ASSERT_EQ(got, row.values[kind][i])
                    << c.name << " row " << r << " stream " << kind << " value " << i;
            }
        };
        auto unsigned_value = [](uint8_t v) { return int{v}; };
        // Offsets arrive as bytes: -7 is held as 0xF9, or 249, and the cast through int8_t brings
        // back -7.
        auto signed_value = [](uint8_t v) { return int{static_cast<int8_t>(v)}; };
        check(streams.block_type, STREAM_BLOCK_TYPE, unsigned_value);
        check(streams.subtype, STREAM_SUBTYPE, unsigned_value);
        check(streams.colour, STREAM_COLOUR, unsigned_value);
        check(streams.pattern, STREAM_PATTERN, unsigned_value);
        check(streams.y_offset, STREAM_Y_OFFSET, signed_value);
        check(streams.x_offset, STREAM_X_OFFSET, signed_value);
        check(streams.run, STREAM_RUN, unsigned_value);
        // The DC streams hold wider values and are read with take_value throughout. Inter DC needs
        // the cast to int16_t to regain its sign.
        for (size_t i = 0; i < row.values[STREAM_INTRA_DC].size(); ++i) {
            ASSERT_EQ(int{take_value(streams.intra_dc)}, row.values[STREAM_INTRA_DC][i]) << "row " << r;
            ASSERT_EQ(int{static_cast<int16_t>(take_value(streams.inter_dc))}, row.values[STREAM_INTER_DC][i])
                << "row " << r;
        }
        // Read straight from the bit reader, which stands at the direct bits once the row's
        // refills are done.
        ASSERT_EQ(read_bits(reader, 13), static_cast<uint32_t>(0xABC + r) & 0x1FFF)
            << "direct bits of row " << r;
    }
    // The position is compared with a byte count: after nine rows the reader must stand at the
    // very end of the data, with no word left over.
    EXPECT_EQ(bit_position(reader), bytes.size());
}

// The widths give rows of 2, 44 and 8 blocks.
INSTANTIATE_TEST_SUITE_P(Widths, EncoderValueStreams,
                         testing::Values(StreamCase{"narrow", 16, false}, StreamCase{"wide", 352, false},
                                         StreamCase{"sign magnitude", 64, true}),
                         [](const auto& name_info) {
                             // GoogleTest names cannot hold spaces, so "sign magnitude" is not
                             // used as it stands. The std::string makes this a comparison of text
                             // rather than of pointers.
                             return std::string(name_info.param.name == std::string("narrow") ? "Narrow"
                                                : name_info.param.sign_magnitude ? "SignMagnitude"
                                                                                 : "Wide");
                         });

// From 128 up the code is the distance above 128: 255 gives 0x7F. Below, it is 0x80 plus the
// distance down: 123 is 5 below and gives 0x85. Colour 0 is 128 below, which seven bits cannot
// hold, so it shares 0xFF with colour 1.
TEST(EncoderValueStreams, ColourZeroOfTheOldCodingBecomesOne) {
    EXPECT_EQ(sign_magnitude_colour_code(128), 0x00);
    EXPECT_EQ(sign_magnitude_colour_code(255), 0x7F);
    EXPECT_EQ(sign_magnitude_colour_code(123), 0x85);
    EXPECT_EQ(sign_magnitude_colour_code(1), 0xFF);
    EXPECT_EQ(sign_magnitude_colour_code(0), 0xFF);
}

// A row of width 16 has 2 blocks, so 2000 block types cannot go into one refill. The writer must
// return false and give a reason instead of writing a count the reader would misread.
TEST(EncoderValueStreams, TooManyValuesForOneRefillIsRefused) {
    std::vector<RowValues> rows(1);
    rows[0].values[STREAM_BLOCK_TYPE].assign(2000, 6);
    BitWriter writer;
    PlaneStreamOptions options;
    options.width = 16;
    std::string error;
    EXPECT_FALSE(write_plane_streams(writer, options, rows, nullptr, &error));
    EXPECT_FALSE(error.empty());
}

// The first 400 trials vary size and density together; the rest place single large values. Each
// block must match the predicted bit count, read back value for value and leave the reader exactly
// at the marker after it.
TEST(EncoderCoefficients, RandomBlocksReadBackExactly) {
    std::mt19937 random(3);
    for (int trial = 0; trial < 600; ++trial) {
        int16_t values[64] = {};
        if (trial < 400) {
            // Trial 0 allows no magnitude above 0 and so gives an empty block; trials 1 to 4 keep
            // to 1 to 4. Later limits are powers of two up to 16384.
            const int largest = trial < 5 ? trial : 1 << (random() % 15);
            const int density = 1 + static_cast<int>(random() % 64);
            for (int k = 1; k < 64; ++k) {
                if (static_cast<int>(random() % 64) < density) {
                    const int v = static_cast<int>(random() % static_cast<unsigned>(largest + 1));
                    values[k] = static_cast<int16_t>(random() % 2 ? -v : v);
                }
            }
        } else {
            // One large value at each number beside a small one elsewhere: the edges of the
            // list's groups, and the largest magnitude, where the count is easiest to get wrong.
            const int k = 1 + (trial - 400) % 63;
            // Trials 400 to 462 put the most negative value at each of the numbers 1 to 63 in
            // turn. Later trials use positive powers of two up to 8192.
            values[k] = static_cast<int16_t>(trial < 463 ? -COEFFICIENT_LIMIT : 1 << (trial % 14));
            // The second index never equals k, since 28k + 8 is no multiple of 63, so the large
            // value is not pushed past its limit. For k = 1 it is 1 + 36 = 37. Every third trial
            // adds 0 and leaves the large value alone.
            values[1 + (k * 29 + 7) % 63] += static_cast<int16_t>(trial % 3);
        }
        BitWriter writer;
        write_coefficients(writer, values);
        // The count is made without writing, so it must agree with the writer to the bit, or
        // choices made on it would rest on wrong costs.
        ASSERT_EQ(static_cast<size_t>(coefficient_bits(values)), writer.bit_count()) << "trial " << trial;
        writer.put_bits(0x2D, 7);
        const std::vector<uint8_t> bytes = bytes_of(writer);
        BitReader reader = bit_reader_start(bytes.data(), bytes.size(), 0);
        int16_t block[64];
        // The reader must leave entry 0 as it was. The other 63 entries start uninitialised, so it
        // must also write the zeros.
        block[0] = 77;
        read_coefficients(reader, block);
        EXPECT_EQ(block[0], 77);
        for (int k = 1; k < 64; ++k) {
            // values is indexed by coding number and the decoded block by position, hence the
            // lookup on one side only.
            ASSERT_EQ(block[COEFFICIENT_ORDER[k]], values[k]) << "trial " << trial << " coefficient " << k;
        }
        ASSERT_EQ(read_bits(reader, 7), 0x2Du) << "trial " << trial;
    }
}

// A residue is written as a list of changes that may stop after any of them. The test rebuilds the
// partial block from the plan for several cuts and expects the reader to arrive at the same one.
TEST(EncoderCoefficients, ResidueCutAfterAnyChangeReadsBackItsPartialValues) {
    std::mt19937 random(5);
    for (int trial = 0; trial < 200; ++trial) {
        int8_t values[64] = {};
        const int largest = 1 + static_cast<int>(random() % RESIDUE_LIMIT);
        for (int k = 0; k < 64; ++k) {
            if (random() % 3 == 0) {
                const int v = static_cast<int>(random() % static_cast<unsigned>(largest + 1));
                values[k] = static_cast<int8_t>(random() % 2 ? -v : v);
            }
        }
        ResidueChange plan[RESIDUE_CHANGE_LIMIT];
        const int planned = plan_residue(values, plan);
        if (planned == 0) {
            continue;
        }
        // The returned count can exceed the array's capacity, so it is clamped before plan is
        // indexed.
        const int limit = std::min(planned, RESIDUE_CHANGE_LIMIT);
        // All three cuts lie from 1 to limit: for limit 1 they are all 1, for limit 7 they are 1,
        // 4 and 7.
        for (int cut : {1, limit / 2 + 1, limit}) {
            int8_t expected[64] = {};
            for (int k = 0; k < cut; ++k) {
                // A number may appear in the plan more than once; the later change replaces the
                // earlier value, so the order of this loop matters.
                expected[plan[k].number] = plan[k].value;
            }
            BitWriter writer;
            write_residue(writer, values, cut);
            // The plan's bit counts are the writer's: the 7-bit change limit, then the changes.
            ASSERT_EQ(writer.bit_count(), 7 + plan[cut - 1].bits_after)
                << "trial " << trial << " cut " << cut;
            writer.put_bits(0x15, 5);
            const std::vector<uint8_t> bytes = bytes_of(writer);
            BitReader reader = bit_reader_start(bytes.data(), bytes.size(), 0);
            const uint32_t change_limit = read_bits(reader, 7);
            uint8_t residue[64];
            read_residue(reader, change_limit, residue);
            for (int k = 0; k < 64; ++k) {
                ASSERT_EQ(static_cast<int8_t>(residue[k]), expected[k])
                    << "trial " << trial << " cut " << cut;
            }
            ASSERT_EQ(read_bits(reader, 5), 0x15u) << "trial " << trial << " cut " << cut;
            // Only an uncut plan has to reach the full values. If more changes were planned than
            // the array holds, cut stays below planned and this is skipped.
            if (cut == planned) {
                for (int k = 0; k < 64; ++k) {
                    ASSERT_EQ(expected[k], values[k]);
                }
            }
        }
        // A plan cut at a bit count lists exactly the changes landing before it, as planned whole.
        for (const uint32_t bits_limit : {0u, plan[0].bits_after, plan[0].bits_after + 1,
                                          plan[limit / 2].bits_after, plan[limit - 1].bits_after + 1}) {
            ResidueChange cut_plan[RESIDUE_CHANGE_LIMIT];
            const int listed = plan_residue(values, cut_plan, bits_limit);
            int expected_count = 0;
            // The comparison is strict: a limit equal to the first change's bits_after lists
            // nothing, and one bit more admits that change.
            while (expected_count < limit && plan[expected_count].bits_after < bits_limit) {
                ++expected_count;
            }
            ASSERT_EQ(listed, expected_count) << "trial " << trial << " limit " << bits_limit;
            for (int k = 0; k < listed; ++k) {
                ASSERT_EQ(cut_plan[k].bits_after, plan[k].bits_after);
                ASSERT_EQ(cut_plan[k].number, plan[k].number);
                ASSERT_EQ(cut_plan[k].value, plan[k].value);
            }
        }
    }
}

TEST(EncoderTransform, ForwardThenInverseGivesThePixelsBack) {
    std::mt19937 random(1);
    for (int trial = 0; trial < 50; ++trial) {
        int32_t pixels[64];
        for (int i = 0; i < 64; ++i) {
            // Samples run from 20 to 219, which keeps rounding errors clear of 0 and 255.
            pixels[i] = static_cast<int32_t>(random() % 200) + 20;
        }
        double raw[64];
        forward_dct(pixels, raw);
        const int32_t* table = intra_quant_table(0);
        int16_t coef[64];
        for (int i = 0; i < 64; ++i) {
            coef[i] = static_cast<int16_t>(std::lround(coefficient_for(raw[i], table[i])));
        }
        int32_t out[64];
        idct_block_exact(coef, table, out);
        // The finest quantiser still rounds every coefficient: small errors, no systematic ones.
        double squared = 0;
        for (int i = 0; i < 64; ++i) {
            // Two bounds work together. A constant error of 1 would pass this one, but its mean
            // square of 1.0 fails the one after the loop.
            ASSERT_NEAR(out[i], pixels[i], 3) << "trial " << trial << " pixel " << i;
            squared += (out[i] - pixels[i]) * (out[i] - pixels[i]);
        }
        EXPECT_LT(squared / 64, 1.0) << "trial " << trial;
    }
}

// The wide layout must give the very doubles of the plain one, or the faster searches would round
// some coefficients differently: pixels and signed differences, extremes included.
TEST(EncoderTransform, WideTransformGivesThePlainOnesResultBitForBit) {
    std::mt19937 random(7);
    for (int trial = 0; trial < 200; ++trial) {
        int32_t samples[64];
        for (int i = 0; i < 64; ++i) {
            // Even trials use pixel values from 0 to 255, odd ones differences from -255 to 255.
            samples[i] = trial % 2 == 0 ? static_cast<int32_t>(random() % 256)
                                        : static_cast<int32_t>(random() % 511) - 255;
        }
        if (trial < 2) {
            std::fill(samples, samples + 64, trial == 0 ? 255 : -255);
        }
        double plain[64], wide[64];
        forward_dct(samples, plain);
        forward_dct_wide(samples, wide);
        for (int i = 0; i < 64; ++i) {
            // Comparing bytes is stricter than ==, which would accept 0.0 for -0.0.
            ASSERT_EQ(std::memcmp(&plain[i], &wide[i], sizeof(double)), 0)
                << "trial " << trial << " output " << i;
        }
    }
}

}  // namespace
}  // namespace kivo::encoder
