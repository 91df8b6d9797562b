/*
 * Turns the values of all block rows into one plane's bits in two passes over the same refill
 * plan. plan_refills first decides at which row each stream is refilled and with which row's
 * values. The first pass then counts the symbols those refills will code, the counts give the code
 * selections, and the second pass writes them as a header followed by the refills and each row's
 * direct bits. Both passes must visit the same symbols in the same order, because the code for a
 * colour depends on the colour before it. The finished selections can also be handed back as costs
 * per value.
 */
#include "encoder/value_stream_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace kivo::encoder {
namespace {

// Gives the number of bits needed to hold value: 0 gives 0, 7 gives 3, 8 gives 4. The cap at 15
// keeps the result writable in the 4-bit width field of the DC groups.
int bit_length(unsigned value) {
    if (value >= 16384) {
        return 15;
    }
    int length = 0;
    while (value != 0) {
        ++length;
        value >>= 1;
    }
    return length;
}

// Width of the value count that opens each refill, sized by how many values a row of the plane can
// bring. For w = 320, bw is 40, so colours need bit_length(3071) = 12 bits and block types
// bit_length(551) = 10.
int count_field_width(int stream, int w) {
    const int bw = w / 8;
    switch (stream) {
        case STREAM_SUBTYPE:
            return bit_length(static_cast<unsigned>(w / 16 + 511));
        case STREAM_COLOUR:
            return bit_length(static_cast<unsigned>(64 * bw + 511));
        case STREAM_PATTERN:
            return bit_length(static_cast<unsigned>(8 * bw + 511));
        case STREAM_RUN:
            return bit_length(static_cast<unsigned>(48 * bw + 511));
        default:
            return bit_length(static_cast<unsigned>(bw + 511));
    }
}

// One refill as it will be written: the row whose values it carries (or none: count 0).
struct Refill {
    int row = -1;       // row whose values are written at this refill, -1 for an empty refill
    bool fill = false;  // one value for all
};

// For each row, the refill written at its start for one stream (row -1 when none is written).
std::vector<Refill> plan_refills(int stream, const std::vector<RowValues>& rows,
                                 std::vector<bool>& refill_here) {
    // A refill carries exactly one row's values, so a stream runs dry at the end of the row that
    // used them. If the current row has none, the refill brings those of the next row that does.
    // Row sizes 3, 0, 2, 0 give a refill at row 0, one at row 1 with row 2's values, none at row 2
    // and an empty one at row 3.
    const int row_count = static_cast<int>(rows.size());
    std::vector<Refill> refills(row_count);
    refill_here.assign(row_count, false);
    size_t remaining = 0;
    bool exhausted = false;
    for (int r = 0; r < row_count; ++r) {
        if (remaining == 0 && !exhausted) {
            refill_here[r] = true;
            int t = r;
            while (t < row_count && rows[t].values[stream].empty()) {
                ++t;
            }
            if (t == row_count) {
                // One empty refill marks the stream as finished; after it no further refill is
                // planned, though remaining stays 0.
                exhausted = true;
            } else {
                const std::vector<int>& v = rows[t].values[stream];
                refills[r].row = t;
                // A single value is not treated as a fill. Streams written without a fill flag,
                // patterns and both DC streams, ignore this field.
                refills[r].fill =
                    v.size() >= 2 && std::all_of(v.begin(), v.end(), [&](int x) { return x == v[0]; });
                remaining = v.size();
            }
        }
        // When the refill was fetched ahead, this row's own list is empty and remaining is kept
        // for the row that needs it.
        remaining -= std::min(remaining, rows[r].values[stream].size());
    }
    return refills;
}

// Block types and subtypes become symbols: values below 12, and 12 to 15 repeating the last
// value 4, 8, 12 or 32 times.
std::vector<int> repeat_symbols(const std::vector<int>& values) {
    std::vector<int> symbols;
    // The last value starts at 0 for each refill, so a leading run of zeros is coded as repeats
    // with no literal first: four zeros become the single symbol 12.
    int last = 0;
    size_t i = 0;
    while (i < values.size()) {
        const int v = values[i];
        if (v != last) {
            symbols.push_back(v);
            last = v;
            ++i;
            continue;
        }
        size_t run = 0;
        while (i + run < values.size() && values[i + run] == v) {
            ++run;
        }
        i += run;
        // Takes the longest repeat that fits and spells out the last 1 to 3 values. Eleven fives
        // become 5, 13, 5, 5: the first is a literal, 13 stands for eight more, and two are left.
        // Input values must stay below 12, or they would read as repeats.
        while (run > 0) {
            if (run >= 32) {
                symbols.push_back(15);
                run -= 32;
            } else if (run >= 12) {
                symbols.push_back(14);
                run -= 12;
            } else if (run >= 8) {
                symbols.push_back(13);
                run -= 8;
            } else if (run >= 4) {
                symbols.push_back(12);
                run -= 4;
            } else {
                symbols.push_back(v);
                run -= 1;
            }
        }
    }
    return symbols;
}

int colour_code(int colour, bool sign_magnitude) {
    return sign_magnitude ? sign_magnitude_colour_code(colour) : colour & 255;
}

// The high half of a colour has sixteen code tables, picked by the previous high half. This
// averages a symbol's length over them, weighted by how often each was used, and falls back on
// table 0 when no colours were coded.
float average_cost(const std::array<uint32_t, 16>& weights, const CodeSelection* selections, int symbol) {
    uint64_t total = 0;
    double bits = 0;
    for (int c = 0; c < 16; ++c) {
        total += weights[c];
        bits += double(weights[c]) * selections[c].value_bits[symbol];
    }
    return total == 0 ? selections[0].value_bits[symbol] : static_cast<float>(bits / double(total));
}

}  // namespace

int sign_magnitude_colour_code(int colour) {
    // The mask lets signed and unsigned forms of the same byte give one code. From 128 up the code
    // is the distance above 128, so 200 gives 72; below, it is the distance under 128 with the top
    // bit set, so 100 gives 0x80 | 28 = 156.
    colour &= 255;
    if (colour >= 128) {
        return colour - 128;
    }
    // 0 has no code of its own: 1 is the nearest colour there is.
    const int magnitude = std::min(128 - colour, 127);
    return 0x80 | magnitude;
}

int stream_capacity(int stream, int w) {
    const int bw = w / 8;
    switch (stream) {
        case STREAM_SUBTYPE:
            return (w / 16 + 527) & ~15;
        case STREAM_COLOUR:
            return (64 * bw + 527) & ~15;
        case STREAM_PATTERN:
            return (8 * bw + 527) & ~15;
        case STREAM_INTRA_DC:
        case STREAM_INTER_DC:
            return ((2 * bw + 1039) & ~15) / 2;
        case STREAM_RUN:
            return (48 * bw + 527) & ~15;
        default:
            return (bw + 527) & ~15;
    }
}

StreamCosts default_stream_costs() {
    StreamCosts costs;
    costs.block_type.fill(3.0f);
    costs.subtype.fill(2.0f);
    costs.colour.fill(7.0f);
    costs.pattern.fill(7.0f);
    costs.x_offset.fill(4.0f);
    costs.y_offset.fill(4.0f);
    // Index 15 is offset 0, taken to be cheaper than the others because it carries no sign bit.
    costs.x_offset[15] = costs.y_offset[15] = 2.0f;
    costs.run.fill(3.5f);
    return costs;
}

bool write_plane_streams(BitWriter& out, const PlaneStreamOptions& options,
                         const std::vector<RowValues>& rows, StreamCosts* costs_out, std::string* error) {
    const int w = options.width;
    const bool sm = options.sign_magnitude_colours;
    const int row_count = static_cast<int>(rows.size());

    std::array<std::vector<Refill>, STREAM_COUNT> refills;
    std::array<std::vector<bool>, STREAM_COUNT> refill_here;
    for (int s = 0; s < STREAM_COUNT; ++s) {
        refills[s] = plan_refills(s, rows, refill_here[s]);
        const int capacity = stream_capacity(s, w);
        // Both limits are needed, as either can be the smaller. At w = 4096 a block type refill
        // has a capacity of 1024, but its 10-bit count field ends at 1023. The checks run before
        // the first bit is written, so a failure leaves out untouched.
        const int count_limit = (1 << count_field_width(s, w)) - 1;
        for (const RowValues& row : rows) {
            const int n = static_cast<int>(row.values[s].size());
            if (n > capacity || n > count_limit) {
                if (error != nullptr) {
                    *error = "a block row holds more values than a stream refill can carry";
                }
                return false;
            }
        }
    }
    if (rows.size() > 0 && rows[0].values[STREAM_X_OFFSET].size() != rows[0].values[STREAM_Y_OFFSET].size()) {
        if (error != nullptr) {
            *error = "motion offsets out of step";
        }
        return false;
    }

    // Statistics of every symbol the refills will code, for the code selections.
    std::array<uint32_t, 16> type_counts{}, subtype_counts{}, low_counts{}, pattern_counts{}, x_counts{},
        y_counts{}, run_counts{};
    std::array<std::array<uint32_t, 16>, 16> high_counts{};
    std::array<uint32_t, 16> context_weights{};
    // High half of the previous colour code. It carries over from refill to refill and row to row,
    // and starts at 0 in both passes.
    int last_high = 0;
    for (int r = 0; r < row_count; ++r) {
        for (int s = 0; s < STREAM_COUNT; ++s) {
            const Refill& refill = refills[s][r];
            if (!refill_here[s][r] || refill.row < 0) {
                continue;
            }
            const std::vector<int>& v = rows[refill.row].values[s];
            switch (s) {
                case STREAM_BLOCK_TYPE:
                case STREAM_SUBTYPE:
                    if (!refill.fill) {
                        for (int symbol : repeat_symbols(v)) {
                            (s == STREAM_BLOCK_TYPE ? type_counts : subtype_counts)[symbol] += 1;
                        }
                    }
                    break;
                case STREAM_COLOUR: {
                    // A colour fill still sends its one value through the prefix codes, so it is
                    // counted once. Fills of the other counted streams go out as plain 4-bit
                    // numbers and must stay out of the statistics.
                    const size_t coded = refill.fill ? 1 : v.size();
                    for (size_t i = 0; i < coded; ++i) {
                        const int code = colour_code(v[i], sm);
                        high_counts[last_high][code >> 4] += 1;
                        context_weights[last_high] += 1;
                        low_counts[code & 15] += 1;
                        last_high = code >> 4;
                    }
                    break;
                }
                case STREAM_PATTERN:
                    for (int value : v) {
                        pattern_counts[value & 15] += 1;
                        pattern_counts[(value >> 4) & 15] += 1;
                    }
                    break;
                // Only magnitudes are counted, since the sign follows as a plain bit. Offsets must
                // lie within -15 to 15 to fit the 16 counters.
                case STREAM_X_OFFSET:
                case STREAM_Y_OFFSET:
                    if (!refill.fill) {
                        for (int value : v) {
                            (s == STREAM_X_OFFSET ? x_counts : y_counts)[std::abs(value)] += 1;
                        }
                    }
                    break;
                case STREAM_RUN:
                    if (!refill.fill) {
                        for (int value : v) {
                            run_counts[value & 15] += 1;
                        }
                    }
                    break;
                // The DC streams use no prefix codes and so have nothing to count.
                default:
                    break;
            }
        }
    }

    const CodeSelection type_sel = choose_code_selection(type_counts);
    const CodeSelection subtype_sel = choose_code_selection(subtype_counts);
    CodeSelection high_sel[16];
    for (int c = 0; c < 16; ++c) {
        high_sel[c] = choose_code_selection(high_counts[c]);
    }
    const CodeSelection low_sel = choose_code_selection(low_counts);
    const CodeSelection pattern_sel = choose_code_selection(pattern_counts);
    const CodeSelection x_sel = choose_code_selection(x_counts);
    const CodeSelection y_sel = choose_code_selection(y_counts);
    const CodeSelection run_sel = choose_code_selection(run_counts);

    // Header, in the reader's order.
    write_code_selection(out, type_sel);
    write_code_selection(out, subtype_sel);
    for (const CodeSelection& selection : high_sel) {
        write_code_selection(out, selection);
    }
    write_code_selection(out, low_sel);
    write_code_selection(out, pattern_sel);
    write_code_selection(out, x_sel);
    write_code_selection(out, y_sel);
    write_code_selection(out, run_sel);

    // Back to the context the counting pass began with, so that each colour is written with the
    // table its count went into.
    last_high = 0;
    for (int r = 0; r < row_count; ++r) {
        for (int s : {0, 1, 2, 3, 4, 5, 6, 7, 8}) {
            if (!refill_here[s][r]) {
                continue;
            }
            const Refill& refill = refills[s][r];
            if (refill.row < 0) {
                // An empty refill is just a zero count, with no fill flag and no values after it.
                out.put_bits(0, count_field_width(s, w));
                continue;
            }
            const std::vector<int>& v = rows[refill.row].values[s];
            // The count is the full number of values even for a fill, as it tells how many the one
            // value stands for.
            out.put_bits(static_cast<uint32_t>(v.size()), count_field_width(s, w));
            switch (s) {
                case STREAM_BLOCK_TYPE:
                case STREAM_SUBTYPE: {
                    const CodeSelection& sel = s == STREAM_BLOCK_TYPE ? type_sel : subtype_sel;
                    out.put_bit(refill.fill ? 1 : 0);
                    if (refill.fill) {
                        out.put_bits(static_cast<uint32_t>(v[0]), 4);
                    } else {
                        for (int symbol : repeat_symbols(v)) {
                            write_value(out, sel, symbol);
                        }
                    }
                    break;
                }
                case STREAM_COLOUR: {
                    out.put_bit(refill.fill ? 1 : 0);
                    const size_t coded = refill.fill ? 1 : v.size();
                    for (size_t i = 0; i < coded; ++i) {
                        const int code = colour_code(v[i], sm);
                        // The table comes from the previous high half. After code 0x51, code 0x48
                        // has its 4 written with table 5 and its 8 with the shared low table; the
                        // next colour then uses table 4.
                        write_value(out, high_sel[last_high], code >> 4);
                        write_value(out, low_sel, code & 15);
                        last_high = code >> 4;
                    }
                    break;
                }
                case STREAM_PATTERN:
                    for (int value : v) {
                        write_value(out, pattern_sel, value & 15);
                        write_value(out, pattern_sel, (value >> 4) & 15);
                    }
                    break;
                case STREAM_X_OFFSET:
                case STREAM_Y_OFFSET: {
                    const CodeSelection& sel = s == STREAM_X_OFFSET ? x_sel : y_sel;
                    out.put_bit(refill.fill ? 1 : 0);
                    const size_t coded = refill.fill ? 1 : v.size();
                    for (size_t i = 0; i < coded; ++i) {
                        const int magnitude = std::abs(v[i]);
                        if (refill.fill) {
                            out.put_bits(static_cast<uint32_t>(magnitude), 4);
                        } else {
                            write_value(out, sel, magnitude);
                        }
                        // Zero has no sign, so the bit is left out: -3 is written as 3 and then 1,
                        // and 0 as 0 alone.
                        if (magnitude != 0) {
                            out.put_bit(v[i] < 0 ? 1 : 0);
                        }
                    }
                    break;
                }
                case STREAM_INTRA_DC:
                case STREAM_INTER_DC: {
                    // The first DC value goes out whole and the rest as differences. Intra values
                    // are written as 11 unsigned bits, inter values as a 10-bit magnitude with a
                    // sign bit unless zero.
                    if (s == STREAM_INTRA_DC) {
                        out.put_bits(static_cast<uint32_t>(v[0]), 11);
                    } else {
                        const int magnitude = std::abs(v[0]);
                        out.put_bits(static_cast<uint32_t>(magnitude), 10);
                        if (magnitude != 0) {
                            out.put_bit(v[0] < 0 ? 1 : 0);
                        }
                    }
                    uint16_t previous = static_cast<uint16_t>(v[0]);
                    for (size_t g = 1; g < v.size(); g += 8) {
                        const size_t end = std::min(v.size(), g + 8);
                        int largest = 0;
                        int16_t deltas[8];
                        for (size_t i = g; i < end; ++i) {
                            // Differences are taken modulo 65536 and read back as signed. From -2,
                            // held as 65534, to 3 the subtraction gives -65531, which becomes 5.
                            // previous runs on across groups.
                            deltas[i - g] = static_cast<int16_t>(static_cast<uint16_t>(v[i]) - previous);
                            previous = static_cast<uint16_t>(v[i]);
                            largest = std::max(largest, std::abs(int{deltas[i - g]}));
                        }
                        // Up to 8 differences share one width, set by the largest. For 5, 0, -2
                        // the width is 3, so they take 4, 3 and 4 bits with signs. A width of 0
                        // means the whole group repeats the previous value and nothing more is
                        // written.
                        const int width = bit_length(static_cast<unsigned>(largest));
                        out.put_bits(static_cast<uint32_t>(width), 4);
                        if (width == 0) {
                            continue;
                        }
                        for (size_t i = g; i < end; ++i) {
                            const int d = deltas[i - g];
                            out.put_bits(static_cast<uint32_t>(std::abs(d)), width);
                            if (d != 0) {
                                out.put_bit(d < 0 ? 1 : 0);
                            }
                        }
                    }
                    break;
                }
                case STREAM_RUN:
                    out.put_bit(refill.fill ? 1 : 0);
                    if (refill.fill) {
                        out.put_bits(static_cast<uint32_t>(v[0]), 4);
                    } else {
                        for (int value : v) {
                            write_value(out, run_sel, value);
                        }
                    }
                    break;
                default:
                    break;
            }
        }
        // The row's own bits come after all refills due at this row, and are added even when no
        // stream was refilled.
        out.append(rows[r].direct);
    }
    out.align_to_word();

    if (costs_out != nullptr) {
        StreamCosts& c = *costs_out;
        for (int v = 0; v < 16; ++v) {
            c.block_type[v] = type_sel.value_bits[v];
            c.subtype[v] = subtype_sel.value_bits[v];
            c.run[v] = run_sel.value_bits[v];
        }
        for (int v = 0; v < 256; ++v) {
            // Costs are indexed by the colour itself, not by its code, so callers need not know
            // which mapping is in use. In sign-magnitude form colours 0 and 1 share a code and
            // therefore a cost.
            const int code = colour_code(v, sm);
            c.colour[v] = average_cost(context_weights, high_sel, code >> 4) + low_sel.value_bits[code & 15];
            c.pattern[v] = float(pattern_sel.value_bits[v & 15] + pattern_sel.value_bits[v >> 4]);
        }
        for (int v = -15; v <= 15; ++v) {
            // Adds the sign bit that each nonzero offset costs on top of its prefix code.
            c.x_offset[v + 15] = float(x_sel.value_bits[std::abs(v)] + (v != 0));
            c.y_offset[v + 15] = float(y_sel.value_bits[std::abs(v)] + (v != 0));
        }
    }
    return true;
}

}  // namespace kivo::encoder
