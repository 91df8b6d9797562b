// The encoder's kernels: the block sums of absolute differences of the motion search give the C
// sums, early stop included, for random blocks, the extremes and limits about the first half's sum,
// and the sums at several offsets give the C sums for areas all about a larger one;
// the coefficient bit count gives the C count for blocks of every density and magnitude, single
// values at every number and the largest magnitudes; the forward transform gives the C doubles bit
// for bit for pixels, differences and the extremes; the coefficient layout gives every field of the C
// layout on the same blocks as the bit count.
#include <algorithm>

#include "checkasm.h"
#include "encoder/coefficient_writer.h"
#include "encoder/encoder_kernels.h"

namespace kivo::checkasm {
namespace {

using encoder::EncoderKernels;

enum Slot { SAD_8X8, COEFFICIENT_BITS, FORWARD_DCT, COEFFICIENT_LAYOUT, SAD_8X8_AT, SLOT_COUNT };
const char* const NAMES[SLOT_COUNT] = {"sad_8x8", "coefficient_bits", "forward_dct", "coefficient_layout",
                                       "sad_8x8_at"};

EncoderKernels record_for(uint32_t cpu) {
    EncoderKernels k;
    encoder::encoder_kernels_init(&k, cpu);
    return k;
}

EncoderKernels plain_record() {
    EncoderKernels k;
    encoder::encoder_kernels_init_c(&k);
    return k;
}

const char* slot_name(int slot) { return NAMES[slot]; }
bool differs(int slot, uint32_t cpu) {
    const EncoderKernels tested = record_for(cpu), plain = plain_record();
    switch (slot) {
        case SAD_8X8:
            return tested.sad_8x8 != plain.sad_8x8;
        case COEFFICIENT_BITS:
            return tested.coefficient_bits != plain.coefficient_bits;
        case FORWARD_DCT:
            return tested.forward_dct != plain.forward_dct;
        case SAD_8X8_AT:
            return tested.sad_8x8_at != plain.sad_8x8_at;
        default:
            return tested.coefficient_layout != plain.coefficient_layout;
    }
}

constexpr size_t PITCH = 37;  // odd: rows start at every alignment
constexpr size_t ROWS = 12;

// Blocks as the quantiser leaves them, mostly: a few large values among many small ones.
void random_coefficients(std::mt19937& rng, int round, int16_t* values) {
    const int largest = round < 16 ? round : 1 << (rng() % 16);
    const int density = 1 + static_cast<int>(rng() % 64);
    for (int k = 0; k < 64; ++k) {
        int v = 0;
        if (static_cast<int>(rng() % 64) < density) {
            v = std::min(encoder::COEFFICIENT_LIMIT,
                         static_cast<int>(rng() % static_cast<unsigned>(largest + 1)));
            v >>= rng() % 4 == 0 ? rng() % 12 : 0;
        }
        values[k] = static_cast<int16_t>(rng() % 2 ? -v : v);
    }
}

// Round 0 to 2999 of the coefficient blocks: random ones of every density and magnitude, then one
// value at each number (the DC too) beside zeros, then every magnitude at the largest, or at the
// largest of random lengths.
void coefficient_round(std::mt19937& rng, int round, int16_t values[64]) {
    if (round < 2000) {
        random_coefficients(rng, round, values);
    } else if (round < 2128) {
        std::fill(values, values + 64, int16_t{0});
        values[round % 64] =
            static_cast<int16_t>(round < 2064 ? 1 << (round % 15) : -encoder::COEFFICIENT_LIMIT);
    } else {
        for (int k = 0; k < 64; ++k) {
            const int v = round % 2 ? encoder::COEFFICIENT_LIMIT : (1 << (rng() % 15)) | 1;
            values[k] = static_cast<int16_t>(rng() % 2 ? -v : v);
        }
    }
}

void check_coefficient_bits(const SlotCheck& c) {
    const EncoderKernels plain = plain_record(), tested = record_for(c.cpu);
    std::mt19937& rng = *c.rng;
    int16_t values[64];
    for (int round = 0; round < 3000; ++round) {
        coefficient_round(rng, round, values);
        ASSERT_EQ(tested.coefficient_bits(values), plain.coefficient_bits(values)) << "round " << round;
    }
    random_coefficients(rng, 1000, values);
    volatile int sink = 0;
    report_timing(
        NAMES[c.slot], [&] { sink = sink + plain.coefficient_bits(values); },
        [&] { sink = sink + tested.coefficient_bits(values); });
}

void check_coefficient_layout(const SlotCheck& c) {
    const EncoderKernels plain = plain_record(), tested = record_for(c.cpu);
    std::mt19937& rng = *c.rng;
    int16_t values[64];
    for (int round = 0; round < 3000; ++round) {
        coefficient_round(rng, round, values);
        // Filled with different bytes, so that a field left unset shows.
        Guarded want(sizeof(encoder::CoefficientLayout), 0x11), got(sizeof(encoder::CoefficientLayout), 0xEE);
        encoder::CoefficientLayout* wanted = reinterpret_cast<encoder::CoefficientLayout*>(want.data());
        encoder::CoefficientLayout* made = reinterpret_cast<encoder::CoefficientLayout*>(got.data());
        plain.coefficient_layout(values, wanted);
        tested.coefficient_layout(values, made);
        ASSERT_TRUE(got.guards_intact()) << "round " << round;
        ASSERT_EQ(made->passes, wanted->passes) << "round " << round;
        for (int k = 0; k < 64; ++k) {
            ASSERT_EQ(made->store_code[k], wanted->store_code[k]) << "round " << round << " value " << k;
            ASSERT_EQ(made->store_length[k], wanted->store_length[k]) << "round " << round << " value " << k;
        }
        for (int p = 0; p < 16; ++p) {
            ASSERT_EQ(made->at_least[p], wanted->at_least[p]) << "round " << round << " pass " << p;
        }
    }
    random_coefficients(rng, 1000, values);
    volatile int sink = 0;
    encoder::CoefficientLayout layout;
    report_timing(
        NAMES[c.slot],
        [&] {
            plain.coefficient_layout(values, &layout);
            sink = sink + layout.passes;
        },
        [&] {
            tested.coefficient_layout(values, &layout);
            sink = sink + layout.passes;
        });
}

// The areas lie anywhere in a larger one (every alignment, before and after the first), up to eight
// at once, none at all included; the sums are compared with the single sum's too.
void check_sad_8x8_at(const SlotCheck& c) {
    const EncoderKernels plain = plain_record(), tested = record_for(c.cpu);
    std::mt19937& rng = *c.rng;
    constexpr size_t WIDE_PITCH = 53, WIDE_ROWS = 24;
    for (int round = 0; round < 400; ++round) {
        Guarded block(64), area(WIDE_PITCH * WIDE_ROWS);
        fill_random(rng, block.data(), 64);
        fill_random(rng, area.data(), area.size());
        if (round % 4 == 1) {  // the largest differences
            std::memset(block.data(), 0, 64);
            std::memset(area.data(), 255, area.size());
        }
        const uint8_t* base = area.data() + 8 * WIDE_PITCH + 20;
        const int count = round % 9;
        ptrdiff_t offsets[8];
        for (int i = 0; i < count; ++i) {
            const int dy = static_cast<int>(rng() % 17) - 8, dx = static_cast<int>(rng() % 41) - 20;
            offsets[i] = dy * static_cast<ptrdiff_t>(WIDE_PITCH) + dx;
        }
        Guarded want(8 * sizeof(int)), got(8 * sizeof(int));
        plain.sad_8x8_at(block.data(), base, WIDE_PITCH, offsets, count, reinterpret_cast<int*>(want.data()));
        tested.sad_8x8_at(block.data(), base, WIDE_PITCH, offsets, count, reinterpret_cast<int*>(got.data()));
        ASSERT_TRUE(got.guards_intact()) << "round " << round;
        ASSERT_TRUE(got.same_body(want)) << "round " << round;
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(reinterpret_cast<const int*>(got.data())[i],
                      plain.sad_8x8(block.data(), base + offsets[i], WIDE_PITCH, 1 << 30))
                << "round " << round << " area " << i;
        }
    }
    Guarded block(64), area(WIDE_PITCH * WIDE_ROWS);
    fill_random(rng, block.data(), 64);
    fill_random(rng, area.data(), area.size());
    const ptrdiff_t offsets[8] = {0, 4, 8, 12, 16, 1, 2, 3};
    int sums[8];
    volatile int sink = 0;
    report_timing(
        NAMES[c.slot],
        [&] {
            plain.sad_8x8_at(block.data(), area.data(), WIDE_PITCH, offsets, 8, sums);
            sink = sink + sums[7];
        },
        [&] {
            tested.sad_8x8_at(block.data(), area.data(), WIDE_PITCH, offsets, 8, sums);
            sink = sink + sums[7];
        });
}

void check_forward_dct(const SlotCheck& c) {
    const EncoderKernels plain = plain_record(), tested = record_for(c.cpu);
    const encoder::ForwardDctMatrices& m = encoder::forward_dct_matrices();
    std::mt19937& rng = *c.rng;
    int32_t samples[64];
    for (int round = 0; round < 600; ++round) {
        for (int i = 0; i < 64; ++i) {
            switch (round % 4) {
                case 0:  // pixels
                    samples[i] = static_cast<int32_t>(rng() % 256);
                    break;
                case 1:  // differences from a prediction
                    samples[i] = static_cast<int32_t>(rng() % 511) - 255;
                    break;
                case 2:  // the extremes, in a random pattern
                    samples[i] = rng() % 2 ? 255 : -255;
                    break;
                default:  // small differences, as a good prediction leaves
                    samples[i] = static_cast<int32_t>(rng() % 7) - 3;
                    break;
            }
        }
        Guarded want(64 * sizeof(double)), got(64 * sizeof(double));
        plain.forward_dct(samples, m, reinterpret_cast<double*>(want.data()));
        tested.forward_dct(samples, m, reinterpret_cast<double*>(got.data()));
        ASSERT_TRUE(got.guards_intact()) << "round " << round;
        ASSERT_TRUE(got.same_body(want)) << "round " << round;
    }
    volatile double sink = 0;
    double raw[64];
    report_timing(
        NAMES[c.slot],
        [&] {
            plain.forward_dct(samples, m, raw);
            sink = sink + raw[5];
        },
        [&] {
            tested.forward_dct(samples, m, raw);
            sink = sink + raw[5];
        });
}

void check(const SlotCheck& c) {
    if (c.slot == COEFFICIENT_BITS) {
        check_coefficient_bits(c);
        return;
    }
    if (c.slot == FORWARD_DCT) {
        check_forward_dct(c);
        return;
    }
    if (c.slot == COEFFICIENT_LAYOUT) {
        check_coefficient_layout(c);
        return;
    }
    if (c.slot == SAD_8X8_AT) {
        check_sad_8x8_at(c);
        return;
    }
    const EncoderKernels plain = plain_record(), tested = record_for(c.cpu);
    std::mt19937& rng = *c.rng;
    for (int round = 0; round < 400; ++round) {
        Guarded block(64), area(PITCH * ROWS);
        fill_random(rng, block.data(), 64);
        fill_random(rng, area.data(), area.size());
        if (round % 4 == 1) {  // the largest differences: 0 against 255 everywhere
            std::memset(block.data(), 0, 64);
            std::memset(area.data(), 255, area.size());
        } else if (round % 4 == 2) {  // near matches, as a search mostly meets
            for (size_t r = 0; r < 8; ++r)
                for (size_t j = 0; j < 8; ++j)
                    block.data()[r * 8 + j] =
                        static_cast<uint8_t>(area.data()[(r + 2) * PITCH + j + 3] + rng() % 3);
        }
        const uint8_t* ref = area.data() + 2 * PITCH + 3 + static_cast<size_t>(round % 8);
        // Limits below, at and above the first half's sum, and none.
        const int first_half = plain.sad_8x8(block.data(), ref, PITCH, 0);
        const int limits[] = {
            0, 1, first_half, first_half + 1, first_half - 1, 1 << 30, static_cast<int>(rng() % 16384)};
        for (int limit : limits) {
            ASSERT_EQ(tested.sad_8x8(block.data(), ref, PITCH, limit),
                      plain.sad_8x8(block.data(), ref, PITCH, limit))
                << "round " << round << " limit " << limit;
        }
    }
    Guarded block(64), area(PITCH * ROWS);
    fill_random(rng, block.data(), 64);
    fill_random(rng, area.data(), area.size());
    volatile int sink = 0;
    report_timing(
        NAMES[c.slot], [&] { sink = sink + plain.sad_8x8(block.data(), area.data(), PITCH, 1 << 30); },
        [&] { sink = sink + tested.sad_8x8(block.data(), area.data(), PITCH, 1 << 30); });
}

}  // namespace

KIVO_CHECKASM_FAMILY(encoder_kernels, "encoder_kernels", SLOT_COUNT, slot_name, differs, check);

}  // namespace kivo::checkasm
