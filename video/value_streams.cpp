#include "video/value_streams.h"

#include <cstring>
#include <initializer_list>

namespace kivo {

uint32_t bit_length(uint32_t x) {
    // Caps the width at 15 bits, so a count read with it is at most 32767. Smaller values get
    // their true digit count: 10 for 591, 0 for 0.
    if (x >= 16384) return 15;
    uint32_t digits = 0;
    while (x != 0) {
        ++digits;
        x >>= 1;
    }
    return digits;
}

namespace {

constexpr uint32_t round_down_16(uint32_t x) { return x & ~15u; }

}  // namespace

VideoScratchSizes video_scratch_sizes(uint32_t display_width) {
    const uint32_t a = (display_width + 15) & ~15u;
    const uint32_t a8 = a / 8;
    VideoScratchSizes sizes;
    sizes.size[STREAM_BLOCK_TYPE] = round_down_16(a8 + 527);
    sizes.size[STREAM_SUBTYPE] = round_down_16(a / 16 + 527);
    // The bytes added after rounding lie beyond the stream's capacity and give take_more room to
    // read on unchecked. At width 640 the colour buffer has 5632 + 64 = 5696 bytes, while a refill
    // accepts at most 5632 values.
    sizes.size[STREAM_COLOUR] = round_down_16(64 * a8 + 527) + 64;
    sizes.size[STREAM_PATTERN] = round_down_16(8 * a8 + 527) + 8;
    sizes.size[STREAM_X_OFFSET] = round_down_16(a8 + 527);
    sizes.size[STREAM_Y_OFFSET] = round_down_16(a8 + 527);
    sizes.size[STREAM_INTRA_DC] = round_down_16(2 * a8 + 1039);
    sizes.size[STREAM_INTER_DC] = round_down_16(2 * a8 + 1039);
    sizes.size[STREAM_RUN] = round_down_16(48 * a8 + 527) + 64;
    return sizes;
}

// With buffers sized by video_scratch_sizes, width must not exceed the display width rounded up to
// 16, or a refill could write past their ends.
void setup_value_streams(ValueStreams& s, uint8_t* const buffers[VALUE_STREAM_COUNT], uint32_t width,
                         bool sign_magnitude_colours) {
    const uint32_t bw = width / 8;
    auto byte_stream = [&](ValueStream& v, int kind, uint32_t per_row) {
        v = ValueStream{};
        v.buffer = buffers[kind];
        v.capacity = round_down_16(per_row + 527);
        // The width can express more than the capacity: at 640 pixels block types have capacity
        // 592 but a 10-bit count, up to 1023, so start_refill has to compare the two.
        v.count_width = bit_length(per_row + 511);
    };
    byte_stream(s.block_type, STREAM_BLOCK_TYPE, bw);
    byte_stream(s.subtype, STREAM_SUBTYPE, width / 16);
    byte_stream(s.colour, STREAM_COLOUR, 64 * bw);
    byte_stream(s.pattern, STREAM_PATTERN, 8 * bw);
    byte_stream(s.x_offset, STREAM_X_OFFSET, bw);
    byte_stream(s.y_offset, STREAM_Y_OFFSET, bw);
    byte_stream(s.run, STREAM_RUN, 48 * bw);
    auto dc_stream = [&](DcStream& d, int kind) {
        d = DcStream{};
        d.buffer = reinterpret_cast<uint16_t*>(buffers[kind]);
        d.capacity = round_down_16(2 * bw + 1039) / 2;
        d.count_width = bit_length(bw + 511);
    };
    dc_stream(s.intra_dc, STREAM_INTRA_DC);
    dc_stream(s.inter_dc, STREAM_INTER_DC);
    s.last_high = 0;
    s.sign_magnitude_colours = sign_magnitude_colours;
}

namespace {

// The runs of several values a lookup, built from shorter to longer known bits: the runs the low
// k bits of a lookup hold are its first value and the runs of the k - (bits it used) bits after
// it, found in the table of fewer known bits. `first(look, &used)` gives the first value of the
// bits `look` (those above the known ones 0) and its bits, or -1 where no run may start with it.
// info: bits used << 8 | last value << 4 | values.
template <typename First>
void build_runs(uint32_t longest, uint64_t* values, uint16_t* info, First first) {
    // Known bits k < longest at [1 << k, 2 << k); the longest straight into the caller's table.
    uint64_t shorter_values[1 << (PREFIX_CODE_LONGEST + 1)];
    uint16_t shorter_info[1 << (PREFIX_CODE_LONGEST + 1)];
    shorter_values[1] = 0;
    shorter_info[1] = 0;
    for (uint32_t k = 1; k <= longest; ++k) {
        uint64_t* to_values = k == longest ? values : shorter_values + (1u << k);
        uint16_t* to_info = k == longest ? info : shorter_info + (1u << k);
        for (uint32_t look = 0; look < (1u << k); ++look) {
            uint32_t used;
            const int32_t value = first(look, &used);
            if (value < 0 || used > k) {
                to_values[look] = 0;
                to_info[look] = 0;
                continue;
            }
            const uint32_t rest = (1u << (k - used)) + (look >> used);
            const uint32_t after = shorter_info[rest];
            const uint32_t last = (after & 15) != 0 ? (after >> 4) & 15 : uint32_t(value) & 15;
            to_values[look] = shorter_values[rest] << 8 | uint32_t(value);
            to_info[look] =
                static_cast<uint16_t>(((after >> 8) + used) << 8 | last << 4 | ((after & 15) + 1));
        }
    }
}

void build_offset_table(const SymbolTable& symbols, OffsetTable* table) {
    table->longest = symbols.longest + 1;
    const uint32_t look_mask = (1u << symbols.longest) - 1;
    for (uint32_t look = 0; look < (1u << table->longest); ++look) {
        const uint32_t entry = symbols.entries[look & look_mask];
        const uint32_t length = entry >> 4;
        const uint32_t value = entry & 15;
        const uint32_t negative = value != 0 ? (look >> length) & 1 : 0;
        const uint32_t used = length + uint32_t(value != 0);
        table->entries[look] = static_cast<uint16_t>(used << 8 | ((negative ? 0u - value : value) & 0xFF));
    }
    table->runs_ready = false;
}

// The run lookups are built on the first refill that takes them in a plane: a plane with few
// values to read would spend more on the tables than they save.
void prepare_offset_runs(OffsetTable& table) {
    if (table.runs_ready) return;
    build_runs(table.longest, table.run_values, table.run_info, [&table](uint32_t look, uint32_t* used) {
        const uint32_t entry = table.entries[look];
        *used = entry >> 8;
        return int32_t(entry & 0xFF);
    });
    table.runs_ready = true;
}

void build_type_runs(const SymbolTable& symbols, TypeRunTable* runs) {
    build_runs(symbols.longest, runs->values, runs->info, [&symbols](uint32_t look, uint32_t* used) {
        const uint32_t entry = symbols.entries[look];
        *used = entry >> 4;
        return (entry & 15) < 12 ? int32_t(entry & 15) : -1;  // a repetition ends a run
    });
    runs->ready = true;
}

}  // namespace

void read_stream_header(BitReader& r, ValueStreams& s) {
    s.block_type.selection = read_code_selection(r);
    s.subtype.selection = read_code_selection(r);
    for (CodeSelection& high : s.high_nibble) high = read_code_selection(r);
    s.colour.selection = read_code_selection(r);
    s.pattern.selection = read_code_selection(r);
    s.x_offset.selection = read_code_selection(r);
    s.y_offset.selection = read_code_selection(r);
    s.run.selection = read_code_selection(r);
    s.last_high = 0;
    for (int h = 0; h < 16; ++h) build_symbol_table(s.high_nibble[h], &s.high_symbols[h]);
    for (ValueStream* v :
         {&s.block_type, &s.subtype, &s.colour, &s.pattern, &s.x_offset, &s.y_offset, &s.run}) {
        build_symbol_table(v->selection, &v->symbols);
        v->position = v->end = 0;
    }
    s.type_runs.ready = false;
    build_offset_table(s.x_offset.symbols, &s.x_offsets);
    build_offset_table(s.y_offset.symbols, &s.y_offsets);
    s.intra_dc.position = s.intra_dc.end = 0;
    s.inter_dc.position = s.inter_dc.end = 0;
}

namespace {

template <typename Stream>
void exhaust(Stream& s, uint32_t stale) {
    // With end 0 and a non-zero position, take_value falls back to this index on each call, and
    // the equality test in refill_streams fails. Values decoded before the data ended stay in the
    // buffer, so the stale value can be one of them.
    s.position = stale;
    s.end = 0;
}

// The count that starts every refill; 0 when the stream became exhausted instead.
template <typename Stream>
uint32_t start_refill(BitReader& r, Stream& s, uint32_t stale) {
    const uint32_t n = read_bits(r, s.count_width);
    // Checked before anything is written, because the count is what bounds the writes of every
    // refill.
    if (n == 0 || n > s.capacity) {
        exhaust(s, stale);
        return 0;
    }
    s.position = 0;
    s.end = n;
    return n;
}

// True when a symbol of the given code cannot be read from the bits at hand and the next word
// would start at or beyond the data limit: the refill must stop. The first test settles it
// cheaply while the symbol's bits lie wholly before the first word at or past the limit.
// `safe` is word_mark(r, limit), computed once per refill.
inline bool out_of_data(const BitReader& r, const SymbolTable& symbols, size_t limit, uint64_t safe) {
    return stream_mark(r) + symbols.longest > safe && needs_word_from(r, symbols.longest, limit);
}

// Symbols read in groups after one refill: while a group's bits all lie before the first word at
// or past the data limit, no symbol of it can run out of data, and the tests per symbol go.
// `next` comes before each symbol: false when the symbol cannot be read; `covered` then tells
// whether the group's refill holds its bits.
class SymbolGroups {
  public:
    explicit SymbolGroups(uint32_t longest) : size_(GROUP_BITS / longest) {}

    bool next(BitReader& r, const SymbolTable& symbols, size_t limit, uint64_t safe) {
        if (left_ == 0) {
            if (stream_mark(r) + GROUP_BITS <= safe) {
                refill(r);
                left_ = size_;
            } else if (out_of_data(r, symbols, limit, safe)) {
                return false;
            }
        }
        covered_ = left_ != 0;
        left_ -= covered_ ? 1 : 0;
        return true;
    }
    bool covered() const { return covered_; }

  private:
    static constexpr uint32_t GROUP_BITS = 56;  // what a refill leaves at least
    uint32_t size_;
    uint32_t left_ = 0;  // symbols of the group not read yet
    bool covered_ = false;
};

// The list form of a types refill into `out`, which the stream's values go to in order; returns
// how many it holds, and in `exhausted` whether the data ran out. With RUNS the values are read
// several a lookup where they fit, and `out` must have 32 bytes of slack behind the count: the
// lookups store eight values and the repetitions 32, and what lies past the values' end is not
// theirs.
template <bool RUNS>
[[gnu::always_inline]] inline uint32_t list_types(BitReader& r, const ValueStream& s,
                                                  const TypeRunTable* runs, uint32_t n, uint8_t* out,
                                                  size_t limit, uint64_t safe, bool* exhausted) {
    static constexpr uint32_t REPEATS[4] = {4, 8, 12, 32};
    const SymbolTable& symbols = s.symbols;
    const uint32_t mask = (1u << symbols.longest) - 1;
    uint8_t last = 0;
    uint32_t i = 0;
    SymbolGroups groups(symbols.longest);
    while (i < n) {
        if (!groups.next(r, symbols, limit, safe)) {
            *exhausted = true;
            return i;
        }
        uint32_t symbol;
        if (groups.covered()) {
            const uint32_t look = uint32_t(r.cache) & mask;
            if constexpr (RUNS) {
                // All the bits of a lookup's values are in the cache, as one symbol's would be.
                const uint32_t info = runs->info[look];
                const uint32_t count = info & 15;
                if (count != 0 && count <= n - i) {
                    std::memcpy(out + i, &runs->values[look], 8);
                    r.cache >>= info >> 8;
                    r.cached -= info >> 8;
                    last = static_cast<uint8_t>((info >> 4) & 15);
                    i += count;
                    continue;
                }
            }
            const uint32_t entry = symbols.entries[look];
            r.cache >>= entry >> 4;
            r.cached -= entry >> 4;
            symbol = entry & 15;
        } else {
            symbol = read_table_symbol(r, symbols);
        }
        if (symbol < 12) {
            last = static_cast<uint8_t>(symbol);
            out[i++] = last;
            continue;
        }
        const uint32_t repeat = REPEATS[symbol - 12];
        // A repetition that would overrun the count writes nothing and ends the refill; the
        // positions not reached keep what the buffer held.
        if (repeat > n - i) return i;
        if constexpr (RUNS) {
            std::memset(out + i, last, 32);
        } else {
            std::memset(out + i, last, repeat);
        }
        i += repeat;
    }
    return i;
}

// The refills the type lookups take: their values go to a local buffer first, whose 32 bytes of
// slack take the surplus of each wide store, so the stream's buffer keeps its bytes past the
// values a refill writes, as a damaged stream leaves them.
constexpr uint32_t STAGED_TYPES = 1024;
// The fewest values a refill reads with the run lookups.
constexpr uint32_t RUN_LOOKUPS_FROM = 64;

[[gnu::always_inline]] inline void refill_types_body(BitReader& r, ValueStream& s, TypeRunTable* runs,
                                                     size_t limit) {
    const uint32_t n = start_refill(r, s, STALE_POSITION);
    const uint64_t safe = word_mark(r, limit);
    if (n == 0) return;
    if (read_bit(r)) {
        std::memset(s.buffer, int(read_bits(r, 4)), n);
        return;
    }
    bool exhausted = false;
    if (runs != nullptr && n >= RUN_LOOKUPS_FROM && n <= STAGED_TYPES) {
        if (!runs->ready) build_type_runs(s.symbols, runs);
        uint8_t staged[STAGED_TYPES + 32];
        const uint32_t got = list_types<true>(r, s, runs, n, staged, limit, safe, &exhausted);
        std::memcpy(s.buffer, staged, got);
    } else {
        list_types<false>(r, s, nullptr, n, s.buffer, limit, safe, &exhausted);
    }
    if (exhausted) exhaust(s, STALE_POSITION);
}

// Each refill works on a local copy of the reader whose address never leaves it, so the fields
// stay in registers even across the byte stores into the stream buffers.
void refill_types(BitReader& reader, ValueStream& s, TypeRunTable* runs, size_t limit) {
    BitReader r = reader;
    refill_types_body(r, s, runs, limit);
    reader = r;
}

inline uint8_t stored_colour(uint32_t value, bool sign_magnitude) {
    if (!sign_magnitude) return static_cast<uint8_t>(value);
    // Bit 7 is the sign and 128 the centre: 0x05 becomes 133 and 0x85 becomes 123. Results lie
    // between 1 and 255, and both zeros give 128.
    const uint32_t magnitude = value & 127;
    return static_cast<uint8_t>((value & 128) ? 128 - magnitude : 128 + magnitude);
}

[[gnu::always_inline]] inline void refill_colours_body(BitReader& r, ValueStreams& streams, size_t limit) {
    ValueStream& s = streams.colour;
    const uint32_t n = start_refill(r, s, STALE_POSITION);
    const uint64_t safe = word_mark(r, limit);
    if (n == 0) return;
    const bool sign_magnitude = streams.sign_magnitude_colours;
    if (read_bit(r)) {
        // A list of one repeated colour also takes part in the chain of high nibbles and moves it
        // on for the next refill.
        const uint32_t high = read_table_symbol(r, streams.high_symbols[streams.last_high]);
        streams.last_high = high;
        const uint32_t low = read_table_symbol(r, s.symbols);
        std::memset(s.buffer, stored_colour(high * 16 + low, sign_magnitude), n);
        return;
    }
    uint32_t last_high = streams.last_high;
    for (uint32_t i = 0; i < n; ++i) {
        // The previous high nibble picks the table for the next. After 3, high_symbols[3] may read
        // 10, which with low nibble 5 makes 165; the following value then uses high_symbols[10].
        const SymbolTable& high_symbols = streams.high_symbols[last_high];
        // Abandoned values leave the high nibble as it was before this refill.
        if (out_of_data(r, high_symbols, limit, safe)) return exhaust(s, STALE_POSITION);
        if (r.cached < 14) refill(r);  // both nibbles' code words, 7 bits at most each
        const uint32_t high = take_table_symbol(r, high_symbols);
        last_high = high;
        const uint32_t low = take_table_symbol(r, s.symbols);
        s.buffer[i] = stored_colour(high * 16 + low, sign_magnitude);
    }
    streams.last_high = last_high;
}

void refill_colours(BitReader& reader, ValueStreams& streams, size_t limit) {
    BitReader r = reader;
    refill_colours_body(r, streams, limit);
    reader = r;
}

[[gnu::always_inline]] inline void refill_patterns_body(BitReader& r, ValueStream& s, size_t limit) {
    const uint32_t n = start_refill(r, s, STALE_POSITION);
    const uint64_t safe = word_mark(r, limit);
    for (uint32_t i = 0; i < n; ++i) {
        if (out_of_data(r, s.symbols, limit, safe)) return exhaust(s, STALE_POSITION);
        if (r.cached < 14) refill(r);
        // Low nibble first, unlike the colours: 3 and then 10 give 3 + 160 = 163.
        const uint32_t low = take_table_symbol(r, s.symbols);
        const uint32_t high = take_table_symbol(r, s.symbols);
        s.buffer[i] = static_cast<uint8_t>(low + 16 * high);
    }
}

void refill_patterns(BitReader& reader, ValueStream& s, size_t limit) {
    BitReader r = reader;
    refill_patterns_body(r, s, limit);
    reader = r;
}

// The list form of an offsets refill into `out`, as list_types: with RUNS several values a lookup
// where they fit, `out` with slack for a lookup's eight stores behind the count.
template <bool RUNS>
[[gnu::always_inline]] inline uint32_t list_offsets(BitReader& r, const ValueStream& s,
                                                    const OffsetTable& offsets, uint32_t n, uint8_t* out,
                                                    size_t limit, uint64_t safe, bool* exhausted) {
    const uint32_t mask = (1u << offsets.longest) - 1;
    SymbolGroups groups(offsets.longest);  // a value: the code word and the sign after it
    uint32_t i = 0;
    while (i < n) {
        if (!groups.next(r, s.symbols, limit, safe)) {
            *exhausted = true;
            return i;
        }
        if (groups.covered()) {
            if constexpr (RUNS) {
                const uint32_t look = uint32_t(r.cache) & mask;
                const uint32_t info = offsets.run_info[look];
                if ((info & 15) <= n - i) {
                    std::memcpy(out + i, &offsets.run_values[look], 8);
                    r.cache >>= info >> 8;
                    r.cached -= info >> 8;
                    i += info & 15;
                    continue;
                }
            }
        } else if (r.cached < 8) {
            refill(r);
        }
        // One lookup for both: offsets change sign and size too often for a branch on the
        // sign bit to guess, and a second shift would lengthen the chain from value to value.
        const uint32_t entry = offsets.entries[uint32_t(r.cache) & mask];
        r.cache >>= entry >> 8;
        r.cached -= entry >> 8;
        out[i++] = static_cast<uint8_t>(entry);
    }
    return i;
}

[[gnu::always_inline]] inline void refill_offsets_body(BitReader& r, ValueStream& s, OffsetTable& offsets,
                                                       size_t limit) {
    const uint32_t n = start_refill(r, s, STALE_POSITION);
    const uint64_t safe = word_mark(r, limit);
    if (n == 0) return;
    if (read_bit(r)) {
        uint32_t v = read_bits(r, 4);
        if (v != 0 && read_bit(r)) v = 0u - v;
        std::memset(s.buffer, int(v & 0xFF), n);
        return;
    }
    // Staged as the block types are: a stream that ran out and the x offsets read past their
    // count (at the y offsets' index) take the bytes the buffer held.
    bool exhausted = false;
    if (n >= RUN_LOOKUPS_FROM && n <= STAGED_TYPES) {
        prepare_offset_runs(offsets);
        uint8_t staged[STAGED_TYPES + 8];
        const uint32_t got = list_offsets<true>(r, s, offsets, n, staged, limit, safe, &exhausted);
        std::memcpy(s.buffer, staged, got);
    } else {
        list_offsets<false>(r, s, offsets, n, s.buffer, limit, safe, &exhausted);
    }
    if (exhausted) exhaust(s, STALE_POSITION);
}

void refill_offsets(BitReader& reader, ValueStream& s, OffsetTable& offsets, size_t limit) {
    BitReader r = reader;
    refill_offsets_body(r, s, offsets, limit);
    reader = r;
}

[[gnu::always_inline]] inline void refill_runs_body(BitReader& r, ValueStream& s, size_t limit) {
    const uint32_t n = start_refill(r, s, STALE_POSITION);
    const uint64_t safe = word_mark(r, limit);
    if (n == 0) return;
    if (read_bit(r)) {
        std::memset(s.buffer, int(read_bits(r, 4)), n);
        return;
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (out_of_data(r, s.symbols, limit, safe)) return exhaust(s, STALE_POSITION);
        s.buffer[i] = static_cast<uint8_t>(read_table_symbol(r, s.symbols));
    }
}

void refill_runs(BitReader& reader, ValueStream& s, size_t limit) {
    BitReader r = reader;
    refill_runs_body(r, s, limit);
    reader = r;
}

// First value in full, the rest as groups of eight deltas of a common bit width.
[[gnu::always_inline]] inline void refill_dc_body(BitReader& r, DcStream& s, bool is_signed, size_t limit) {
    const uint32_t n = start_refill(r, s, STALE_DC_POSITION);
    const uint64_t safe = word_mark(r, limit);
    if (n == 0) return;
    uint32_t previous;
    // A signed start is a 10-bit magnitude with a sign bit when non-zero, -1023 to 1023; an
    // unsigned one is 11 bits, 0 to 2047. Sums wrap modulo 2^32, which leaves the stored low 16
    // bits correct as two's complement.
    if (is_signed) {
        previous = read_bits(r, 10);
        if (previous != 0 && read_bit(r)) previous = 0u - previous;
    } else {
        previous = read_bits(r, 11);
    }
    s.buffer[0] = static_cast<uint16_t>(previous);
    for (uint32_t i = 1; i < n;) {
        // The first value belongs to no group: with n = 20 the groups cover 1 to 8, 9 to 16 and 17
        // to 19.
        const uint32_t group_end = (n - i > 8) ? i + 8 : n;
        if (stream_mark(r) + 4 > safe && needs_word_from(r, 4, limit)) return exhaust(s, STALE_DC_POSITION);
        const uint32_t width = read_bits(r, 4);
        for (; i < group_end; ++i) {
            // Width 0 means no delta bits follow and the previous value repeats through the group.
            // Otherwise deltas add up: from 100, magnitude 5 with its sign bit set gives 95.
            if (width != 0) {
                uint32_t delta = read_bits(r, width);
                if (delta != 0 && read_bit(r)) delta = 0u - delta;
                previous += delta;
            }
            s.buffer[i] = static_cast<uint16_t>(previous);
        }
    }
}

void refill_dc(BitReader& reader, DcStream& s, bool is_signed, size_t limit) {
    BitReader r = reader;
    refill_dc_body(r, s, is_signed, limit);
    reader = r;
}

}  // namespace

void refill_streams(BitReader& reader, ValueStreams& s, size_t limit) {
    BitReader r = reader;
    if (s.block_type.position == s.block_type.end) refill_types(r, s.block_type, &s.type_runs, limit);
    if (s.subtype.position == s.subtype.end) refill_types(r, s.subtype, nullptr, limit);
    if (s.colour.position == s.colour.end) refill_colours(r, s, limit);
    if (s.pattern.position == s.pattern.end) refill_patterns(r, s.pattern, limit);
    if (s.x_offset.position == s.x_offset.end) refill_offsets(r, s.x_offset, s.x_offsets, limit);
    if (s.y_offset.position == s.y_offset.end) refill_offsets(r, s.y_offset, s.y_offsets, limit);
    // The x offset of a block is always the one at the y offset's index.
    s.x_offset.position = s.y_offset.position;
    if (s.intra_dc.position == s.intra_dc.end) refill_dc(r, s.intra_dc, false, limit);
    if (s.inter_dc.position == s.inter_dc.end) refill_dc(r, s.inter_dc, true, limit);
    if (s.run.position == s.run.end) refill_runs(r, s.run, limit);
    reader = r;
}

}  // namespace kivo
