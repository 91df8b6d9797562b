// The audio record: the complex FFT under the transforms and the sample output. Every member
// gives the same bits as the plain one.
#include <cmath>
#include <limits>

#include "audio/audio_functions.h"
#include "checkasm.h"

namespace kivo::checkasm {
namespace {

// Builds a fresh record on each call, so a check for one feature level can't disturb another.
AudioFunctions record_for(uint32_t cpu) {
    AudioFunctions f;
    audio_functions_init(&f, cpu);
    return f;
}

AudioFunctions plain_record() {
    AudioFunctions f;
    audio_functions_init_c(&f);
    return f;
}

using FftFunction = void (*)(uint32_t, float*, const float*);
// Slot 0 is forward and 1 backward; the name, the comparison and the check must agree on this
// numbering.
FftFunction fft_slot(const AudioFunctions& f, int slot) { return slot == 0 ? f.fft.forward : f.fft.backward; }

const char* fft_name(int slot) { return slot == 0 ? "forward" : "backward"; }
// Compares function pointers, so a level that reuses a lower level's vector member still counts as
// different from the plain one.
bool fft_differs(int slot, uint32_t cpu) {
    return fft_slot(record_for(cpu), slot) != fft_slot(plain_record(), slot);
}

// Runs both members on the same input and twiddles at each power of two from 4 to 2048 points. The
// result must match in every bit, so a member that orders its float operations differently can
// fail although its error is tiny.
void check_fft(const SlotCheck& k) {
    const FftFunction plain = fft_slot(plain_record(), k.slot);
    const FftFunction tested = fft_slot(record_for(k.cpu), k.slot);
    for (uint32_t points = 4; points <= 2048; points *= 2) {
        std::vector<float> twiddles(complex_fft_twiddle_floats(points));
        complex_fft_build_twiddles(points, twiddles.data());
        // A point is a real and an imaginary float, so 4 points take 8 floats.
        std::vector<float> input(2 * points);
        for (float& v : input) v = random_float(*k.rng, 1000.0f);
        // The FFT works in place, so each member gets its own guarded copy of the input.
        Guarded want(input.size() * sizeof(float)), got(input.size() * sizeof(float));
        std::memcpy(want.data(), input.data(), want.size());
        std::memcpy(got.data(), input.data(), got.size());
        plain(points, reinterpret_cast<float*>(want.data()), twiddles.data());
        tested(points, reinterpret_cast<float*>(got.data()), twiddles.data());
        ASSERT_TRUE(got.guards_intact()) << points << " points";
        ASSERT_TRUE(got.same_body(want)) << points << " points: not the same bits";
        // The timed calls overwrite input, which is harmless here because both results have
        // already been compared.
        if (points == 1024)
            report_timing(
                "fft 1024 points", [&] { plain(points, input.data(), twiddles.data()); },
                [&] { tested(points, input.data(), twiddles.data()); });
    }
}

const char* samples_name(int slot) { return slot == 0 ? "mono" : "stereo"; }
bool samples_differs(int slot, uint32_t cpu) {
    const AudioFunctions a = record_for(cpu), b = plain_record();
    return slot == 0 ? a.samples.mono != b.samples.mono : a.samples.stereo != b.samples.stereo;
}

void check_samples(const SlotCheck& k) {
    const AudioFunctions plain = plain_record(), tested = record_for(k.cpu);
    // Exact halves, values around the ends of the 16-bit range, infinities and NaN, where a vector
    // conversion most easily parts from the plain one.
    const float specials[] = {0.5f,
                              1.5f,
                              2.5f,
                              -0.5f,
                              -2.5f,
                              32767.4f,
                              32767.6f,
                              -32768.6f,
                              1e30f,
                              -1e30f,
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN()};
    // Running through 0 to 67 gives every possible remainder after blocks of 4, 8, 16 or 32
    // samples.
    for (uint32_t count = 0; count <= 67; ++count) {
        std::vector<float> left(count), right(count);
        for (uint32_t i = 0; i < count; ++i) {
            left[i] = random_float(*k.rng, 40000.0f);
            // The special values sit at the front, so counts of 13 and more include the whole
            // list.
            right[i] = (i < std::size(specials)) ? specials[i] : random_float(*k.rng, 40000.0f);
        }
        // Scale 1 on odd counts keeps the halves exact; on even counts 0.7 turns 0.5 into about
        // 0.35 and tests the multiplication.
        const float scale = (count & 1) ? 1.0f : 0.7f;
        // Stereo writes two samples for each input pair: a count of 3 needs 6 bytes for mono and
        // 12 for stereo.
        const size_t bytes = size_t{count} * (k.slot == 0 ? 1 : 2) * sizeof(int16_t);
        Guarded want(bytes), got(bytes);
        auto* w = reinterpret_cast<int16_t*>(want.data());
        auto* g = reinterpret_cast<int16_t*>(got.data());
        // Mono reads the right channel because that is the one holding the special values.
        if (k.slot == 0) {
            plain.samples.mono(right.data(), w, count, scale);
            tested.samples.mono(right.data(), g, count, scale);
        } else {
            plain.samples.stereo(left.data(), right.data(), w, count, scale);
            tested.samples.stereo(left.data(), right.data(), g, count, scale);
        }
        ASSERT_TRUE(got.guards_intact()) << count << " samples";
        ASSERT_TRUE(got.same_body(want)) << count << " samples";
    }
}

}  // namespace

// The 2 is the slot count; the functions treat any slot other than 0 as the second one.
KIVO_CHECKASM_FAMILY(audio_fft, "audio_fft", 2, fft_name, fft_differs, check_fft);
KIVO_CHECKASM_FAMILY(audio_samples, "audio_samples", 2, samples_name, samples_differs, check_samples);

}  // namespace kivo::checkasm
