/*
 * Decodes one plane as rows of 8 x 8 blocks, left to right and top to bottom. At the start of a
 * row the value streams are refilled from the bit reader; then a block type is taken per position
 * and selects how the pixels are made. Block details come partly from those streams and partly
 * straight from the bit reader, so the order of takes and reads is part of the format. Pixels go
 * to the destination through the kernels, while changed blocks are marked in the map and skips are
 * counted. The caller gets the place where reading stopped, which can serve as the start of a
 * following plane.
 */
#include "video/decode_plane.h"

#include <atomic>
#include <bit>
#include <cstring>

#include "base/open_flags.h"
#include "video/coefficients.h"
#include "video/idct.h"
#include "video/quantiser_tables.h"
#include "video/video_kernels.h"

namespace kivo {

// Entry i of a path is the natural index (row * 8 + column) of the i-th pixel visited. Path 0 runs
// down column 0 (0, 8, ... 56) and back up column 1 (57, 49, ... 1). build_runs picks a path with
// four bits, which is why there are 16.
const uint8_t RUN_SCAN_PATHS[16][64] = {
    {0,  8,  16, 24, 32, 40, 48, 56, 57, 49, 41, 33, 25, 17, 9,  1,  2,  10, 18, 26, 34, 42,
     50, 58, 59, 51, 43, 35, 27, 19, 11, 3,  4,  12, 20, 28, 36, 44, 52, 60, 61, 53, 45, 37,
     29, 21, 13, 5,  6,  14, 22, 30, 38, 46, 54, 62, 63, 55, 47, 39, 31, 23, 15, 7},
    {59, 58, 57, 56, 48, 49, 50, 51, 43, 42, 41, 40, 32, 33, 34, 35, 27, 26, 25, 24, 16, 17,
     18, 19, 11, 10, 9,  8,  0,  1,  2,  3,  4,  5,  6,  7,  15, 14, 13, 12, 20, 21, 22, 23,
     31, 30, 29, 28, 36, 37, 38, 39, 47, 46, 45, 44, 52, 53, 54, 55, 63, 62, 61, 60},
    {25, 17, 18, 26, 27, 19, 11, 3,  2,  10, 9,  1,  0,  8,  16, 24, 32, 40, 48, 56, 57, 49,
     41, 42, 50, 58, 59, 51, 43, 35, 34, 33, 29, 21, 22, 30, 31, 23, 15, 7,  6,  14, 13, 5,
     4,  12, 20, 28, 36, 44, 52, 60, 61, 53, 45, 46, 54, 62, 63, 55, 47, 39, 38, 37},
    {3,  11, 2,  10, 1,  9,  0,  8,  16, 24, 17, 25, 18, 26, 19, 27, 35, 43, 34, 42, 33, 41,
     32, 40, 48, 56, 49, 57, 50, 58, 51, 59, 60, 52, 61, 53, 62, 54, 63, 55, 47, 39, 46, 38,
     45, 37, 44, 36, 28, 20, 29, 21, 30, 22, 31, 23, 15, 7,  14, 6,  13, 5,  12, 4},
    {24, 25, 16, 17, 8,  9,  0,  1,  2,  3,  10, 11, 18, 19, 26, 27, 28, 29, 20, 21, 12, 13,
     4,  5,  6,  7,  14, 15, 22, 23, 30, 31, 39, 38, 47, 46, 55, 54, 63, 62, 61, 60, 53, 52,
     45, 44, 37, 36, 35, 34, 43, 42, 51, 50, 59, 58, 57, 56, 49, 48, 41, 40, 33, 32},
    {0,  1,  2,  3,  8,  9,  10, 11, 16, 17, 18, 19, 24, 25, 26, 27, 32, 33, 34, 35, 40, 41,
     42, 43, 48, 49, 50, 51, 56, 57, 58, 59, 4,  5,  6,  7,  12, 13, 14, 15, 20, 21, 22, 23,
     28, 29, 30, 31, 36, 37, 38, 39, 44, 45, 46, 47, 52, 53, 54, 55, 60, 61, 62, 63},
    {6,  7,  15, 14, 13, 5,  12, 4,  3,  11, 2,  10, 9,  1,  0,  8,  16, 24, 17, 25, 18, 26,
     19, 27, 20, 28, 21, 29, 22, 30, 23, 31, 39, 47, 38, 46, 37, 45, 36, 44, 35, 43, 34, 42,
     33, 41, 32, 40, 49, 48, 56, 57, 58, 50, 59, 51, 60, 52, 61, 53, 54, 55, 63, 62},
    {0,  1,  2,  3,  4,  5,  6,  7,  15, 14, 13, 12, 11, 10, 9,  8,  16, 17, 18, 19, 20, 21,
     22, 23, 31, 30, 29, 28, 27, 26, 25, 24, 32, 33, 34, 35, 36, 37, 38, 39, 47, 46, 45, 44,
     43, 42, 41, 40, 48, 49, 50, 51, 52, 53, 54, 55, 63, 62, 61, 60, 59, 58, 57, 56},
    {0,  8,  9,  1,  2,  3,  11, 10, 18, 19, 27, 26, 25, 17, 16, 24, 32, 40, 41, 33, 34, 35,
     43, 42, 50, 49, 48, 56, 57, 58, 59, 51, 52, 60, 61, 62, 63, 55, 54, 53, 45, 44, 36, 37,
     38, 46, 47, 39, 31, 23, 22, 30, 29, 28, 20, 21, 13, 12, 4,  5,  6,  14, 15, 7},
    {24, 25, 16, 17, 8,  9,  0,  1,  2,  3,  10, 11, 18, 19, 26, 27, 28, 29, 20, 21, 12, 13,
     4,  5,  6,  7,  14, 15, 22, 23, 30, 31, 38, 39, 46, 47, 54, 55, 62, 63, 60, 61, 52, 53,
     44, 45, 36, 37, 34, 35, 42, 43, 50, 51, 58, 59, 56, 57, 48, 49, 40, 41, 32, 33},
    {0,  8,  1,  9,  2,  10, 3,  11, 19, 27, 18, 26, 17, 25, 16, 24, 32, 40, 33, 41, 34, 42,
     35, 43, 51, 59, 50, 58, 49, 57, 48, 56, 60, 52, 61, 53, 62, 54, 63, 55, 47, 39, 46, 38,
     45, 37, 44, 36, 31, 23, 30, 22, 29, 21, 28, 20, 12, 4,  13, 5,  14, 6,  15, 7},
    {0,  8,  16, 24, 25, 26, 27, 19, 11, 3,  2,  1,  9,  17, 18, 10, 4,  12, 20, 28, 29, 30,
     31, 23, 15, 7,  6,  5,  13, 21, 22, 14, 36, 44, 52, 60, 61, 62, 63, 55, 47, 39, 38, 37,
     45, 53, 54, 46, 32, 40, 48, 56, 57, 58, 59, 51, 43, 35, 34, 33, 41, 49, 50, 42},
    {0,  8,  9,  1,  2,  3,  11, 10, 19, 27, 26, 18, 17, 16, 24, 25, 33, 32, 40, 41, 42, 34,
     35, 43, 51, 59, 58, 50, 49, 57, 56, 48, 52, 60, 61, 53, 54, 62, 63, 55, 47, 39, 38, 46,
     45, 44, 36, 37, 29, 28, 20, 21, 22, 30, 31, 23, 14, 15, 7,  6,  5,  13, 12, 4},
    {24, 16, 8,  0,  1,  2,  3,  11, 19, 27, 26, 25, 17, 10, 9,  18, 28, 20, 12, 4,  5,  6,
     7,  15, 23, 31, 30, 29, 21, 14, 13, 22, 60, 52, 44, 36, 37, 38, 39, 47, 55, 63, 62, 61,
     53, 46, 45, 54, 56, 48, 40, 32, 33, 34, 35, 43, 51, 59, 58, 57, 49, 42, 41, 50},
    {0,  8,  9,  1,  2,  10, 18, 17, 16, 24, 25, 26, 27, 19, 11, 3,  7,  6,  14, 15, 23, 22,
     21, 13, 5,  4,  12, 20, 28, 29, 30, 31, 63, 62, 54, 55, 47, 46, 45, 53, 61, 60, 52, 44,
     36, 37, 38, 39, 56, 48, 49, 57, 58, 50, 42, 41, 40, 32, 33, 34, 35, 43, 51, 59},
    {0,  1,  8,  9,  16, 17, 24, 25, 32, 33, 40, 41, 48, 49, 56, 57, 58, 59, 50, 51, 42, 43,
     34, 35, 26, 27, 18, 19, 10, 11, 2,  3,  4,  5,  12, 13, 20, 21, 28, 29, 36, 37, 44, 45,
     52, 53, 60, 61, 62, 63, 54, 55, 46, 47, 38, 39, 30, 31, 22, 23, 14, 15, 6,  7},
};

namespace {

// Pattern value -> 8 bytes, byte j all ones when bit j is set (byte 0 is the leftmost pixel).
struct PatternMasks {
    // Indexed by the whole pattern byte, so a row of pixels needs one lookup and no loop over
    // bits.
    uint64_t bytes[256];
};

// Pattern 5 has bits 0 and 2 set and gives 0x0000000000FF00FF: pixels 0 and 2 are selected.
constexpr PatternMasks build_pattern_masks() {
    PatternMasks m{};
    for (int p = 0; p < 256; ++p) {
        uint64_t mask = 0;
        for (int j = 0; j < 8; ++j) {
            if ((p >> j) & 1) mask |= uint64_t(0xFF) << (8 * j);
        }
        m.bytes[p] = mask;
    }
    return m;
}

// The search in decode_skips for the first differing byte depends on this byte order too.
static_assert(std::endian::native == std::endian::little,
              "pattern masks are laid out for little-endian rows");
constexpr PatternMasks PATTERN_MASKS = build_pattern_masks();

// Each byte of the map is only ever set to 1, possibly by two decode calls of the same frame at
// once; relaxed atomic accesses keep that well defined at the cost of a plain byte store.
inline void set_mark(uint8_t* byte) { std::atomic_ref<uint8_t>(*byte).store(1, std::memory_order_relaxed); }
// Used when counting skips, to leave out those in a map cell that a decoded block has already
// marked.
inline bool is_marked(uint8_t* byte) {
    return std::atomic_ref<uint8_t>(*byte).load(std::memory_order_relaxed) == 1;
}

// Holds the state of one plane's walk and is used for a single run. It keeps a reference to the
// context and works in the context's scratch, so both must outlive it and no other decoder may use
// that scratch meanwhile.
class PlaneDecoder {
  public:
    PlaneDecoder(const PlaneDecodeContext& c, size_t start)
        : c_(c),
          r_(bit_reader_start(c.data, c.data_size, start)),
          s_(c.scratch->streams),
          block_buffer_(c.scratch->block),
          pitch_(c.pitch) {}

    size_t run(uint32_t* skip_count) {
        PlaneScratch& scratch = *c_.scratch;
        // The buffers are shared by successive planes and frames. Clearing them keeps a broken
        // stream, which may read values it never filled, from picking up leftovers of an earlier
        // plane.
        for (int k = 0; k < VALUE_STREAM_COUNT; ++k) std::memset(scratch.buffers[k], 0, scratch.sizes[k]);
        // build_runs can leave positions of this block unwritten, so it must start from a known
        // state as well.
        std::memset(scratch.block, 0, sizeof scratch.block);
        // The streams must be laid over the buffers before the header is read into them.
        setup_value_streams(s_, scratch.buffers, c_.width, (c_.flags & OPEN_OLD_LAYOUT) != 0);
        read_stream_header(r_, s_);
        // The limit is converted once into the form stream_mark returns, so the test made before
        // every block type is a plain integer comparison.
        limit_mark_ = position_mark(r_, c_.limit);
        skips_ = 0;
        uint8_t* map_row = c_.map;
        for (uint32_t y = 0; y < c_.height; y += 8) {
            // Must come before the row's first block, since the blocks below only take values and
            // do not refill the streams.
            refill_streams(r_, s_, c_.limit);
            y_ = y;
            map_row_ = map_row;
            // One byte per block, width / 8 bytes per block row, without padding.
            if (c_.same != nullptr) same_row_ = c_.same + size_t(y / 8) * (c_.width / 8);
            uint32_t x = 0;
            uint32_t mark = 0;
            while (x < c_.width) {
                const uint32_t step = decode_block(x, mark);
                x += step;
                // The mark is twice the map column. With step 1 the block at x = 24 has mark 3 and
                // uses byte 1, shared with its neighbour at x = 16; with step 2 it has mark 6 and
                // uses byte 3.
                mark += (step / 8) * c_.mark_step;
            }
            // With step 1 two block rows share a map row, so the pointer moves only after the odd
            // one: y = 0 and y = 8 use the first row, y = 16 the second. With step 2 it moves
            // after every block row.
            if (c_.map_stride != 0 && (c_.mark_step != 1 || (y & 8) != 0)) map_row += c_.map_stride;
        }
        *skip_count = skips_;
        return bit_position(r_);
    }

  private:
    // Decodes the block position at column x; returns the columns it covers (8 or 16).
    uint32_t decode_block(uint32_t x, uint32_t mark) {
        ValueStream& types = s_.block_type;
        // Past the data limit or with no type left, the position keeps its pixels, gets no mark
        // and is not counted as a skip. Nothing is consumed, so the walk still reaches the end of
        // the plane.
        if (stream_mark(r_) >= limit_mark_ || types.position >= types.end) return untouched(1, 8);
        const uint8_t type = types.buffer[types.position++];
        // A doubled block is reported by decode_doubled once its subtype is known, and a type
        // above BLOCK_RAW is reported as untouched instead.
        if (observer_ != nullptr && type != BLOCK_DOUBLED && type <= BLOCK_RAW)
            observer_->block(observer_->context, type, 0);
        // One offset serves both planes because they share a pitch.
        const size_t at = size_t(y_) * pitch_ + x;
        uint8_t* dest = c_.dest + at;
        // Done ahead of the switch, so that no writing case can leave a stale "same" byte behind.
        if (same_row_ != nullptr && type != BLOCK_SKIP) forget_same(x, type);
        switch (type) {
            case BLOCK_SKIP:
                return decode_skips(x, mark, dest, at);
            case BLOCK_DOUBLED:
                return decode_doubled(x, mark, dest);
            case BLOCK_MOTION: {
                set_mark(map_row_ + mark / 2);
                size_t source;
                // If the source is out of range the block keeps its pixels, though it is already
                // marked as changed.
                if (motion_source(x, &source)) k_.copy_block(dest, c_.ref + source, pitch_);
                return 8;
            }
            case BLOCK_RUNS:
                set_mark(map_row_ + mark / 2);
                build_runs();
                k_.put_block(dest, block_buffer_, pitch_);
                return 8;
            case BLOCK_MOTION_RESIDUE: {
                set_mark(map_row_ + mark / 2);
                size_t source;
                // An out-of-range source ends the block here, before its residue is read.
                if (!motion_source(x, &source)) return 8;
                // Seven bits give 0 to 127, which allows between 1 and 128 residue changes.
                const uint32_t change_limit = read_bits(r_, 7);
                uint8_t residue[64];
                read_residue(r_, change_limit, residue);
                k_.add_residue(dest, c_.ref + source, pitch_, residue);
                return 8;
            }
            case BLOCK_INTRA: {
                set_mark(map_row_ + mark / 2);
                int16_t coefficients[64];
                // The table number follows the coefficients in the bit stream, so it is known only
                // after read_intra has read them.
                const int32_t* table = read_intra(coefficients);
                k_.idct_put(dest, pitch_, coefficients, table);
                return 8;
            }
            case BLOCK_FILL:
                set_mark(map_row_ + mark / 2);
                k_.fill_block(dest, take_value(s_.colour), pitch_);
                return 8;
            case BLOCK_INTER: {
                set_mark(map_row_ + mark / 2);
                size_t source;
                if (!motion_source(x, &source)) return 8;
                int16_t coefficients[64];
                // The DC value comes from its own stream and has to be set here, as
                // read_coefficients fills only indices 1 to 63.
                coefficients[0] = static_cast<int16_t>(take_value(s_.inter_dc));
                read_coefficients(r_, coefficients);
                // Four bits pick the table. They lie behind the coefficients, so these two reads
                // cannot change places.
                const int32_t* table = tables_.inter[read_bits(r_, 4)];
                k_.idct_add(dest, pitch_, coefficients, table, c_.ref + source);
                return 8;
            }
            case BLOCK_TWO_COLOUR: {
                uint8_t pixels[64];
                build_two_colour(pixels);
                set_mark(map_row_ + mark / 2);
                k_.put_block(dest, pixels, pitch_);
                return 8;
            }
            case BLOCK_RAW: {
                set_mark(map_row_ + mark / 2);
                uint8_t pixels[64];
                build_raw(pixels);
                k_.put_block(dest, pixels, pitch_);
                return 8;
            }
            default:
                return untouched(1, 8);  // invalid type: unmarked
        }
    }

    // Every block type but a skip may write the block (a doubled one its 16 x 16 area), so the sets
    // no longer count as equal there; clearing where nothing gets written is merely a lost copy.
    void forget_same(uint32_t x, uint8_t type) {
        const uint32_t b = x / 8;
        same_row_[b] = 0;
        if (type != BLOCK_DOUBLED) return;
        // A doubled block that would not fit in the plane writes nothing beyond it, and the flags
        // must not be touched there either: the byte to the right would belong to the next row,
        // and the row below might not exist.
        const bool right = c_.width - x >= 16;
        if (right) same_row_[b + 1] = 0;
        if (c_.height - y_ >= 16) {
            uint8_t* below = same_row_ + c_.width / 8;
            below[b] = 0;
            if (right) below[b + 1] = 0;
        }
    }

    // Copies `blocks` blocks side by side from the reference plane.
    void copy_run(uint8_t* dest, const uint8_t* source, uint32_t blocks) {
        // A lone block goes to the kernel; only wider runs are worth the row loop below.
        if (blocks == 1) {
            k_.copy_block(dest, source, pitch_);
            return;
        }
        // 16 bytes at a time, inline: most runs are short, too short for a library copy.
        const size_t bytes = 8 * size_t(blocks);
        // The width in bytes is a multiple of 8, so after the 16-byte steps either nothing or
        // exactly 8 bytes remain. Three blocks are 24 bytes: one copy of 16 and one of 8 per row.
        for (size_t y = 0; y < 8; ++y) {
            uint8_t* to = dest + y * pitch_;
            const uint8_t* from = source + y * pitch_;
            size_t i = 0;
            for (; i + 16 <= bytes; i += 16) std::memcpy(to + i, from + i, 16);
            if (i < bytes) std::memcpy(to + i, from + i, 8);
        }
    }

    // Reports untouched positions to the observer; returns the columns the walk moves on.
    uint32_t untouched(uint32_t positions, uint32_t step) {
        // The first value counts block positions and the second columns; they differ because the
        // caller decides how far the walk moves.
        if (observer_ != nullptr) observer_->untouched(observer_->context, positions);
        return step;
    }

    // A skip and the skips that follow it in the row: read no bits, so the limit test of the
    // first holds for all of them, and are copied as one wide area.
    uint32_t decode_skips(uint32_t x, uint32_t mark, uint8_t* dest, size_t at) {
        ValueStream& types = s_.block_type;
        // The run's further skips: found eight type values at a time while eight remain to be
        // looked at, then one at a time; only values before the stream's end are read.
        const uint32_t most = (c_.width - x) / 8 - 1;
        // The types not yet taken. With width 64 and x = 16, six blocks remain including this one,
        // so `most` is 5; the smaller of the two bounds keeps the run within both the row and the
        // stream.
        const uint32_t left = types.end - types.position;
        const uint32_t limit = most < left ? most : left;
        const uint8_t* next = types.buffer + types.position;
        uint32_t more = 0;
        for (;;) {
            if (limit - more >= 8) {
                uint64_t eight;
                // Copied into a variable since the position may have any alignment. Comparing the
                // eight values with 0 at once relies on BLOCK_SKIP being 0.
                std::memcpy(&eight, next + more, 8);
                if (eight == 0) {
                    more += 8;
                    continue;
                }
                // If the first nonzero type is in byte 2, there are 16 to 23 zero bits below it,
                // and dividing by 8 gives 2 further skips.
                more += uint32_t(std::countr_zero(eight)) / 8;  // little-endian: the first byte is lowest
                break;
            }
            while (more < limit && next[more] == BLOCK_SKIP) ++more;
            break;
        }
        // The first skip's type was already taken by decode_block, so only the further ones are
        // consumed here.
        types.position += more;
        const uint32_t blocks = more + 1;
        if (observer_ != nullptr) {
            // Starts at 1 because decode_block has reported the first skip.
            for (uint32_t b = 1; b < blocks; ++b) observer_->block(observer_->context, BLOCK_SKIP, 0);
        }
        // When decoding in place, the block already holds the previous frame's pixels and needs no
        // copy.
        if (c_.dest != c_.ref) {
            // Two plane sets: the source and destination do not overlap.
            const uint8_t* source = c_.ref + at;
            // With no record of equal blocks, the whole run has to be copied.
            if (same_row_ == nullptr) {
                copy_run(dest, source, blocks);
            } else {
                // Only the blocks the sets may differ in: on still parts of a picture most
                // skips follow a skip of the frame before, which left both sets the same.
                uint8_t* same = same_row_ + x / 8;
                for (uint32_t b = 0; b < blocks;) {
                    // Eight bytes at a time over the still parts (the bytes are 0 or 1).
                    if (blocks - b >= 8) {
                        uint64_t eight;
                        std::memcpy(&eight, same + b, 8);
                        // Leaves bit 0 set in each byte whose flag is 0. For flags 1, 1, 0, 1 and
                        // so on the lowest such bit is 16, so b moves on by 2 to the first block
                        // that needs copying.
                        const uint64_t differ = ~eight & 0x0101010101010101ull;
                        if (differ == 0) {
                            b += 8;
                            continue;
                        }
                        b += uint32_t(std::countr_zero(differ)) / 8;
                    } else if (same[b] != 0) {
                        ++b;
                        continue;
                    }
                    // Neighbouring blocks that differ are gathered into one copy. Their flags
                    // become 1 because after the copy both sets hold the same pixels there.
                    const uint32_t first = b;
                    do {
                        same[b++] = 1;
                    } while (b < blocks && same[b] == 0);
                    copy_run(dest + 8 * first, source + 8 * first, b - first);
                }
            }
        }
        // Without a map there are no marks to look at, so the whole run counts.
        if (c_.map_stride == 0) {
            skips_ += blocks;
        } else {
            // A skip counts only if its map cell is unmarked at this moment. A cell can cover
            // several blocks and planes, so a skip beside a changed block may not count, and marks
            // set later do not lower the count.
            uint32_t counted = 0;
            const uint32_t step = c_.mark_step;
            for (uint32_t b = 0, m = mark; b < blocks; ++b, m += step)
                counted += uint32_t(!is_marked(map_row_ + m / 2));
            skips_ += counted;
        }
        return 8 * blocks;
    }

    uint32_t decode_doubled(uint32_t x, uint32_t mark, uint8_t* dest) {
        // In the last column there is no room for 16 columns, so just this position is passed
        // over, without taking a subtype.
        if (c_.width - x < 16) return untouched(1, 8);
        // Covers both block columns. With step 1 an even mark such as 4 gives byte 2 twice; with
        // step 2 it gives bytes 2 and 3.
        auto mark_both = [&] {
            set_mark(map_row_ + mark / 2);
            set_mark(map_row_ + (mark + c_.mark_step) / 2);
        };
        // The odd row of a doubled block was written with the even row above it.
        if (y_ & 8) {
            // The lower row repeats the doubled type but carries no subtype or pixel values, so
            // nothing may be taken from the other streams here. The marks are still needed, as
            // with step 2 this row has a map row of its own.
            mark_both();
            return 16;
        }
        ValueStream& subtypes = s_.subtype;
        // With no subtype left, nothing is written, yet the area is marked and the walk moves on
        // by the full 16 columns.
        if (subtypes.position >= subtypes.end) {
            mark_both();
            return untouched(2, 16);
        }
        const uint8_t subtype = subtypes.buffer[subtypes.position++];
        // Only types that make their 64 pixels without a reference block can be doubled; skips and
        // the motion types are refused.
        const bool valid = subtype == BLOCK_RUNS || subtype == BLOCK_INTRA || subtype == BLOCK_FILL ||
                           subtype == BLOCK_TWO_COLOUR || subtype == BLOCK_RAW;
        if (!valid) {
            mark_both();
            return untouched(2, 16);
        }
        // The lower half would fall outside the plane. The subtype has been taken by now, but none
        // of the block's pixel values.
        if (c_.height - y_ < 16) return untouched(1, 8);
        if (observer_ != nullptr) observer_->block(observer_->context, BLOCK_DOUBLED, subtype);
        switch (subtype) {
            case BLOCK_RUNS:
                build_runs();
                break;
            case BLOCK_INTRA: {
                int16_t coefficients[64];
                const int32_t* table = read_intra(coefficients);
                // Intra blocks have their own enlarging kernel that writes straight to the plane,
                // so they return without using the block buffer.
                k_.idct_put_doubled(dest, pitch_, coefficients, table);
                mark_both();
                return 16;
            }
            case BLOCK_FILL:
                std::memset(block_buffer_, take_value(s_.colour), 64);
                break;
            case BLOCK_TWO_COLOUR:
                build_two_colour(block_buffer_);
                break;
            case BLOCK_RAW:
                build_raw(block_buffer_);
                break;
        }
        // The other subtypes have left 8 x 8 pixels in the block buffer, which are enlarged to 16
        // x 16 here.
        k_.put_doubled(dest, block_buffer_, pitch_);
        mark_both();
        return 16;
    }

    // Takes the y and x offsets (the x at the y's index) and tests the source's first pixel,
    // by its linear position, against the reference plane's first and last block start.
    bool motion_source(uint32_t x, size_t* source) {
        ValueStream& ys = s_.y_offset;
        // An exhausted stream is read at the fixed STALE_POSITION, so that the index does not run
        // on past the buffer.
        if (ys.position >= ys.end) ys.position = STALE_POSITION;
        const uint32_t index = ys.position;
        const int32_t my = static_cast<int8_t>(ys.buffer[index]);
        const int32_t mx = static_cast<int8_t>(s_.x_offset.buffer[index]);
        // Only the y stream's end is tested, so the x position is set from the same index to keep
        // the pairs together.
        ys.position = s_.x_offset.position = index + 1;
        // With pitch 64, y = 16, x = 8 and offsets y -2 and x +3 this is 14 * 64 + 11 = 907. The
        // arithmetic is signed and 64 bits wide so that a source before the plane shows up as
        // negative.
        const int64_t first = (int64_t(y_) + my) * pitch_ + int64_t(x) + mx;
        // Testing the start is enough: a block starting at last_block_ or earlier has its last
        // pixel, 7 rows and 7 columns on, no later than the plane's last pixel.
        if (first < 0 || first > last_block_) {
            untouched(1, 8);
            return false;
        }
        *source = size_t(first);
        return true;
    }

    // Fills the coefficients and returns the table the inverse transform needs with them. Shared
    // by plain and doubled intra blocks, which differ only in the kernel called afterwards.
    const int32_t* read_intra(int16_t coefficients[64]) {
        coefficients[0] = static_cast<int16_t>(take_value(s_.intra_dc));
        read_coefficients(r_, coefficients);
        return tables_.intra[read_bits(r_, 4)];
    }

    // Runs of colours along a scan path into the block buffer. Positions no run reaches (broken
    // streams only) keep what the buffer held.
    void build_runs() {
        const uint8_t* path = RUN_SCAN_PATHS[read_bits(r_, 4)];
        ValueStream& runs = s_.run;
        ValueStream& colours = s_.colour;
        // A block's first take from a stream goes through take_value and its later ones through
        // take_more. Runs and colours are separate streams, so each needs its own flag.
        bool first_run = true;
        bool first_colour = true;
        auto next_colour = [&] {
            if (first_colour) {
                first_colour = false;
                return take_value(colours);
            }
            return take_more(colours);
        };
        uint32_t remaining = 64;
        uint32_t i = 0;
        // Stops at one remaining pixel because its run could only have length 1; the stream stores
        // neither a length nor a repeat bit for it.
        while (remaining > 1) {
            // Lengths are stored less one: a value of 9 means 10 pixels.
            const uint32_t n = uint32_t(first_run ? take_value(runs) : take_more(runs)) + 1;
            first_run = false;
            // A run longer than the path would index beyond its 64 entries. With 5 pixels left and
            // a stored 7, n is 8 and the block ends there; `remaining` stays above 1, so the final
            // colour is not taken either.
            if (n > remaining) break;
            remaining -= n;
            // A set bit means one colour for the whole run, a clear bit one colour per pixel, so a
            // run of 10 takes either 1 or 10 colours.
            if (read_bit(r_)) {
                const uint8_t colour = next_colour();
                for (uint32_t j = 0; j < n; ++j) block_buffer_[path[i + j]] = colour;
            } else {
                for (uint32_t j = 0; j < n; ++j) block_buffer_[path[i + j]] = next_colour();
            }
            i += n;
        }
        // Reached with 1 only when the runs covered exactly 63 pixels, which leaves the last entry
        // of the path.
        if (remaining == 1) block_buffer_[path[63]] = next_colour();
    }

    void build_two_colour(uint8_t pixels[64]) {
        // The multiplication repeats the colour in all eight bytes: 0x12 becomes
        // 0x1212121212121212. The colour for clear pattern bits is stored first, the one for set
        // bits second.
        const uint64_t c0 = take_value(s_.colour) * 0x0101010101010101ull;
        const uint64_t c1 = take_more(s_.colour) * 0x0101010101010101ull;
        for (int row = 0; row < 8; ++row) {
            const uint8_t pattern = row == 0 ? take_value(s_.pattern) : take_more(s_.pattern);
            const uint64_t mask = PATTERN_MASKS.bytes[pattern];
            // Mixes a row without branches: pattern 5 puts the second colour in columns 0 and 2
            // and the first in the other six.
            const uint64_t pixel_row = (c1 & mask) | (c0 & ~mask);
            std::memcpy(pixels + 8 * row, &pixel_row, 8);
        }
    }

    // The 64 colours as they lie in the colour buffer (its slack covers a whole block).
    void build_raw(uint8_t pixels[64]) {
        ValueStream& colours = s_.colour;
        // Taken for its effect on the position, which then stands one past the block's first
        // colour. That is why the copy starts at position - 1 and 63 more are added, 64 in total.
        take_value(colours);
        std::memcpy(pixels, colours.buffer + colours.position - 1, 64);
        colours.position += 63;
    }

    // Members are initialised in the order declared. c_ and pitch_ must stay ahead of observer_
    // and last_block_, whose initialisers read them.
    const PlaneDecodeContext& c_;
    BitReader r_;
    ValueStreams& s_;
    uint8_t* block_buffer_;
    const size_t pitch_;
    // y_, map_row_ and same_row_ are set by run at the start of a block row and stay fixed while
    // its blocks are decoded.
    uint32_t y_ = 0;
    uint8_t* map_row_ = nullptr;
    uint8_t* same_row_ = nullptr;  // the row's bytes of c_.same
    uint32_t skips_ = 0;
    uint64_t limit_mark_ = 0;
    const BlockObserver* observer_ = c_.observer;
    const VideoKernels& k_ = video_kernels();
    const QuantiserTables& tables_ = quantiser_tables();
    // The linear position of the reference plane's last block start, the furthest a motion
    // source may begin.
    const int64_t last_block_ = int64_t(c_.height - 8) * pitch_ + (c_.width - 8);
};

}  // namespace

// A new decoder per call, so nothing carries over between planes except the scratch memory, which
// run clears first. `start` is an offset into the context's data, and the result can be passed as
// `start` for the plane stored next.
size_t decode_plane(const PlaneDecodeContext& context, size_t start, uint32_t* skip_count) {
    return PlaneDecoder(context, start).run(skip_count);
}

}  // namespace kivo
