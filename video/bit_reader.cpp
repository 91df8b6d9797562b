/*
 * Reads little-endian words near the end of a buffer and sets up prefix code tables.
 * read_code_selection takes a code number and an order of the 16 symbols from the stream;
 * build_symbol_table then combines that choice with the shared tables into one ready for lookup.
 */
#include "video/bit_reader.h"

namespace kivo {

uint32_t read_word_clipped(const uint8_t* data, size_t data_size, size_t offset) {
    uint32_t word = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        // Bytes past the end count as zero: with 10 bytes and offset 8, only the low 16 bits are
        // filled. Testing offset first keeps the subtraction from wrapping.
        if (offset >= data_size || data_size - offset <= i) break;
        word |= uint32_t(data[offset + i]) << (8 * i);
    }
    return word;
}

uint64_t read_long_clipped(const uint8_t* data, size_t data_size, size_t offset) {
    uint64_t value = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        if (offset >= data_size || data_size - offset <= i) break;
        value |= uint64_t(data[offset + i]) << (8 * i);
    }
    return value;
}

void build_symbol_table(const CodeSelection& selection, SymbolTable* table) {
    const uint32_t code = selection.code & 15;
    table->longest = prefix_code_tables.longest[code];
    const uint8_t* entries = prefix_code_tables.entries + prefix_code_tables.start[code];
    for (uint32_t look = 0; look < (1u << table->longest); ++look) {
        // The high four bits are kept and the low four replaced through the order: 0x35 with
        // order[5] = 9 becomes 0x39.
        table->entries[look] =
            static_cast<uint8_t>((entries[look] & 0xF0) | selection.order[entries[look] & 15]);
    }
}

namespace {

void identity_order(uint8_t order[16]) {
    for (uint8_t i = 0; i < 16; ++i) order[i] = i;
}

// The listed symbols first, then the unlisted values in ascending order while room remains.
void read_explicit_order(BitReader& r, uint8_t order[16]) {
    const uint32_t listed = read_bits(r, 3) + 1;
    bool seen[16] = {};
    uint32_t filled = 0;
    for (uint32_t i = 0; i < listed; ++i) {
        uint32_t symbol = read_bits(r, 4);
        order[filled++] = static_cast<uint8_t>(symbol);
        seen[symbol] = true;
    }
    // A symbol listed twice takes two places, so the highest unlisted values may drop out: 3, 3 is
    // followed by 0, 1, 2, 4 to 14, without 15.
    for (uint8_t value = 0; value < 16 && filled < 16; ++value) {
        if (!seen[value]) order[filled++] = value;
    }
}

// Merge passes over groups of 1, 2, 4, 8: each bit says which group gives the next element.
void read_merge_order(BitReader& r, uint8_t order[16]) {
    const uint32_t passes = read_bits(r, 2) + 1;
    identity_order(order);
    uint8_t merged[16];
    for (uint32_t pass = 0; pass < passes; ++pass) {
        const uint32_t size = 1u << pass;
        uint32_t out = 0;
        for (uint32_t first = 0; first < 16; first += 2 * size) {
            uint32_t a = first, a_end = first + size;
            // A bit is read only while both groups have elements left. In the first pass, bit 1
            // turns the pair 0, 1 into 1, 0.
            uint32_t b = a_end, b_end = a_end + size;
            while (a < a_end && b < b_end) merged[out++] = read_bit(r) ? order[b++] : order[a++];
            while (a < a_end) merged[out++] = order[a++];
            while (b < b_end) merged[out++] = order[b++];
        }
        std::memcpy(order, merged, 16);
    }
}

}  // namespace

CodeSelection read_code_selection(BitReader& r) {
    CodeSelection selection;
    selection.code = static_cast<uint8_t>(read_bits(r, 4));
    // Code 0 has no order in the stream, so not even the bit that picks the order's form may be
    // read.
    if (selection.code == 0) {
        identity_order(selection.order);
    } else if (read_bit(r)) {
        read_explicit_order(r, selection.order);
    } else {
        read_merge_order(r, selection.order);
    }
    return selection;
}

}  // namespace kivo
