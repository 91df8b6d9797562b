// Damaged movies and hostile bytes through the element, pulled and pushed: an error message from
// the element with the library's reason, and nothing of the element or its buffers left behind.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "gst_fixture.h"

namespace kivo::gst_test {
namespace {

using test_support::read_whole_file;
using test_support::TemporaryDirectory;

void put_word(std::string& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

struct DamageCase {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* message;  // part of the error's text; nullptr: the movie may also play to its end
    const char* options = "";
};

// The movie of these tests has no sound track, so its frame index starts at byte 44.
const DamageCase kDamage[] = {
    {"unknown_version", [](std::string& b) { b[3] = 'z'; }, "Not a Kivo file."},
    {"no_frames", [](std::string& b) { put_word(b, 8, 0); }, "doesn't contain any compressed frames"},
    {"too_wide", [](std::string& b) { put_word(b, 20, 32768); }, "corrupt header"},
    {"zero_rate", [](std::string& b) { put_word(b, 32, 0); }, "corrupt header"},
    {"empty_frame_in_the_index",
     [](std::string& b) {
         uint32_t first;
         std::memcpy(&first, b.data() + 44, 4);
         put_word(b, 48, first & ~1u);
     },
     "bad frame size data"},
    {"header_only", [](std::string& b) { b.resize(44); }, "Error reading Kivo header."},
    {"signature_only", [](std::string& b) { b.resize(4); }, "Not a Kivo file."},
    {"empty", [](std::string& b) { b.clear(); }, "no movie image was given"},
    {"cut_in_the_frames", [](std::string& b) { b.resize(b.size() * 2 / 3); }, "lies outside the movie"},
    {"scribbled_frames",
     [](std::string& b) {
         for (size_t i = b.size() / 3; i < b.size(); i += 7) b[i] = static_cast<char>(i * 2654435761u >> 13);
     },
     nullptr},
    {"larger_than_max_size", [](std::string&) {}, "larger than 1000 bytes", " max-size=1000"},
};

class GstDamaged : public testing::TestWithParam<DamageCase> {};

TEST_P(GstDamaged, ErrorMessageFromTheElementAndNothingLeft) {
    const DamageCase& c = GetParam();
    TemporaryDirectory dir;
    const std::string good = dir.file("good.kvo");
    ASSERT_EQ(make_case_movie(MovieCase{"damaged", 'i', 32, 16, false, false, 0, 1, 0, 0, 12}, good), "");
    std::string bytes = read_whole_file(good);
    ASSERT_GT(bytes.size(), 1000u);
    c.damage(bytes);
    const std::string movie = dir.file("bad.kvo");
    ASSERT_TRUE(test_support::write_text_file(movie, bytes));

    for (const char* between : {" ! ", " ! queue ! "}) {  // pulled, then pushed
        SCOPED_TRACE(between);
        {
            Collector collector("filesrc location=" + movie + between + "kivodec name=d" + c.options);
            ASSERT_NE(collector.pipeline(), nullptr);
            const std::string result = collector.play_to_end();
            if (c.message == nullptr) {
                // Scribbled data may still decode to pictures; it must end either way.
                EXPECT_TRUE(result.empty() || result.rfind("d: ", 0) == 0) << result;
            } else {
                ASSERT_FALSE(result.empty()) << "the damaged movie played to its end";
                EXPECT_EQ(result.rfind("d: ", 0), 0u) << result;  // posted by the element
                EXPECT_NE(result.find(c.message), std::string::npos) << result;
                EXPECT_EQ(result.find("d:  ("), std::string::npos) << "no reason given: " << result;
            }
        }
        EXPECT_EQ(live_objects(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Movies, GstDamaged, testing::ValuesIn(kDamage),
                         [](const testing::TestParamInfo<DamageCase>& name_info) {
                             return name_info.param.name;
                         });

}  // namespace
}  // namespace kivo::gst_test
