#pragma once
// The vector-against-plain harness. Each kernel family registers one checker (one file in this
// folder); the harness walks every slot of the family's function record at every feature level the
// processor has and has the checker compare that level's member with the plain one on random
// input, with guard bytes around every output. Adding a family is one file with one
// KIVO_CHECKASM_FAMILY line.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace kivo::checkasm {

// What a checker gets for one slot at one feature level.
struct SlotCheck {
    int slot;
    uint32_t cpu;       // the feature word the tested record was filled for
    std::mt19937* rng;  // seeded per slot and level: a failure repeats
};

struct Family {
    const char* name;
    int slot_count;
    const char* (*slot_name)(int slot);
    // True when the record of `cpu` holds another member than the plain record in this slot.
    bool (*differs)(int slot, uint32_t cpu);
    // Compares the members with gtest assertions.
    void (*check)(const SlotCheck& check);
};

std::vector<Family>& families();

struct Registrar {
    explicit Registrar(const Family& f) { families().push_back(f); }
};

#define KIVO_CHECKASM_FAMILY(id, ...) \
    static const ::kivo::checkasm::Registrar checkasm_registrar_##id(::kivo::checkasm::Family{__VA_ARGS__})

// --- Shared helpers ---

constexpr size_t GUARD_BYTES = 32;
constexpr uint8_t GUARD_FILL = 0xA5;

// A byte buffer with guard bytes before and after the body.
class Guarded {
  public:
    explicit Guarded(size_t size, uint8_t fill = 0)
        : bytes_(size + 2 * GUARD_BYTES, GUARD_FILL), size_(size) {
        std::memset(data(), fill, size);
    }
    uint8_t* data() { return bytes_.data() + GUARD_BYTES; }
    const uint8_t* data() const { return bytes_.data() + GUARD_BYTES; }
    size_t size() const { return size_; }
    bool guards_intact() const {
        for (size_t i = 0; i < GUARD_BYTES; ++i)
            if (bytes_[i] != GUARD_FILL || bytes_[GUARD_BYTES + size_ + i] != GUARD_FILL) return false;
        return true;
    }
    bool same_body(const Guarded& other) const {
        return size_ == other.size_ && std::memcmp(data(), other.data(), size_) == 0;
    }

  private:
    std::vector<uint8_t> bytes_;
    size_t size_;
};

inline void fill_random(std::mt19937& rng, uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(rng());
}

inline float random_float(std::mt19937& rng, float magnitude) {
    return std::uniform_real_distribution<float>(-magnitude, magnitude)(rng);
}

// Prints the nanoseconds one call of each member takes when KIVO_CHECKASM_BENCH=1; it never
// decides a result (timing on a shared machine is not a test).
template <typename Plain, typename Tested>
void report_timing(const char* what, Plain plain, Tested tested) {
    const char* on = std::getenv("KIVO_CHECKASM_BENCH");
    if (on == nullptr || std::strcmp(on, "1") != 0) return;
    auto time = [](auto fn) {
        constexpr int calls = 2000;
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i) fn();
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
               calls;
    };
    double a = time(plain), b = time(tested);
    std::printf("%-40s plain %9.1f ns  tested %9.1f ns  ratio %.2f\n", what, a, b, b > 0 ? a / b : 0.0);
}

}  // namespace kivo::checkasm
