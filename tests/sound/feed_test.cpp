/*
 * Checks how sound_track_feed moves 16-bit samples from a slot's ring into an output. Each test
 * pushes samples, runs the feed and compares what the recording output was given with the expected
 * bytes. The output's operations are plain functions that reach the current test's RecordingOutput
 * through one global pointer, so SetUp must set that pointer before a feed. The feed's flag is
 * true while the movie goes on and false at its end, when the remainder is flushed.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "fakes.h"
#include "sound/sound_feed.h"

namespace kivo {
namespace {

// An output that takes fixed-size regions and keeps everything it is given.
struct RecordingOutput {
    uint32_t region = 512;
    // Goes down by one with each commit, whatever its length. At 0 the output is no longer ready,
    // which lets a test stop a feed after a chosen number of regions.
    uint32_t regions_left = 1000;
    std::vector<uint8_t> space;
    std::vector<uint8_t> received;
    std::vector<uint32_t> commits;
};
RecordingOutput* recording = nullptr;

int rec_ready(SoundTrack*) { return recording->regions_left > 0; }
int rec_get_space(SoundTrack*, uint8_t** address, uint32_t* bytes) {
    // The 0xEE filler makes bytes that are committed without being written show up in `received`.
    recording->space.assign(recording->region, 0xEE);
    *address = recording->space.data();
    *bytes = recording->region;
    return 1;
}
int rec_commit(SoundTrack*, uint32_t bytes) {
    recording->regions_left--;
    recording->commits.push_back(bytes);
    // Only the committed front of the region is kept, so `bytes` must not exceed `region`.
    recording->received.insert(recording->received.end(), recording->space.begin(),
                               recording->space.begin() + bytes);
    return 1;
}

struct FeedTest : ::testing::Test {
    RecordingOutput output;
    SoundTrack slot{};
    std::vector<uint8_t> ring;

    void SetUp() override {
        recording = &output;
        slot.operations.ready = rec_ready;
        slot.operations.get_space = rec_get_space;
        slot.operations.commit = rec_commit;
    }
    void make_ring(uint32_t bits, uint32_t bytes) {
        slot.bits = bits;
        test::attach_ring(&slot, ring, bytes);
    }
};

TEST_F(FeedTest, EightBitOutputKeepsTheHighBytePlus128AndTakesTwiceTheRegion) {
    make_ring(8, 4096);
    std::vector<int16_t> samples(600);
    // High byte 0x12 + 0x80 gives 0x92, and 0xFF + 0x80 wraps to 0x7F. The 512 output bytes use up
    // 512 samples, which is 1024 of the 1200 ring bytes, and leave 176.
    for (size_t i = 0; i < samples.size(); i++) samples[i] = static_cast<int16_t>(i & 1 ? 0xFF00 : 0x1234);
    test::push_samples(&slot, samples.data(), 600);
    output.regions_left = 1;
    EXPECT_EQ(sound_track_feed(&slot, true), 1024u);
    ASSERT_EQ(output.commits, std::vector<uint32_t>{512});
    EXPECT_EQ(output.received[0], 0x92);
    EXPECT_EQ(output.received[1], 0x7F);
    EXPECT_EQ(output.received[511], 0x7F);
    EXPECT_EQ(sound_ring_used(&slot), 1200u - 1024u);
}

TEST_F(FeedTest, CopiesAcrossTheRingsEndInOrder) {
    // An odd-sized ring cuts a sample in two at its end.
    for (auto [bits, ring_bytes] : {std::pair{16u, 1000u}, {8u, 1000u}, {16u, 1001u}, {8u, 1001u}}) {
        SCOPED_TRACE(testing::Message() << bits << " bits, ring " << ring_bytes);
        // Assigned in place, so `recording` still points at it.
        output = RecordingOutput{};
        output.region = 300;
        make_ring(bits, ring_bytes);
        // Start close to the end so the data wraps.
        set_ring_read_position(&slot, slot.ring_start + 900);
        set_ring_write_position(&slot, slot.ring_start + 900);
        std::vector<int16_t> samples(400);
        for (size_t i = 0; i < samples.size(); i++) samples[i] = static_cast<int16_t>(i * 131 - 20000);
        // From offset 900 the 800 bytes wrap after 100 bytes in the 1000-byte ring. In the
        // 1001-byte ring they wrap after 101, so the 51st sample has one byte on each side of the
        // end.
        test::push_samples(&slot, samples.data(), 400);
        EXPECT_EQ(sound_track_feed(&slot, false), 800u);
        EXPECT_EQ(sound_ring_used(&slot), 0u);
        std::vector<uint8_t> expected;
        for (int16_t s : samples) {
            auto u = static_cast<uint16_t>(s);
            if (bits == 16) {
                expected.push_back(static_cast<uint8_t>(u));
                expected.push_back(static_cast<uint8_t>(u >> 8));
            } else {
                expected.push_back(static_cast<uint8_t>((u >> 8) + 128));
            }
        }
        EXPECT_EQ(output.received, expected);
    }
}

TEST_F(FeedTest, RingAtOrBelowTheThresholdWaitsUntilTheEndOfTheMovie) {
    make_ring(16, 4096);
    slot.feed_threshold = 1000;
    std::vector<int16_t> samples(500, 7);
    test::push_samples(&slot, samples.data(), 500);  // exactly 1000 bytes
    EXPECT_EQ(sound_track_feed(&slot, true), 0u);
    EXPECT_TRUE(output.commits.empty());
    EXPECT_EQ(sound_track_feed(&slot, false), 1000u);
    EXPECT_EQ(output.commits, (std::vector<uint32_t>{512, 488}));
    // An empty ring is left alone even at the end.
    EXPECT_EQ(sound_track_feed(&slot, false), 0u);
}

TEST_F(FeedTest, AlignmentMaskAppliesOnlyBeforeTheEnd) {
    make_ring(16, 4096);
    // Rounds a byte count down to a multiple of 256: 512 stays whole, while the remaining 188
    // becomes 0 and stays in the ring until the final feed.
    slot.feed_alignment_mask = ~0xFFu;
    std::vector<int16_t> samples(350, 3);
    test::push_samples(&slot, samples.data(), 350);  // 700 bytes
    EXPECT_EQ(sound_track_feed(&slot, true), 512u + 0u);
    EXPECT_EQ(output.commits, (std::vector<uint32_t>{512, 0}));  // 188 bytes mask to nothing: wait
    EXPECT_EQ(sound_track_feed(&slot, false), 188u);
}

TEST_F(FeedTest, OutputThatIsNotReadyGetsNothing) {
    make_ring(16, 4096);
    std::vector<int16_t> samples(100, 1);
    test::push_samples(&slot, samples.data(), 100);
    output.regions_left = 0;
    EXPECT_EQ(sound_track_feed(&slot, false), 0u);
    EXPECT_EQ(sound_ring_used(&slot), 200u);
}

}  // namespace
}  // namespace kivo
