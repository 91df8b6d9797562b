/*
 * Checks how a movie image in memory is accepted, refused and taken apart, from the header through
 * the frame index down to the sound packets and video data of one frame. Most movies come from
 * MovieBuilder and are then changed word by word, so a refusal can be tied to a known edit.
 * Functions return 1 or 0, and the reason for a refusal is read from the shared error_text, which
 * some tests clear first so that an old message cannot pass for a new one. A container that loaded
 * must be released after use. The last tests feed damaged data from fixed seeds and check that
 * results stay inside the buffer.
 */
#include "format/container.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/error_text.h"
#include "base/open_flags.h"
#include "support/movie_builder.h"

namespace kivo {
namespace {

using test_support::BuilderFrame;
using test_support::MovieBuilder;
using test_support::set_word;

// A header that passes every rule, with room in data_size for the limits to be probed.
std::vector<uint8_t> valid_header() {
    MovieBuilder b;
    b.add_frame(100, true);
    std::vector<uint8_t> movie = b.build();
    // Cutting the image after the header removes the tables and the frame, so header_validate has
    // to judge by the header fields alone.
    movie.resize(HEADER_SIZE);
    set_word(movie, test_support::FIELD_DATA_SIZE, 0xF0000000u);
    return movie;
}

// One row changes a single 32-bit word of an otherwise valid header, so the verdict can be traced
// to that field.
struct HeaderCase {
    const char* name;
    uint32_t field;
    uint32_t value;
    const char* message;  // null = accepted
};

TEST(HeaderValidate, EachRuleWithItsMessage) {
    const HeaderCase cases[] = {
        {"bad signature", test_support::FIELD_SIGNATURE, 0x6A4F564B /* KVOj */, MESSAGE_NOT_KIVO},
        {"lower-case signature", test_support::FIELD_SIGNATURE, 0x696F766B /* kvoi */, MESSAGE_NOT_KIVO},
        {"version f", test_support::FIELD_SIGNATURE, SIGNATURE_KVOF, nullptr},
        {"version g", test_support::FIELD_SIGNATURE, SIGNATURE_KVOG, nullptr},
        {"version h", test_support::FIELD_SIGNATURE, SIGNATURE_KVOH, nullptr},
        {"no frames", test_support::FIELD_FRAME_COUNT, 0, MESSAGE_NO_FRAMES},
        {"capacity below count", test_support::FIELD_INDEX_CAPACITY, 0, MESSAGE_CORRUPT_HEADER},
        {"capacity at limit", test_support::FIELD_INDEX_CAPACITY, 1000000, nullptr},
        {"capacity past limit", test_support::FIELD_INDEX_CAPACITY, 1000001, MESSAGE_CORRUPT_HEADER},
        {"largest frame past data", test_support::FIELD_LARGEST_FRAME_SIZE, 0xF0000001u,
         MESSAGE_CORRUPT_HEADER},
        {"largest frame equals data", test_support::FIELD_LARGEST_FRAME_SIZE, 0xF0000000u, nullptr},
        {"256 tracks", test_support::FIELD_TRACK_COUNT, 256, nullptr},
        {"257 tracks", test_support::FIELD_TRACK_COUNT, 257, MESSAGE_CORRUPT_HEADER},
        {"tables past data", test_support::FIELD_DATA_SIZE, 7, MESSAGE_CORRUPT_HEADER},
        {"width 32767", test_support::FIELD_WIDTH, 32767, nullptr},
        {"width 32768", test_support::FIELD_WIDTH, 32768, MESSAGE_CORRUPT_HEADER},
        {"height 32768", test_support::FIELD_HEIGHT, 32768, MESSAGE_CORRUPT_HEADER},
        {"rate numerator 0", test_support::FIELD_RATE_NUMERATOR, 0, MESSAGE_CORRUPT_HEADER},
        {"rate denominator 0", test_support::FIELD_RATE_DENOMINATOR, 0, MESSAGE_CORRUPT_HEADER},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> h = valid_header();
        set_word(h, c.field, c.value);
        // error_text outlives the call. Clearing it shows that an accepted header writes no
        // message and that a refused one writes its own.
        set_error_text("");
        MovieHeader header{};
        int ok = header_validate(h.data(), h.size(), &header);
        if (c.message == nullptr) {
            EXPECT_EQ(ok, 1);
            EXPECT_STREQ(error_text, "");
        } else {
            EXPECT_EQ(ok, 0);
            EXPECT_STREQ(error_text, c.message);
        }
    }
}

TEST(HeaderValidate, ProductRuleUsesTrackCountPlusOne) {
    // (256 + 1) * 1000 * 4 = 1028000 bytes of tables must fit in data_size.
    std::vector<uint8_t> h = valid_header();
    set_word(h, test_support::FIELD_TRACK_COUNT, 256);
    set_word(h, test_support::FIELD_INDEX_CAPACITY, 1000);
    // A largest frame of 0 fits any data_size, which leaves the size of the tables as the only
    // limit being tested.
    set_word(h, test_support::FIELD_LARGEST_FRAME_SIZE, 0);
    set_word(h, test_support::FIELD_DATA_SIZE, 1028000);
    EXPECT_EQ(header_validate(h.data(), h.size(), nullptr), 1);
    // One byte less must fail. A rule that forgot the plus one would ask for only 256 * 1000 * 4 =
    // 1024000 bytes and still accept this. The null header argument is allowed when only the
    // verdict is wanted.
    set_word(h, test_support::FIELD_DATA_SIZE, 1027999);
    EXPECT_EQ(header_validate(h.data(), h.size(), nullptr), 0);
    EXPECT_STREQ(error_text, MESSAGE_CORRUPT_HEADER);
}

// The edits pile up in the same header, so several rules are broken at once and the message shows
// which was checked first: the signature, then the frame count, then the remaining fields.
TEST(HeaderValidate, RuleOrderDecidesTheMessage) {
    // No frames wins over a damaged rest of the header.
    std::vector<uint8_t> h = valid_header();
    set_word(h, test_support::FIELD_FRAME_COUNT, 0);
    set_word(h, test_support::FIELD_WIDTH, 99999);
    set_word(h, test_support::FIELD_RATE_NUMERATOR, 0);
    EXPECT_EQ(header_validate(h.data(), h.size(), nullptr), 0);
    EXPECT_STREQ(error_text, MESSAGE_NO_FRAMES);
    // A bad signature wins over no frames.
    set_word(h, test_support::FIELD_SIGNATURE, 0);
    EXPECT_EQ(header_validate(h.data(), h.size(), nullptr), 0);
    EXPECT_STREQ(error_text, MESSAGE_NOT_KIVO);
    // A short read is not a Kivo file, whatever the bytes.
    h = valid_header();
    // 43 bytes is one short of the 44-byte header. The content is valid again here, so the length
    // alone causes the refusal.
    EXPECT_EQ(header_validate(h.data(), 43, nullptr), 0);
    EXPECT_STREQ(error_text, MESSAGE_NOT_KIVO);
}

TEST(HeaderValidate, FieldsAndVersionFlags) {
    MovieBuilder b;
    b.version = 'g';
    b.width = 720;
    b.height = 576;
    b.rate_numerator = 30000;
    b.rate_denominator = 1001;
    b.file_flags = 0x30120000;
    b.tracks.push_back({4096, 0x10005622, 3});
    b.add_frame(10, true);
    std::vector<uint8_t> movie = b.build();
    MovieHeader h{};
    ASSERT_EQ(header_validate(movie.data(), movie.size(), &h), 1);
    EXPECT_EQ(h.version, 'g');
    EXPECT_EQ(h.width, 720u);
    EXPECT_EQ(h.height, 576u);
    EXPECT_EQ(h.rate_numerator, 30000u);
    EXPECT_EQ(h.rate_denominator, 1001u);
    EXPECT_EQ(h.file_flags, 0x30120000u);
    EXPECT_EQ(h.track_count, 1u);
    EXPECT_EQ(h.frame_count, 1u);
    // data_size leaves out the first 8 bytes of the file.
    EXPECT_EQ(h.data_size + 8, movie.size());
    EXPECT_EQ(header_version_flags(h), OPEN_OLD_LAYOUT | OPEN_SWAP_CHROMA);
    // The flags depend on the version in the parsed header, so changing that field is enough and
    // no new movie is needed. Versions f and g get both flags, h only the old layout, and i
    // neither.
    h.version = 'f';
    EXPECT_EQ(header_version_flags(h), OPEN_OLD_LAYOUT | OPEN_SWAP_CHROMA);
    h.version = 'h';
    EXPECT_EQ(header_version_flags(h), OPEN_OLD_LAYOUT);
    h.version = 'i';
    EXPECT_EQ(header_version_flags(h), 0u);
}

// Half the denominator, itself rounded down, is added before the division: (30000 + 500) / 1001
// gives 30 and (24 + 1) / 2 gives 12. A result of 0 is raised to 1, because the rate serves as a
// number of frames in the read-ahead window.
TEST(RoundedFrameRate, RoundsAndNeverGivesZero) {
    EXPECT_EQ(rounded_frame_rate(25, 1), 25u);
    EXPECT_EQ(rounded_frame_rate(30000, 1001), 30u);
    EXPECT_EQ(rounded_frame_rate(2997, 100), 30u);
    EXPECT_EQ(rounded_frame_rate(24, 2), 12u);
    EXPECT_EQ(rounded_frame_rate(1, 2), 1u);            // (1 + 1) / 2
    EXPECT_EQ(rounded_frame_rate(1, 3), 1u);            // 0 becomes 1
    EXPECT_EQ(rounded_frame_rate(0xFFFFFFFFu, 2), 1u);  // 1 + 0xFFFFFFFF wraps to 0
}

TEST(IndexValidate, EntriesMustRiseStrictly) {
    ReadAheadNeed need{};
    // Three frames need four entries, since each frame ends where the next begins and the last
    // entry marks the end of the data. The lowest bit marks a key frame, so 837 means offset 836
    // with the mark set.
    const uint32_t rising[] = {837, 1000, 2001, 3000};
    EXPECT_EQ(index_validate(rising, 3, 25, &need), 1);

    const uint32_t equal[] = {836, 1000, 1000, 3000};  // an empty frame
    EXPECT_EQ(index_validate(equal, 3, 25, &need), 0);
    EXPECT_STREQ(error_text, MESSAGE_BAD_FRAME_SIZES);

    // Without the key bit, 1001 and 1000 are the same offset, so the second frame would be empty.
    // The raw entries fall as well, and the index is refused.
    const uint32_t key_then_cleared[] = {836, 1001, 1000, 3000};
    // The case above left this same message behind; clearing it makes sure that the next call
    // writes it again.
    set_error_text("");
    EXPECT_EQ(index_validate(key_then_cleared, 3, 25, &need), 0);
    EXPECT_STREQ(error_text, MESSAGE_BAD_FRAME_SIZES);

    // Only entries 0 .. frame_count take part; spare slots may hold anything.
    const uint32_t spare[] = {836, 1000, 0, 0};
    EXPECT_EQ(index_validate(spare, 1, 25, &need), 1);
}

// The 197-frame example: 720 x 576 at 25/1, entry 0 = 837, entry 197 = 1970972, need 296176 from
// frame 12. Frames 12 to 36 are the heaviest second (one of them the largest frame, 29620 bytes).
TEST(ReadAheadNeed, ExampleMovieOf197Frames) {
    MovieBuilder b;
    b.width = 720;
    b.height = 576;
    b.rate_numerator = 25;
    b.rate_denominator = 1;
    int heavy = 0, light = 0;
    // The sizes are chosen to hit exact totals. The heavy second is 29620 + 6 * 11108 + 18 * 11106
    // = 296176 bytes, and the other 172 frames add 28 * 9734 + 144 * 9732 = 1673960. With 44 bytes
    // of header and 198 index entries of 4 bytes, the file comes to 1970972. All sizes are even,
    // which keeps the lowest bit of an entry free for the key mark.
    for (uint32_t i = 0; i < 197; i++) {
        uint32_t size;
        if (i == 12) {
            size = 29620;
        } else if (i > 12 && i <= 36) {
            size = heavy++ < 6 ? 11108 : 11106;
        } else {
            size = light++ < 28 ? 9734 : 9732;
        }
        b.add_frame(size, i == 0);
    }
    std::vector<uint8_t> movie = b.build();
    ASSERT_EQ(movie.size(), 1970972u);

    MovieContainer c{};
    ASSERT_EQ(container_from_memory(&c, movie.data(), movie.size()), 1) << error_text;
    EXPECT_EQ(c.header.data_size, 1970964u);
    EXPECT_EQ(c.header.largest_frame_size, 29620u);
    EXPECT_EQ(c.header.index_capacity, 197u);
    // The first frame starts at 44 + 198 * 4 = 836, and the key bit makes the entry 837.
    EXPECT_EQ(c.frame_index[0], 837u);
    EXPECT_EQ(c.frame_index[197], 1970972u);
    EXPECT_EQ(c.rounded_rate, 25u);
    // The window is 25 frames long, the rounded rate. It runs from entry 12 to entry 37, so the
    // largest frame and the 24 heavy ones after it are all counted.
    EXPECT_EQ(c.read_ahead.need, 296176u);
    EXPECT_EQ(c.read_ahead.peak_frame, 12u);
    container_release(&c);
    // After release the block pointer is null, so a container already released can be told from a
    // loaded one.
    EXPECT_EQ(c.block, nullptr);
}

TEST(ReadAheadNeed, FewFramesGetTheAverage) {
    // The one-frame picture at 10/1: (14848 - 53) * 10 / 1.
    const uint32_t picture[] = {53, 14848};
    // The starting values of 99 are wrong on purpose, so the zero peak_frame expected below must
    // have been written by the call.
    ReadAheadNeed need{99, 99};
    ASSERT_EQ(index_validate(picture, 1, rounded_frame_rate(10, 1), &need), 1);
    EXPECT_EQ(need.need, 147950u);
    EXPECT_EQ(need.peak_frame, 0u);

    // frame_count equal to R also averages: 3 frames, R = 3, 300 bytes in all.
    const uint32_t three[] = {100, 200, 300, 400};
    ASSERT_EQ(index_validate(three, 3, 3, &need), 1);
    EXPECT_EQ(need.need, 300u);

    // One more frame than R uses the window, first maximum wins.
    const uint32_t four[] = {100, 200, 300, 400, 500};
    // Four frames with a window of three give two windows, entries 0 to 3 and 1 to 4, both of 300
    // bytes. The tie must go to the earlier one, so peak_frame is 0.
    ASSERT_EQ(index_validate(four, 4, 3, &need), 1);
    EXPECT_EQ(need.need, 300u);
    EXPECT_EQ(need.peak_frame, 0u);

    // An average past 32 bits stays at the largest value rather than wrapping.
    const uint32_t huge_rate[] = {0, 0x80000000u};
    // One frame of 0x80000000 bytes at 16 frames a second is 0x800000000, which needs 36 bits.
    // Wrapped to 32 bits the need would be 0.
    ASSERT_EQ(index_validate(huge_rate, 1, 0x10, &need), 1);
    EXPECT_EQ(need.need, 0xFFFFFFFFu);
}

TEST(ReadAheadNeed, WindowUsesRawEntriesWithKeyBits) {
    // Window of 1 frame: raw differences 1001-836 = 165, 1100-1001 = 99 (key bit counts).
    const uint32_t entries[] = {836, 1001, 1100};
    ReadAheadNeed need{};
    // With the key bit removed the first difference would be 164, so the expected 165 shows that
    // the bit is left in. The need can therefore differ by one from the true byte count when a
    // window starts or ends at a key frame.
    ASSERT_EQ(index_validate(entries, 2, 1, &need), 1);
    EXPECT_EQ(need.need, 165u);
    EXPECT_EQ(need.peak_frame, 0u);
}

TEST(Container, TablesIndexAndFrames) {
    MovieBuilder b;
    b.tracks.push_back({8820, 0x60005622 | AUDIO_FORMAT_DCT, 7});
    b.tracks.push_back({4410, 0x40002B11 | AUDIO_FORMAT_DCT | AUDIO_FORMAT_REAL_DFT, 9});
    // Spare slots make the index longer than the movie needs: two frames and five spares give a
    // capacity of 7, and the table holds one entry more than that. The frames start after all
    // eight.
    b.spare_index_slots = 5;  // still being written
    BuilderFrame& f0 = b.add_frame(20, true);
    f0.packets = {{1, 2, 3, 4, 5, 6}, {}};
    BuilderFrame& f1 = b.add_frame(30);
    f1.packets = {{}, {9, 9, 9, 9}};
    std::vector<uint8_t> movie = b.build();

    MovieContainer c{};
    ASSERT_EQ(container_from_memory(&c, movie.data(), movie.size()), 1) << error_text;
    EXPECT_EQ(c.header.frame_count, 2u);
    EXPECT_EQ(c.header.index_capacity, 7u);
    TrackInfo t0 = container_track(c, 0);
    TrackInfo t1 = container_track(c, 1);
    EXPECT_EQ(t0.audio_buffer_size, 8820u);
    EXPECT_EQ(t0.track_id, 7u);
    // The rate sits in the low bits of the format word: 0x5622 is 22050 and 0x2B11 is 11025.
    EXPECT_EQ(audio_format_rate(t0.audio_format), 22050u);
    EXPECT_EQ(audio_format_channels(t0.audio_format), 2u);
    EXPECT_EQ(audio_format_bits(t0.audio_format), 16u);
    EXPECT_EQ(audio_format_kind(t0.audio_format), AUDIO_KIND_DCT);
    EXPECT_EQ(t1.track_id, 9u);
    EXPECT_EQ(audio_format_rate(t1.audio_format), 11025u);
    EXPECT_EQ(audio_format_channels(t1.audio_format), 1u);
    EXPECT_EQ(audio_format_kind(t1.audio_format), AUDIO_KIND_REAL_DFT);  // bit 31 wins
    EXPECT_EQ(audio_format_kind(0x40005622), AUDIO_KIND_NONE);
    EXPECT_EQ(audio_format_bits(0x00005622), 8u);

    FrameLocation loc{};
    // frame_locate counts frames from 1, while the index entries count from 0, so frame 1 lies
    // between entries 0 and 1.
    ASSERT_EQ(frame_locate(c.frame_index, c.header.frame_count, 1, &loc), 1);
    EXPECT_EQ(loc.is_key, 1u);
    // The offset comes without the key bit: 44 bytes of header, 24 for two tracks of 12 bytes, and
    // 32 for eight index entries, 100 in all.
    EXPECT_EQ(loc.offset, 44u + 24 + 4 * 8);
    // A frame holds a 4-byte length for each track, followed by that track's packet, and then the
    // video: 4 + 6 for the first track, 4 for the empty second one and 20 of video.
    EXPECT_EQ(loc.size, 4u + 6 + 4 + 20);
    ASSERT_EQ(frame_locate(c.frame_index, c.header.frame_count, 2, &loc), 1);
    EXPECT_EQ(loc.is_key, 0u);
    EXPECT_EQ(loc.size, 4u + 4 + 4 + 30);
    EXPECT_EQ(loc.offset + loc.size, movie.size());
    // Frame numbers 0 and 3 lie outside 1 to 2 and are refused. The walk below still uses loc for
    // frame 2, so a refused call has to leave it as it was.
    EXPECT_EQ(frame_locate(c.frame_index, c.header.frame_count, 0, &loc), 0);
    EXPECT_EQ(frame_locate(c.frame_index, c.header.frame_count, 3, &loc), 0);

    SoundPacket packets[2];
    FrameWalk walk{};
    ASSERT_EQ(frame_walk(movie.data() + loc.offset, loc.size, 2, packets, &walk), 1);
    EXPECT_EQ(walk.tracks_walked, 2u);
    EXPECT_EQ(packets[0].length, 0u);
    EXPECT_EQ(packets[0].data, nullptr);
    ASSERT_EQ(packets[1].length, 4u);
    // The decoded size is read from the packet's first four bytes, which are all 9 here. An empty
    // packet has no such bytes, and its data pointer is null.
    EXPECT_EQ(sound_packet_decoded_size(packets[1]), 0x09090909u);
    EXPECT_EQ(walk.video_size, 30u);
    EXPECT_EQ(std::memcmp(walk.video, b.frames[1].video.data(), 30), 0);
    container_release(&c);
}

TEST(Container, CutTablesAndBadIndexFailWithTheirMessages) {
    MovieBuilder b;
    b.tracks.push_back({100, AUDIO_FORMAT_DCT | 8000, 0});
    b.add_frame(10, true);
    b.add_frame(10);
    std::vector<uint8_t> movie = b.build();
    MovieContainer c{};

    // Two frames need index entries 0 to 2. The cut falls just before entry 2, so the header is
    // whole but the table lacks its last word. That is reported as a read error, and no block may
    // remain.
    std::vector<uint8_t> cut(movie.begin(), movie.begin() + test_support::index_entry_offset(movie, 2));
    EXPECT_EQ(container_from_memory(&c, cut.data(), cut.size()), 0);
    EXPECT_STREQ(error_text, MESSAGE_HEADER_READ);
    EXPECT_EQ(c.block, nullptr);

    std::vector<uint8_t> equal = movie;
    // Giving entry 1 the value of entry 2 leaves the second frame with no bytes, which breaks the
    // strict rise.
    set_word(equal, test_support::index_entry_offset(equal, 1),
             test_support::get_word(equal, test_support::index_entry_offset(equal, 2)));
    EXPECT_EQ(container_from_memory(&c, equal.data(), equal.size()), 0);
    EXPECT_STREQ(error_text, MESSAGE_BAD_FRAME_SIZES);

    EXPECT_EQ(container_from_memory(&c, movie.data(), 20), 0);
    EXPECT_STREQ(error_text, MESSAGE_NOT_KIVO);
}

// A frame laid out by hand: packet lengths as given, then the rest as video data.
std::vector<uint8_t> frame_bytes(std::initializer_list<uint32_t> words, size_t tail) {
    std::vector<uint8_t> f;
    for (uint32_t w : words) {
        // Words are written lowest byte first, matching the length words in a frame. The 0xEE tail
        // stands for packet or video bytes, depending on the lengths before it.
        for (int i = 0; i < 4; i++) f.push_back(static_cast<uint8_t>(w >> (8 * i)));
    }
    f.resize(f.size() + tail, 0xEE);
    return f;
}

// walked counts the tracks whose packet fitted; the first bad length stops the walk, and then
// there is no video. In the wrapping case the cursor is 4 after the length word, and 4 +
// 0xFFFFFFFC is 0 in 32 bits, so a check on the plain sum would let it through. A frame used up
// exactly by its packets also returns 0, even though every track was walked.
TEST(FrameWalk, LyingLengthsEndTheWalk) {
    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
        uint32_t tracks;
        uint32_t walked;
        int has_video;
        uint32_t video_size;
    };
    const Case cases[] = {
        {"no tracks: all video", frame_bytes({}, 12), 0, 0, 1, 12},
        {"two empty packets", frame_bytes({0, 0}, 5), 2, 2, 1, 5},
        {"packet past the end", frame_bytes({0, 100}, 8), 3, 1, 0, 0},
        {"length wraps the cursor", frame_bytes({0xFFFFFFFCu}, 8), 1, 0, 0, 0},
        {"length word cut short", frame_bytes({0}, 3), 2, 1, 0, 0},
        {"walk ends at the frame's end", frame_bytes({4, 0x11111111}, 0), 2, 1, 0, 0},
        {"packet fills the frame exactly", frame_bytes({4}, 4), 1, 1, 0, 0},
        {"empty frame", frame_bytes({}, 0), 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An exact-size heap copy lets the address checker see any read past the frame.
        std::vector<uint8_t> exact(c.frame);
        // The slots start with a valid pointer and a length of 77, so a slot that the walk fails
        // to clear shows up in the loop below.
        std::vector<SoundPacket> packets(c.tracks, SoundPacket{exact.data(), 77});
        FrameWalk walk{};
        EXPECT_EQ(
            frame_walk(exact.data(), static_cast<uint32_t>(exact.size()), c.tracks, packets.data(), &walk),
            c.has_video);
        EXPECT_EQ(walk.tracks_walked, c.walked);
        EXPECT_EQ(walk.video_size, c.video_size);
        EXPECT_EQ(walk.video != nullptr, c.has_video == 1);
        // Tracks that were not reached must look like empty packets, so a caller can go through
        // all slots without asking how far the walk came.
        for (uint32_t t = c.walked; t < c.tracks; t++) {
            EXPECT_EQ(packets[t].length, 0u);
            EXPECT_EQ(packets[t].data, nullptr);
        }
    }
}

TEST(FrameWalk, RandomFramesStayInside) {
    // The fixed seed gives the same frames on every run, so a failure can be repeated.
    std::mt19937 rng(1234);
    for (int round = 0; round < 3000; round++) {
        size_t size = rng() % 64;
        std::vector<uint8_t> frame(size);
        // About two thirds of the bytes stay below 12. This makes zero bytes common, and a length
        // can fit in a frame of under 64 bytes only if its upper three bytes are zero.
        for (auto& b : frame) b = static_cast<uint8_t>(rng() % 3 == 0 ? rng() : rng() % 12);
        uint32_t tracks = static_cast<uint32_t>(rng() % 6);
        SoundPacket packets[6];
        FrameWalk walk{};
        int has_video = frame_walk(frame.data(), static_cast<uint32_t>(size), tracks, packets, &walk);
        const uint8_t* end = frame.data() + size;
        for (uint32_t t = 0; t < tracks; t++) {
            if (packets[t].length != 0) {
                ASSERT_GE(packets[t].data, frame.data());
                ASSERT_LE(packets[t].data + packets[t].length, end);
            }
        }
        if (has_video) {
            ASSERT_GE(walk.video, frame.data());
            // Video always runs to the very end of the frame, so its start and size must add up to
            // exactly that point; a shorter result would be wrong too.
            ASSERT_EQ(walk.video + walk.video_size, end);
            ASSERT_GT(walk.video_size, 0u);
        }
    }
}

TEST(Container, DamagedMoviesNeverReadOutside) {
    MovieBuilder b;
    b.tracks.push_back({100, AUDIO_FORMAT_DCT | 8000, 0});
    b.tracks.push_back({100, AUDIO_FORMAT_DCT | 8000, 1});
    for (int i = 0; i < 6; i++) b.add_frame(16 + i * 2, i == 0).packets = {{1, 2, 3, 4}, {}};
    const std::vector<uint8_t> movie = b.build();
    std::mt19937 rng(99);
    for (int round = 0; round < 2000; round++) {
        std::vector<uint8_t> damaged = movie;
        int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; e++) damaged[rng() % damaged.size()] = static_cast<uint8_t>(rng());
        // About one round in four also cuts the image, possibly down to nothing, so edits are
        // tested both with and without missing data.
        damaged.resize(rng() % 4 == 0 ? rng() % damaged.size() : damaged.size());
        MovieContainer c{};
        if (container_from_memory(&c, damaged.data(), damaged.size()) == 0) {
            ASSERT_NE(error_text[0], '\0');
            // Nothing is released on this path, since a failed load is expected to leave no block
            // behind.
            continue;
        }
        for (uint32_t n = 1; n <= c.header.frame_count; n++) {
            FrameLocation loc{};
            ASSERT_EQ(frame_locate(c.frame_index, c.header.frame_count, n, &loc), 1);
            // An accepted index has entries that rise, but they may still point past the end of
            // the image, so the range is checked before the walk. The sum is made in 64 bits
            // because two 32-bit values could wrap.
            if (uint64_t{loc.offset} + loc.size > damaged.size()) continue;  // the reader's to refuse
            SoundPacket packets[2];
            FrameWalk walk{};
            // An edited header can claim more tracks than the two slots in packets, so the count
            // is capped to keep the walk from writing past the array.
            frame_walk(damaged.data() + loc.offset, loc.size,
                       c.header.track_count > 2 ? 2 : c.header.track_count, packets, &walk);
        }
        container_release(&c);
    }
}

}  // namespace
}  // namespace kivo
