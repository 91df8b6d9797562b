#include "tools/block_census.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "format/container.h"
#include "base/error_text.h"
#include "base/open_flags.h"
#include "video/bit_reader.h"
#include "video/coefficients.h"
#include "video/decode_plane.h"
#include "video/frame_planes.h"
#include "video/value_streams.h"

namespace kivo::tools {
namespace {

constexpr const char* TYPE_NAMES[10] = {"skip",   "doubled", "motion", "runs",       "motion_residue",
                                        "intra",  "fill",    "inter",  "two_colour", "raw"};
constexpr const char* KIND_NAMES[CENSUS_PLANE_KINDS] = {"luma", "chroma", "alpha"};
constexpr int DOUBLED_SUBTYPES[] = {BLOCK_RUNS, BLOCK_INTRA, BLOCK_FILL, BLOCK_TWO_COLOUR, BLOCK_RAW};

// Walks one plane's bit stream the way decode_plane reads it, writing no pixels.
class PlaneCensus {
public:
    PlaneCensus(const uint8_t* data, size_t size, uint32_t width, uint32_t height, uint32_t pitch, bool old_layout,
                std::vector<std::vector<uint8_t>>& buffers, BlockCensus& census, CensusPlaneKind kind)
        : data_(data), size_(size), width_(width), height_(height), pitch_(pitch), census_(census), kind_(kind) {
        uint8_t* pointers[VALUE_STREAM_COUNT];
        for (int k = 0; k < VALUE_STREAM_COUNT; ++k) {
            std::fill(buffers[k].begin(), buffers[k].end(), 0);
            pointers[k] = buffers[k].data();
        }
        setup_value_streams(s_, pointers, width, old_layout);
    }

    size_t run(size_t start) {
        r_ = bit_reader_start(data_, size_, start);
        read_stream_header(r_, s_);
        for (y_ = 0; y_ < height_; y_ += 8) {
            refill_streams(r_, s_, size_ + 4);
            for (uint32_t x = 0; x < width_;) {
                x += block(x);
            }
        }
        return r_.next_word;
    }

private:
    uint32_t untouched() {
        census_.untouched[kind_] += 1;
        return 8;
    }

    uint32_t block(uint32_t x) {
        ValueStream& types = s_.block_type;
        if (r_.next_word >= size_ + 4 || types.position >= types.end) {
            return untouched();
        }
        const uint8_t type = types.buffer[types.position++];
        if (type > BLOCK_RAW) {
            return untouched();
        }
        if (type == BLOCK_DOUBLED) {
            return doubled(x);
        }
        census_.types[kind_][type] += 1;
        switch (type) {
        case BLOCK_MOTION:
            motion_source(x);
            break;
        case BLOCK_RUNS:
            runs();
            break;
        case BLOCK_MOTION_RESIDUE:
            if (motion_source(x)) {
                uint8_t residue[64];
                read_residue(r_, read_bits(r_, 7), residue);
            }
            break;
        case BLOCK_INTRA:
            take_value(s_.intra_dc);
            coefficients();
            break;
        case BLOCK_FILL:
            take_value(s_.colour);
            break;
        case BLOCK_INTER:
            if (motion_source(x)) {
                take_value(s_.inter_dc);
                coefficients();
            }
            break;
        case BLOCK_TWO_COLOUR:
            take_value(s_.colour);
            take_more(s_.colour);
            take_value(s_.pattern);
            s_.pattern.position += 7;
            break;
        case BLOCK_RAW:
            take_value(s_.colour);
            s_.colour.position += 63;
            break;
        default: break;
        }
        return 8;
    }

    uint32_t doubled(uint32_t x) {
        if (width_ - x < 16) {
            return untouched();
        }
        if (y_ & 8) {
            return 16;  // the odd row of a block counted in its even row
        }
        ValueStream& subtypes = s_.subtype;
        if (subtypes.position >= subtypes.end) {
            census_.untouched[kind_] += 2;
            return 16;
        }
        const uint8_t subtype = subtypes.buffer[subtypes.position++];
        const bool valid = subtype == BLOCK_RUNS || subtype == BLOCK_INTRA || subtype == BLOCK_FILL ||
                           subtype == BLOCK_TWO_COLOUR || subtype == BLOCK_RAW;
        if (!valid) {
            census_.untouched[kind_] += 2;
            return 16;
        }
        if (height_ - y_ < 16) {
            return untouched();
        }
        census_.types[kind_][BLOCK_DOUBLED] += 1;
        census_.doubled_subtypes[kind_][subtype] += 1;
        switch (subtype) {
        case BLOCK_RUNS:
            runs();
            break;
        case BLOCK_INTRA:
            take_value(s_.intra_dc);
            coefficients();
            break;
        case BLOCK_FILL:
            take_value(s_.colour);
            break;
        case BLOCK_TWO_COLOUR:
            take_value(s_.colour);
            take_more(s_.colour);
            take_value(s_.pattern);
            s_.pattern.position += 7;
            break;
        default:  // raw
            take_value(s_.colour);
            s_.colour.position += 63;
            break;
        }
        return 16;
    }

    bool motion_source(uint32_t x) {
        ValueStream& ys = s_.y_offset;
        if (ys.position >= ys.end) {
            ys.position = STALE_POSITION;
        }
        const uint32_t index = ys.position;
        const int32_t my = static_cast<int8_t>(ys.buffer[index]);
        const int32_t mx = static_cast<int8_t>(s_.x_offset.buffer[index]);
        ys.position = s_.x_offset.position = index + 1;
        const int64_t first = (int64_t(y_) + my) * pitch_ + int64_t(x) + mx;
        const int64_t last_block = int64_t(height_ - 8) * pitch_ + (width_ - 8);
        if (first < 0 || first > last_block) {
            census_.untouched[kind_] += 1;
            return false;
        }
        return true;
    }

    void coefficients() {
        int16_t block[64];
        read_coefficients(r_, block);
        read_bits(r_, 4);
    }

    void runs() {
        read_bits(r_, 4);
        ValueStream& runs = s_.run;
        ValueStream& colours = s_.colour;
        bool first_run = true, first_colour = true;
        auto next_colour = [&] {
            if (first_colour) {
                first_colour = false;
                take_value(colours);
            } else {
                take_more(colours);
            }
        };
        uint32_t remaining = 64;
        while (remaining > 1) {
            const uint32_t n = uint32_t(first_run ? take_value(runs) : take_more(runs)) + 1;
            first_run = false;
            if (n > remaining) {
                break;
            }
            remaining -= n;
            if (read_bit(r_)) {
                next_colour();
            } else {
                for (uint32_t j = 0; j < n; ++j) {
                    next_colour();
                }
            }
        }
        if (remaining == 1) {
            next_colour();
        }
    }

    const uint8_t* data_;
    size_t size_;
    uint32_t width_, height_, pitch_;
    BlockCensus& census_;
    CensusPlaneKind kind_;
    BitReader r_{};
    ValueStreams s_{};
    uint32_t y_ = 0;
};

}  // namespace

bool take_block_census(const uint8_t* movie, size_t size, BlockCensus& census, std::string* error) {
    MovieContainer container{};
    if (container_from_memory(&container, movie, size) == 0) {
        *error = error_text;
        return false;
    }
    const MovieHeader& h = container.header;
    FramePlanes planes{};
    frame_planes_init(&planes, h.width, h.height, h.frame_count, h.file_flags);
    const bool old_layout = (header_version_flags(h) & OPEN_OLD_LAYOUT) != 0;
    const bool alpha = (h.file_flags & HEADER_FLAG_ALPHA) != 0;
    const bool gray = (h.file_flags & FILE_FLAG_GRAYSCALE) != 0;
    const VideoScratchSizes sizes = video_scratch_sizes(h.width);
    std::vector<std::vector<uint8_t>> buffers;
    for (uint32_t s : sizes.size) {
        buffers.emplace_back(s + 64);
    }
    const PlaneSet& set = planes.sets[0];
    std::vector<SoundPacket> packets(h.track_count);
    for (uint32_t n = 1; n <= h.frame_count; ++n) {
        FrameLocation location{};
        frame_locate(container.frame_index, h.frame_count, n, &location);
        if (uint64_t{location.offset} + location.size > size) {
            break;  // a movie cut short: count what is there
        }
        FrameWalk walk{};
        census.frames += 1;
        if (frame_walk(movie + location.offset, location.size, h.track_count, packets.data(), &walk) == 0) {
            continue;
        }
        const uint8_t* data = walk.video;
        const size_t data_size = walk.video_size;
        auto word_at = [&](size_t at) { return at + 4 <= data_size ? load_le32(data + at) : 0u; };
        size_t luma_item = 0;
        if (alpha) {
            PlaneCensus(data, data_size, planes.luma_width, planes.luma_height, set.alpha.pitch, old_layout, buffers,
                        census, CENSUS_ALPHA)
                .run(4);
            luma_item = word_at(0);
        }
        if (luma_item >= data_size + 4) {
            continue;
        }
        size_t luma_start = luma_item, chroma_start = 0;
        if (!old_layout) {
            luma_start = luma_item + 4;
            chroma_start = luma_item + word_at(luma_item);
        }
        const size_t after_luma = PlaneCensus(data, data_size, planes.luma_width, planes.luma_height, set.luma.pitch,
                                              old_layout, buffers, census, CENSUS_LUMA)
                                      .run(luma_start);
        if (old_layout) {
            chroma_start = after_luma;
        }
        if (gray || chroma_start >= data_size + 4) {
            continue;
        }
        const size_t second = PlaneCensus(data, data_size, planes.chroma_width, planes.chroma_height,
                                          set.first_chroma.pitch, old_layout, buffers, census, CENSUS_CHROMA)
                                  .run(chroma_start);
        if (second < data_size + 4) {
            PlaneCensus(data, data_size, planes.chroma_width, planes.chroma_height, set.second_chroma.pitch, old_layout,
                        buffers, census, CENSUS_CHROMA)
                .run(second);
        }
    }
    container_release(&container);
    return true;
}

void print_block_census(const BlockCensus& census) {
    std::printf("blocks (%u frames):\n", census.frames);
    for (int k = 0; k < CENSUS_PLANE_KINDS; ++k) {
        std::printf("  %s:", KIND_NAMES[k]);
        for (int t = 0; t < 10; ++t) {
            std::printf(" %s %llu%s", TYPE_NAMES[t], static_cast<unsigned long long>(census.types[k][t]),
                        t == 9 ? "" : ",");
        }
        std::printf("\n  %s doubled:", KIND_NAMES[k]);
        for (int s : DOUBLED_SUBTYPES) {
            std::printf(" %s %llu%s", TYPE_NAMES[s], static_cast<unsigned long long>(census.doubled_subtypes[k][s]),
                        s == BLOCK_RAW ? "" : ",");
        }
        std::printf("; untouched %llu\n", static_cast<unsigned long long>(census.untouched[k]));
    }
}

nlohmann::ordered_json block_census_json(const BlockCensus& census) {
    nlohmann::ordered_json out;
    out["frames"] = census.frames;
    for (int k = 0; k < CENSUS_PLANE_KINDS; ++k) {
        nlohmann::ordered_json kind;
        for (int t = 0; t < 10; ++t) {
            kind[TYPE_NAMES[t]] = census.types[k][t];
        }
        nlohmann::ordered_json doubled;
        for (int s : DOUBLED_SUBTYPES) {
            doubled[TYPE_NAMES[s]] = census.doubled_subtypes[k][s];
        }
        kind["doubled_subtypes"] = doubled;
        kind["untouched"] = census.untouched[k];
        out[KIND_NAMES[k]] = kind;
    }
    return out;
}

}  // namespace kivo::tools
