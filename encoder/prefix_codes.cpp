/*
 * Picks the prefix code and symbol order that spend the fewest bits on sixteen value counts, then
 * writes that choice and the values coded with it. A builder settles the code and the order first;
 * finish_selection derives the lookup tables from them, and write_value relies on those tables.
 * The same selection has to serve the header and the values, or the two would disagree.
 */
#include "encoder/prefix_codes.h"

#include <algorithm>

namespace kivo::encoder {
namespace {

// Must run after the last change to code or order, as both tables depend on them. The order has to
// hold 0 to 15 once each, since a repeated value would leave another without its position.
void finish_selection(CodeSelection& selection) {
    for (int p = 0; p < 16; ++p) {
        selection.position_of[selection.order[p]] = static_cast<uint8_t>(p);
    }
    for (int v = 0; v < 16; ++v) {
        selection.value_bits[v] = prefix_code_word(selection.code, selection.position_of[v]).length;
    }
}

// The order written with the first `count` values of `ranked` explicitly, the rest ascending.
std::array<uint8_t, 16> explicit_order(const std::array<uint8_t, 16>& ranked, int count) {
    std::array<uint8_t, 16> order{};
    bool used[16] = {};
    for (int p = 0; p < count; ++p) {
        order[p] = ranked[p];
        used[ranked[p]] = true;
    }
    // With ranked starting 9, 2 and a count of 2, the order becomes 9, 2, 0, 1, 3 and so on,
    // skipping 9 where it would have come.
    int p = count;
    for (int v = 0; v < 16; ++v) {
        if (!used[v]) {
            order[p++] = static_cast<uint8_t>(v);
        }
    }
    return order;
}

}  // namespace

CodeSelection plain_code_selection() {
    CodeSelection selection;
    for (int p = 0; p < 16; ++p) {
        selection.order[p] = static_cast<uint8_t>(p);
    }
    finish_selection(selection);
    return selection;
}

CodeSelection choose_code_selection(const std::array<uint32_t, 16>& counts) {
    CodeSelection best = plain_code_selection();
    uint64_t total = 0;
    for (uint32_t c : counts) {
        total += c;
    }
    uint64_t best_bits = 4 + 4 * total;

    std::array<uint8_t, 16> ranked{};
    for (int v = 0; v < 16; ++v) {
        ranked[v] = static_cast<uint8_t>(v);
    }
    // The stable sort keeps values with equal counts in ascending order, so the same counts give
    // the same selection.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [&](uint8_t a, uint8_t b) { return counts[a] > counts[b]; });

    for (int explicit_count = 1; explicit_count <= 8; ++explicit_count) {
        const std::array<uint8_t, 16> order = explicit_order(ranked, explicit_count);
        for (int k = 1; k < PREFIX_CODE_COUNT; ++k) {
            // Code number, order flag, entry count, then 4 bits per explicit entry: 3 entries cost
            // 8 + 12 = 20 bits before any value.
            uint64_t bits = 4 + 1 + 3 + 4 * static_cast<uint64_t>(explicit_count);
            for (int p = 0; p < 16; ++p) {
                bits += static_cast<uint64_t>(counts[order[p]]) * prefix_code_word(k, p).length;
            }
            // Ties keep the earlier candidate, hence fewer explicit entries. With all counts zero,
            // code 0 wins with its 4 bits against at least 12.
            if (bits < best_bits) {
                best_bits = bits;
                best.code = k;
                best.order = order;
                best.explicit_count = explicit_count;
                best.header_bits = 8 + 4 * explicit_count;
            }
        }
    }
    finish_selection(best);
    return best;
}

void write_code_selection(BitWriter& out, const CodeSelection& selection) {
    out.put_bits(static_cast<uint32_t>(selection.code), 4);
    if (selection.code == 0) {
        return;
    }
    out.put_bit(1);  // explicit order
    out.put_bits(static_cast<uint32_t>(selection.explicit_count - 1), 3);
    for (int p = 0; p < selection.explicit_count; ++p) {
        out.put_bits(selection.order[p], 4);
    }
}

void write_value(BitWriter& out, const CodeSelection& selection, int value) {
    const PrefixCodeWord word = prefix_code_word(selection.code, selection.position_of[value & 15]);
    out.put_bits(word.bits, word.length);
}

}  // namespace kivo::encoder
