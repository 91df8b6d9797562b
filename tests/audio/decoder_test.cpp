/*
 * Checks the audio decoder from opening to block output by building blocks bit by bit, decoding
 * them and comparing the samples with exact integers or with a direct double-precision synthesis.
 * A decoder carries state between blocks: the first one comes out unfaded, and each later one is
 * blended at its start with the tail kept from the block before. Tests that want a plain block
 * therefore open a new decoder, while the cross-fade and packet tests feed one decoder several
 * blocks in order. Truncated input is decoded from an exact-size copy or an explicit end pointer,
 * and the reported next position is checked too.
 */
#include "audio/audio_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "audio/audio_transform.h"
#include "base/error_text.h"
#include "tests/audio/audio_block_writer.h"
#include "tests/audio/decoder_reference.h"

namespace kivo {
namespace {

using test::AudioBitWriter;
using test::AudioChannelCode;
using test::AudioRun;
using test::coefficient_field;
using test::Coefficients;
using test::decode;
using test::DecoderHandle;
using test::quantiser;
using test::reference_block;
using test::write_audio_block;

constexpr uint32_t DCT = AUDIO_DECODER_DCT;
// The real DFT kind is the absence of the DCT flag, so masking kind_flags with DCT is enough to
// tell the two apart.
constexpr uint32_t REAL_DFT = 0;

// Long zero runs from j to the end of an N-coefficient channel.
void add_zero_runs_to_end(std::vector<AudioRun>& runs, uint32_t j, uint32_t n) {
    // The long form with length code 15 spans 512 coefficients, and width 0 means no magnitude
    // bits follow. The last run may pass n: from j = 2 with n = 4096, eight runs reach 4098, and
    // the decoder has to stop at n.
    for (; j < n; j += 512) runs.push_back({true, 15, 0, {}});
}

// A channel holding only coefficient 0 (and 1), the rest one long zero run after another.
AudioChannelCode only_first_coefficients(uint32_t n, uint32_t bands, uint32_t field0, uint32_t field1 = 0) {
    // All quantiser bytes can be 0 because no run carries a nonzero magnitude for them to scale.
    // The first two coefficients are floats of their own and use no quantiser.
    AudioChannelCode c;
    c.coefficient0 = field0;
    c.coefficient1 = field1;
    c.quantisers.assign(bands, 0);
    add_zero_runs_to_end(c.runs, 2, n);
    return c;
}

// Takes only the kind from d. The caller must pass as many channels as d codes and one quantiser
// per band, since nothing here checks them against the decoder.
std::vector<uint8_t> block_bytes(const AudioDecoder& d, const std::vector<AudioChannelCode>& channels,
                                 uint32_t ignored_bits = 0) {
    AudioBitWriter w;
    write_audio_block(w, d.kind_flags & DCT, channels, ignored_bits);
    return w.bytes();
}

// Allows a difference of 1 per value, so it suits wave-shaped blocks; tests whose result is exact
// compare with ASSERT_EQ instead. The vectors must not be empty, because the failure text indexes
// them even when no difference was found.
void expect_matches(const std::vector<int16_t>& got, const std::vector<int16_t>& want,
                    const std::string& what) {
    // Equal sizes are needed before the loop indexes both vectors. A failed ASSERT leaves only
    // this helper, and the calling test carries on.
    ASSERT_EQ(got.size(), want.size());
    int worst = 0;
    size_t where = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        const int diff = std::abs(int(got[i]) - int(want[i]));
        if (diff > worst) {
            worst = diff;
            where = i;
        }
    }
    // Float against double: a value landing within float error of a half may round either way.
    EXPECT_LE(worst, 1) << what << ": value " << where << " is " << got[where] << ", expected "
                        << want[where];
}

TEST(AudioDecoderOpen, ParametersFollowRateChannelsAndKind) {
    struct Case {
        uint16_t rate;
        uint32_t channels;
        uint32_t kind;
        uint32_t n, block_bytes, coded, bands;
    };
    // Block bytes are N × coded channels × 2. DCT stereo codes two channels of N = 2048, real DFT
    // stereo codes one interleaved stream of N = 4096, and both give 8192 bytes. The pairs
    // 22049/22050 and 44099/44100 sit on either side of the rates where N doubles.
    const Case cases[] = {
        {22049, 1, DCT, 512, 1024, 1, 23},  // half rate 11025: 12000 is the first edge not below
        {22050, 1, DCT, 1024, 2048, 1, 23},
        {44099, 1, DCT, 1024, 2048, 1, 25},  // half rate 22050: every edge below
        {44100, 1, DCT, 2048, 4096, 1, 25},
        {44100, 2, DCT, 2048, 8192, 2, 25},
        {44100, 2, REAL_DFT, 4096, 8192, 1, 25},
        {11025, 2, REAL_DFT, 1024, 2048, 1, 23},  // effective rate 22050
        {8000, 1, REAL_DFT, 512, 1024, 1, 18},    // half rate 4000: 4400 is the first edge not below
        {1, 1, DCT, 512, 1024, 1, 1},
        {0, 1, DCT, 512, 1024, 1, 0},  // no band at all
    };
    for (const Case& c : cases) {
        DecoderHandle d(c.rate, c.channels, c.kind);
        ASSERT_NE(d.d, nullptr);
        const std::string what = std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels";
        EXPECT_EQ(d->transform_length, c.n) << what;
        EXPECT_EQ(d->block_bytes, c.block_bytes) << what;
        EXPECT_EQ(d->overlap_bytes, c.block_bytes / 16) << what;
        EXPECT_EQ(d->coded_channels, c.coded) << what;
        EXPECT_EQ(d->band_count, c.bands) << what;
        // Exact float equality holds only if the scale is worked out in double and rounded once. N
        // = 1024 gives 2 / 32 = 1/16.
        EXPECT_EQ(d->output_scale, static_cast<float>(2.0 / std::sqrt(double(c.n)))) << what;
        EXPECT_EQ(d->first_block, 1u) << what;
        EXPECT_EQ(d->kind_flags, c.kind) << what;
        // With no bands, entry 0 is also the closing entry and holds N, so the start value 2 can't
        // be expected there.
        if (c.bands > 0) {
            EXPECT_EQ(d->band_starts[0], 2u) << what;
        }
        // The table has one entry more than there are bands; the last one closes the final band at
        // N.
        EXPECT_EQ(d->band_starts[c.bands], c.n) << what;
        // Equal neighbours are accepted, which makes a band empty but keeps the order.
        for (uint32_t k = 1; k <= c.bands; ++k) EXPECT_LE(d->band_starts[k - 1], d->band_starts[k]) << what;
    }
}

// Band 25 is the closing entry, so its 4096 is N itself and not the result of the formula. Band 1
// gives 2 × 4 = 8, the start that the run tests below rely on.
TEST(AudioDecoderOpen, BandStartsOfA44100HzStereoRealDftTrack) {
    DecoderHandle d(44100, 2, REAL_DFT);
    // 2 × max(1, ⌊edge × 2048 / 44100⌋)
    const std::pair<uint32_t, uint32_t> starts[] = {{0, 2},    {1, 8},    {2, 18},    {5, 46},
                                                    {19, 492}, {20, 594}, {24, 1438}, {25, 4096}};
    for (auto [k, start] : starts) EXPECT_EQ(d->band_starts[k], start) << "band " << k;
    // A block reports its size less the overlap held back for the next fade: 8192 − 8192 / 16 =
    // 8192 − 512 = 7680.
    EXPECT_EQ(d->block_bytes - d->overlap_bytes, 7680u);
}

TEST(AudioDecoderOpen, OneAllocationWithAlignedRegionsBeforeTheOutputBlock) {
    for (uint32_t kind : {DCT, REAL_DFT}) {
        DecoderHandle d(44100, 2, kind);
        const auto* base = reinterpret_cast<const uint8_t*>(d.d);
        // Distances are taken from the decoder's own address, which works only because all the
        // regions live in the same allocation as the struct.
        const auto offset = [&](const void* p) {
            return static_cast<size_t>(static_cast<const uint8_t*>(p) - base);
        };
        const uint32_t n = d->transform_length;
        EXPECT_EQ(offset(d->output_block), d->state_size);
        EXPECT_GE(offset(d->saved_tail), sizeof(AudioDecoder));
        EXPECT_GE(offset(d->transform_index), offset(d->saved_tail) + 2 * 2048);  // at least L × M bytes
        EXPECT_GE(offset(d->transform_table), offset(d->transform_index) + 4 * transform_index_words(n));
        // Counted in floats of 4 bytes: DCT with N = 2048 needs 5 × 2048 / 4 = 2560, real DFT with
        // N = 4096 needs 2048.
        const uint32_t table_floats = kind == DCT ? 5 * n / 4 : n / 2;
        EXPECT_GE(d->state_size, offset(d->transform_table) + 4 * table_floats);
        for (const void* p :
             {static_cast<const void*>(d->saved_tail), static_cast<const void*>(d->transform_index),
              static_cast<const void*>(d->transform_table), static_cast<const void*>(d->output_block)}) {
            // This is alignment relative to the start of the allocation; the addresses themselves
            // are 16-byte aligned only if that start is.
            EXPECT_EQ(offset(p) % 16, 0u);
        }
        EXPECT_EQ(d->transform_index[0], 0u);  // tables not built yet
    }
}

TEST(AudioDecoderOpen, RefusesChannelCountsOtherThanOneOrTwo) {
    for (uint32_t channels : {0u, 3u}) {
        // The error text is shared and outlives a call, so it is cleared each time; otherwise the
        // message from 0 channels would satisfy the check for 3.
        set_error_text("");
        EXPECT_EQ(audio_decoder_open(44100, channels, DCT), nullptr);
        EXPECT_STRNE(error_text, "");
    }
    // Closing null must be accepted, as DecoderHandle closes whatever the open call returned, even
    // after a refusal.
    audio_decoder_close(nullptr);
}

// With N = 4096 the output scale is exactly 1/32 and a block holding only R(0) = r synthesises the
// constant r/2 exactly, so the reported value is round(r / 64) without any float error.
TEST(AudioDecoderBlock, OutputsRoundHalfToEvenAndClamp) {
    struct Case {
        uint32_t field;
        int16_t expected;
    };
    const Case cases[] = {
        {coefficient_field(160, 23), 2},             // 2.5
        {coefficient_field(224, 23), 4},             // 3.5
        {coefficient_field(160, 23, true), -2},      // −2.5
        {coefficient_field(224, 23, true), -4},      // −3.5
        {coefficient_field(1280, 20), 2},            // 1280 × 2^−3 = 160: the exponent scales
        {coefficient_field(64 * 40000, 23), 32767},  // 40000.0
        {coefficient_field(64 * 40000, 23, true), -32768},
        {coefficient_field(64 * 32767 + 32, 23), 32767},  // 32767.5 rounds to 32768, then clamps
        {coefficient_field(0x7FFFFF, 0), 0},              // largest mantissa at the smallest exponent
    };
    // A new decoder per case keeps the previous constant from being faded into the first 256
    // values.
    for (const Case& c : cases) {
        DecoderHandle d(44100, 2, REAL_DFT);
        const auto r = decode(d.d, block_bytes(*d.d, {only_first_coefficients(4096, 25, c.field)}));
        ASSERT_EQ(r.bytes, 7680u);
        // 7680 bytes are 3840 values; the last 256 of the 4096 are held back as the tail and are
        // not looked at here.
        for (uint32_t i = 0; i < r.bytes / 2; ++i)
            ASSERT_EQ(r.block[i], c.expected) << "field " << c.field << " value " << i;
    }
}

TEST(AudioDecoderBlock, CoefficientOneIsTheAlternatingTermAndTheRealDftIsInterleaved) {
    DecoderHandle d(44100, 2, REAL_DFT);
    // x(t) = (6400 ± 3200) / 2, scaled by 1/32: 150 on the left, 50 on the right.
    const auto r =
        decode(d.d, block_bytes(*d.d, {only_first_coefficients(4096, 25, coefficient_field(6400, 23),
                                                               coefficient_field(3200, 23))}));
    // One transform covers the interleaved stream, so even t are left samples and odd t right
    // ones. That is why the alternating term moves the two channels apart: 4800 / 32 = 150 and
    // 1600 / 32 = 50.
    for (uint32_t i = 0; i < r.bytes / 2; ++i) ASSERT_EQ(r.block[i], i % 2 ? 50 : 150) << i;
}

// Runs of both forms, zero widths, zero magnitudes (no sign bit), a run crossing a band start,
// a zero run carrying the band past two starts, and a last run cut at N.
TEST(AudioDecoderBlock, RunsAndBandQuantisersGiveTheCodedCoefficients) {
    DecoderHandle d(44100, 2, REAL_DFT);
    const uint32_t n = 4096;
    AudioChannelCode code;
    code.coefficient0 = coefficient_field(640, 23);
    // Bands left at byte 0 have scale 1, against about 9638 for byte 60. A magnitude scaled by the
    // wrong band's byte therefore gives a clearly different wave.
    code.quantisers.assign(25, 0);
    code.quantisers[0] = 60;
    code.quantisers[1] = 64;
    code.quantisers[2] = 68;
    code.quantisers[19] = 62;
    code.runs = {
        {false, 0, 3, {1, -2, 0, 3, 0, 0, -1, 2}},                         // j 2..9, band start 8 inside
        {false, 0, 0, {}},                                                 // j 10..17
        {false, 0, 2, {1, 0, -1, 0, 0, 0, 1, 0}},                          // j 18..25, band 2
        {true, 15, 0, {}},                                                 // j 26..537
        {true, 0, 4, {5, -7, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, -3, 0}},  // j 538..553, band 19
    };
    add_zero_runs_to_end(code.runs, 554, n);  // the last run passes N

    // Expected coefficients are written out by hand from the runs. The first run spans 2 to 9 but
    // band 1 starts at 8, so its last two magnitudes, −1 and 2, take byte 64 instead of 60.
    Coefficients c(n, 0.0);
    c[0] = 640;
    const int first[] = {1, -2, 0, 3, 0, 0};
    for (int i = 0; i < 6; ++i) c[2 + i] = quantiser(60) * first[i];
    c[8] = -quantiser(64);
    c[9] = 2 * quantiser(64);
    c[18] = quantiser(68);
    c[20] = -quantiser(68);
    c[24] = quantiser(68);
    // The long zero run ends at 537, inside band 19 (492 to 593), so the decoder must have moved
    // on from band 2 while skipping. Offsets 0, 1, 4 and 14 of the 16-value run land on 538, 539,
    // 542 and 552.
    c[538] = 5 * quantiser(62);
    c[539] = -7 * quantiser(62);
    c[542] = quantiser(62);
    c[552] = -3 * quantiser(62);

    AudioBitWriter w;
    write_audio_block(w, false, {code});
    const auto r = decode(d.d, w.bytes());
    expect_matches(r.block, reference_block(*d.d, {c}), "runs");
    // Input is consumed in whole 32-bit words, so the padding bits of the last word count as used.
    EXPECT_EQ(r.used, 4 * w.words());
}

TEST(AudioDecoderBlock, QuantiserBytesAbove95ActAs95) {
    // Each call has its own decoder, so the returned blocks are all unfaded first blocks and can
    // be compared value for value.
    const auto decode_with = [](uint32_t q) {
        DecoderHandle d(44100, 2, REAL_DFT);
        AudioChannelCode code;
        code.quantisers.assign(25, 0);
        code.quantisers[0] = q;
        code.runs = {{false, 0, 1, {1, 0, 0, 0, 0, 0, 0, 0}}};
        add_zero_runs_to_end(code.runs, 10, 4096);
        auto r = decode(d.d, block_bytes(*d.d, {code}));
        Coefficients c(4096, 0.0);
        c[2] = quantiser(q);
        expect_matches(r.block, reference_block(*d.d, {c}), "quantiser " + std::to_string(q));
        return r.block;
    };
    const auto at95 = decode_with(95);
    EXPECT_EQ(decode_with(200), at95);
    EXPECT_EQ(decode_with(255), at95);
    // Guards the two equalities above: it shows that the output does depend on the byte. The peaks
    // clamp for both 94 and 95 (about 54500 and 63500 before clamping), and the difference lies in
    // the values between them.
    EXPECT_NE(decode_with(94), at95);
}

// Two coded channels, each with its own quantisers, written as left/right pairs; the DCT kind's two
// leading bits carry nothing.
TEST(AudioDecoderBlock, DctStereoCodesEachChannelAndInterleaves) {
    DecoderHandle d(22050, 2, DCT);
    const uint32_t n = 1024;
    ASSERT_EQ(d->band_starts[1], 8u);
    AudioChannelCode left;
    left.coefficient0 = coefficient_field(3000, 23);
    left.quantisers.assign(23, 60);
    left.runs = {{false, 0, 5, {9, -3, 0, 1, 0, 0, 0, -16}}};
    add_zero_runs_to_end(left.runs, 10, n);
    AudioChannelCode right;
    right.coefficient1 = coefficient_field(5000, 23, true);
    right.quantisers.assign(23, 50);
    // Band 1 has byte 57 here and 60 on the left, so scaling one channel with the other's
    // quantisers would show.
    right.quantisers[1] = 57;
    right.runs = {{false, 0, 0, {}}, {false, 0, 4, {0, 7, 0, -2, 0, 0, 0, 0}}, {true, 15, 0, {}}};
    add_zero_runs_to_end(right.runs, 522, n);

    Coefficients cl(n, 0.0), cr(n, 0.0);
    cl[0] = 3000;
    const int lv[] = {9, -3, 0, 1, 0, 0, 0, -16};
    for (int i = 0; i < 6; ++i) cl[2 + i] = lv[i] * quantiser(60);
    for (int i = 6; i < 8; ++i) cl[2 + i] = lv[i] * quantiser(60);  // band 1 has the same byte
    // The first run of width 0 covers 2 to 9, so the second starts at 10 and its magnitudes 7 and
    // −2, at offsets 1 and 3, belong to 11 and 13.
    cr[1] = -5000;
    cr[11] = 7 * quantiser(57);
    cr[13] = -2 * quantiser(57);

    // The value 3 sets both leading bits, and the result has to match the same reference as 0.
    for (uint32_t ignored : {0u, 3u}) {
        DecoderHandle fresh(22050, 2, DCT);
        const auto r = decode(fresh.d, block_bytes(*fresh.d, {left, right}, ignored));
        expect_matches(r.block, reference_block(*fresh.d, {cl, cr}), "DCT stereo");
    }
}

// Reported values after the first block: floor((tail·(P − i) + new·i) / P) for i < P, P = 256.
TEST(AudioDecoderCrossFade, FirstBlockIsNotFadedLaterBlocksFadeFromTheTail) {
    struct Case {
        int first, second;
        int (*expected)(int i);
    };
    // For −1 to 0 at i = 255 the sum is −1 / 256, which floors to −1 where truncation would give
    // 0. The rise from 0 to 256 gives exactly i, so the weight steps once per value, not once per
    // left/right pair.
    const Case cases[] = {
        {-1, 0, [](int) { return -1; }},  // rounds toward −∞, not toward 0
        {0, -1, [](int i) { return i == 0 ? 0 : -1; }},
        {0, 256, [](int i) { return i; }},
        {700, 700, [](int) { return 700; }},
    };
    for (const Case& c : cases) {
        DecoderHandle d(44100, 2, REAL_DFT);
        const auto constant = [&](int v) {
            // The constant v needs coefficient 0 to be 64 × |v|, with the sign passed as a
            // separate flag.
            return block_bytes(
                *d.d, {only_first_coefficients(4096, 25, coefficient_field(64 * std::abs(v), 23, v < 0))});
        };
        const auto one = decode(d.d, constant(c.first));
        // Looks at all 4096 values, including the tail that is not reported yet, because the
        // second block fades from it.
        for (uint32_t i = 0; i < 4096; ++i) ASSERT_EQ(one.block[i], c.first) << "first block, value " << i;
        const auto two = decode(d.d, constant(c.second));
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(two.block[i], c.expected(i)) << c.first << " to " << c.second << ", value " << i;
        // From value P on, nothing of the previous block may remain.
        for (uint32_t i = 256; i < 4096; ++i) ASSERT_EQ(two.block[i], c.second) << i;
    }
}

TEST(AudioDecoderCrossFade, TheTailIsTheLastOverlapOfThePreviousBlockEveryTime) {
    DecoderHandle d(44100, 1, DCT);  // N = 2048, P = 128
    const uint32_t n = 2048, p = 128;
    AudioChannelCode wave;
    wave.quantisers.assign(25, 60);
    // Coefficient 4 makes two full cosine periods over the block, so the last 128 values climb
    // from about 300 to 426. A constant tail could not show a wrong offset or a reversed order.
    wave.runs = {{false, 0, 2, {0, 0, 1, 0, 0, 0, 0, 0}}};  // a slow cosine: the tail varies along its length
    add_zero_runs_to_end(wave.runs, 10, n);
    const auto wave_bytes = block_bytes(*d.d, {wave});
    const auto silence = block_bytes(*d.d, {only_first_coefficients(n, 25, 0)});

    const auto one = decode(d.d, wave_bytes);
    const std::vector<int16_t> tail(one.block.end() - p, one.block.end());
    ASSERT_NE(tail.front(), tail.back());
    const auto two = decode(d.d, silence);
    for (uint32_t i = 0; i < p; ++i) {
        // The new block is silent, so its share of the sum is 0 and only the weighted tail is left
        // to floor.
        const int expected = int(std::floor(double(tail[i]) * (p - i) / p));
        ASSERT_EQ(two.block[i], expected) << i;
    }
    EXPECT_EQ(two.block[0], tail[0]);
    // The silent block's own tail is now kept: the next wave starts from 0.
    const auto three = decode(d.d, wave_bytes);
    // The first block was never faded, so its opening values are the plain wave and can serve as
    // the new signal here.
    for (uint32_t i = 0; i < p; ++i) {
        const int expected = int(std::floor(double(one.block[i]) * i / p));
        ASSERT_EQ(three.block[i], expected) << i;
    }
}

TEST(AudioDecoderTruncated, BlockAtOrPastTheEndUsesNoWordsAndIsSilent) {
    for (uint32_t kind : {DCT, REAL_DFT}) {
        DecoderHandle d(44100, 2, kind);
        // Nonzero filler, so bits read beyond the end would not pass for silence.
        std::vector<uint8_t> bytes(64, 0xA5);
        const int16_t* samples = nullptr;
        uint32_t count = 0;
        const uint8_t* next = nullptr;
        audio_decoder_decode_block(d.d, bytes.data() + 8, bytes.data() + 8, &samples, &count, &next);
        EXPECT_EQ(next, bytes.data() + 8);
        EXPECT_EQ(count, d->block_bytes - d->overlap_bytes);
        for (uint32_t i = 0; i < count / 2; ++i) ASSERT_EQ(samples[i], 0);
        // The input may even lie after the end; it is then handed back unchanged. Null is accepted
        // for the results the caller doesn't want.
        audio_decoder_decode_block(d.d, bytes.data() + 12, bytes.data() + 8, nullptr, nullptr, &next);
        EXPECT_EQ(next, bytes.data() + 12);
        audio_decoder_decode_block(d.d, bytes.data(), bytes.data() + 8, nullptr, nullptr,
                                   nullptr);  // no result wanted
    }
    const uint8_t byte = 0;
    const uint8_t* next = nullptr;
    // Samples and count start out non-null and nonzero, which proves that the call without a
    // decoder overwrites both. The next position then stays at the input.
    const int16_t* samples = &reinterpret_cast<const int16_t&>(byte);
    uint32_t count = 9;
    audio_decoder_decode_block(nullptr, &byte, &byte + 1, &samples, &count, &next);
    EXPECT_EQ(samples, nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(next, &byte);
}

// Header 29 + 29 + 25 × 8 = 258 bits, run header 5 bits, then 9 bits per coefficient: with nine
// words, coefficients 2 and 3 are complete (bit 281) and coefficient 4 would need a tenth word;
// with ten, coefficients 2 to 7 are complete (bit 317). With one word even the second float is cut.
TEST(AudioDecoderTruncated, EndInsideARunKeepsWhatWasRead) {
    const uint32_t n = 4096;
    AudioChannelCode code;
    code.coefficient0 = coefficient_field(6400, 23);
    code.coefficient1 = coefficient_field(3200, 23, true);
    code.quantisers.assign(25, 55);
    code.runs = {{false, 0, 8, {100, -50, 70, 90, 1, 1, 1, 1}}};
    add_zero_runs_to_end(code.runs, 10, n);
    AudioBitWriter w;
    write_audio_block(w, false, {code});
    const auto bytes = w.bytes();

    struct Case {
        size_t end;
        uint32_t coefficients_read;  // of the first run
        bool second_float;
    };
    // 36 and 40 bytes are nine and ten words. In 4 bytes the 29 bits of the first float fit,
    // leaving 3 bits, so coefficient 1 reads as 0.
    for (const Case c : {Case{36, 2, true}, Case{4, 0, false}, Case{40, 6, true}}) {
        DecoderHandle d(44100, 2, REAL_DFT);
        const auto r = decode(d.d, bytes, c.end);
        Coefficients expected(n, 0.0);
        expected[0] = 6400;
        if (c.second_float) expected[1] = -3200;
        const int values[] = {100, -50, 70, 90, 1, 1};
        // Coefficients after the cut stay 0, including the one whose bits had only partly arrived.
        // One quantiser byte for all bands keeps band changes out of this test.
        for (uint32_t i = 0; i < c.coefficients_read; ++i) expected[2 + i] = values[i] * quantiser(55);
        expect_matches(r.block, reference_block(*d.d, {expected}), "end at " + std::to_string(c.end));
        EXPECT_EQ(r.used, c.end);
        EXPECT_EQ(r.bytes, 7680u);
    }
}

TEST(AudioDecoderTruncated, EndAfterTheFirstChannelSilencesTheSecond) {
    const uint32_t n = 1024;
    DecoderHandle probe(22050, 2, DCT);
    AudioChannelCode left;
    left.coefficient0 = coefficient_field(3000, 23);
    left.quantisers.assign(23, 60);
    left.runs = {{false, 0, 3, {3, 0, 0, 0, 0, 0, 0, -2}}};
    add_zero_runs_to_end(left.runs, 10, n);
    AudioBitWriter first_only;
    write_audio_block(first_only, true, {left});
    // The second channel's first float must not fit in what is left of the last word.
    ASSERT_TRUE(first_only.bits() % 32 == 0 || first_only.bits() % 32 >= 4);
    // The end is a word boundary, so a few padding bits are left over. A remainder of 4 used bits
    // leaves 28, one short of the 29 that the second channel's first float needs.
    const size_t end = 4 * first_only.words();

    AudioChannelCode right = left;
    // A value unlike the left channel's 3000, so that data of the second channel read past the end
    // would be heard.
    right.coefficient0 = coefficient_field(9000, 23);
    AudioBitWriter both;
    write_audio_block(both, true, {left, right});

    DecoderHandle d(22050, 2, DCT);
    const auto r = decode(d.d, both.bytes(), end);
    Coefficients cl(n, 0.0), silent(n, 0.0);
    cl[0] = 3000;
    cl[2] = 3 * quantiser(60);
    cl[9] = -2 * quantiser(60);
    expect_matches(r.block, reference_block(*d.d, {cl, silent}), "first channel only");
    EXPECT_EQ(r.used, end);
}

// A word that straddles the end reads its missing bytes as 0 and still counts as used.
TEST(AudioDecoderTruncated, WordStraddlingTheEndReadsZeroBytes) {
    DecoderHandle probe(44100, 2, REAL_DFT);
    // A mantissa of all ones makes the zeroed missing bytes matter when the cut falls inside the
    // first float.
    auto bytes = block_bytes(*probe.d, {only_first_coefficients(4096, 25, coefficient_field(0x7FFFFF, 23))});
    // The cuts fall inside the first, second, third and last word.
    for (size_t cut : {size_t(2), size_t(5), size_t(11), bytes.size() - 1}) {
        std::vector<uint8_t> padded(bytes.begin(), bytes.begin() + cut);
        // Rounds up to whole words and fills with zeros: a cut at 5 gives 8 bytes. The truncated
        // decode must then report 8 bytes used as well, 3 more than it was given.
        padded.resize((cut + 3) / 4 * 4, 0);
        DecoderHandle a(44100, 2, REAL_DFT), b(44100, 2, REAL_DFT);
        const auto straddled = decode(a.d, bytes, cut);
        const auto zeroed = decode(b.d, padded);
        EXPECT_EQ(straddled.block, zeroed.block) << cut;
        EXPECT_EQ(straddled.used, padded.size()) << cut;
    }
}

// Blocks follow each other at the word after the last one a block took bits from.
TEST(AudioDecoderBlock, NextInputPositionWalksAPacketBlockByBlock) {
    DecoderHandle d(22050, 1, REAL_DFT);  // N = 1024
    const uint32_t n = 1024;
    AudioBitWriter packet;
    std::vector<size_t> starts;
    std::vector<std::vector<uint8_t>> alone;
    for (uint32_t b = 0; b < 3; ++b) {
        AudioChannelCode code;
        code.coefficient0 = coefficient_field(1000 * (b + 1), 23);
        // Quantiser, first coefficient and run differ per block, so decoding the wrong block could
        // not match.
        code.quantisers.assign(23, 40 + b);
        code.runs = {{false, 0, 3 + b, {int(b) + 1, 0, -1, 0, 0, 2, 0, 0}}};
        add_zero_runs_to_end(code.runs, 10, n);
        // Taken before the block is written: the whole words so far give the byte position where
        // the next block begins.
        starts.push_back(packet.words() * 4);
        write_audio_block(packet, false, {code});
        AudioBitWriter single;
        write_audio_block(single, false, {code});
        alone.push_back(single.bytes());
    }
    const auto bytes = packet.bytes();
    // Gets the same blocks in the same order from separate buffers. Its saved tail thus follows
    // that of d, and faded blocks can be compared directly.
    DecoderHandle separate(22050, 1, REAL_DFT);
    const uint8_t* p = bytes.data();
    for (uint32_t b = 0; b < 3; ++b) {
        ASSERT_EQ(static_cast<size_t>(p - bytes.data()), starts[b]) << b;
        const int16_t* samples;
        uint32_t count;
        // p is both the input and the place for the next position, so each call moves it on to the
        // following block.
        audio_decoder_decode_block(d.d, p, bytes.data() + bytes.size(), &samples, &count, &p);
        const auto want = decode(separate.d, alone[b]);
        // Compares the full block, including the tail that the reported byte count leaves out.
        ASSERT_EQ(std::memcmp(samples, want.block.data(), d->block_bytes), 0) << b;
    }
    // After the last block the position is exactly the packet's end, with no word skipped or left
    // over.
    EXPECT_EQ(p, bytes.data() + bytes.size());
}

}  // namespace
}  // namespace kivo
