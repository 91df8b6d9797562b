// kivo selfrun on a Windows player: the command line is string 16 of the PE file's string table.
// The fixture is the smallest PE file that has one, laid out as the resource compiler writes it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/movie_builder.h"
#include "tools/selfrun.h"

namespace kivo::tools {
namespace {

void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

constexpr size_t SECTION_FILE = 0x200;    // where the resource section lies in the file
constexpr uint32_t SECTION_RVA = 0x1000;  // and in memory
constexpr size_t STRINGS = 0x58;          // the string block, from the section's start

// A 64-bit PE file whose one section holds a string table with block 2 (strings 16 to 31).
std::vector<uint8_t> windows_player() {
    const size_t block_size = 2 + 2 * 512 + 15 * 2;
    std::vector<uint8_t> b(SECTION_FILE + STRINGS + block_size + 6, 0);
    b[0] = 'M';
    b[1] = 'Z';
    put32(b, 0x3C, 0x40);
    put32(b, 0x40, 0x00004550);  // "PE\0\0"
    put16(b, 0x44, 0x8664);
    put16(b, 0x46, 1);    // one section
    put16(b, 0x54, 240);  // optional header: 112 bytes, then 16 data directories
    put16(b, 0x58, 0x20B);
    const size_t directories = 0x58 + 112;
    put32(b, directories + 2 * 8, SECTION_RVA);
    put32(b, directories + 2 * 8 + 4, static_cast<uint32_t>(STRINGS + block_size));
    const size_t section = 0x58 + 240;
    std::memcpy(&b[section], ".rsrc", 5);
    put32(b, section + 8, static_cast<uint32_t>(STRINGS + block_size));
    put32(b, section + 12, SECTION_RVA);
    put32(b, section + 16, static_cast<uint32_t>(STRINGS + block_size));
    put32(b, section + 20, SECTION_FILE);
    // Type 6 -> name 2 -> language 0x409 -> the data entry of the block.
    const size_t r = SECTION_FILE;
    put16(b, r + 14, 1);
    put32(b, r + 16, 6);
    put32(b, r + 20, 0x80000018);
    put16(b, r + 0x18 + 14, 1);
    put32(b, r + 0x18 + 16, 2);
    put32(b, r + 0x18 + 20, 0x80000030);
    put16(b, r + 0x30 + 14, 1);
    put32(b, r + 0x30 + 16, 0x409);
    put32(b, r + 0x30 + 20, 0x48);
    put32(b, r + 0x48, SECTION_RVA + static_cast<uint32_t>(STRINGS));
    put32(b, r + 0x48 + 4, static_cast<uint32_t>(block_size));
    put16(b, r + STRINGS, 512);
    for (size_t i = 0; i < 512; i++) put16(b, r + STRINGS + 2 + 2 * i, '~');
    return b;
}

std::vector<uint8_t> small_movie() {
    test_support::MovieBuilder m;
    for (int i = 0; i < 2; i++) m.add_frame(16, i == 0);
    return m.build();
}

std::string string_sixteen(const std::vector<uint8_t>& b) {
    std::string s;
    for (size_t i = 0; i < 512; i++) s += static_cast<char>(b[SECTION_FILE + STRINGS + 2 + 2 * i]);
    return s;
}

TEST(SelfrunWindows, WritesTheLineIntoStringSixteenAndAppendsTheMovie) {
    const std::vector<uint8_t> player = windows_player(), movie = small_movie();
    size_t at = 0;
    std::string error;
    ASSERT_EQ(find_pe_command_line(player, &at, &error), 1) << error;
    EXPECT_EQ(at, SECTION_FILE + STRINGS + 2);

    std::vector<uint8_t> out;
    ASSERT_TRUE(build_self_running_movie(player, movie, "/L /S", &out, &error)) << error;
    const std::string line = ":" + std::to_string(player.size()) + " /L /S";
    const std::string stored = string_sixteen(out);
    EXPECT_EQ(stored.substr(0, line.size()), line);
    EXPECT_EQ(stored.substr(line.size()), std::string(512 - line.size(), '~'));
    // UTF-16: every high byte stays 0, and the string keeps its length of 512.
    for (size_t i = 0; i < 512; i++) EXPECT_EQ(out[SECTION_FILE + STRINGS + 3 + 2 * i], 0) << i;
    EXPECT_EQ(out[SECTION_FILE + STRINGS], 0);
    EXPECT_EQ(out[SECTION_FILE + STRINGS + 1], 2);
    ASSERT_EQ(out.size(), player.size() + movie.size());
    EXPECT_TRUE(std::equal(movie.begin(), movie.end(), out.begin() + static_cast<long>(player.size())));

    // A copy already made has no free line left.
    std::vector<uint8_t> again;
    EXPECT_FALSE(build_self_running_movie(out, movie, "", &again, &error));
    EXPECT_NE(error.find("already a self-running copy"), std::string::npos) << error;
    EXPECT_FALSE(build_self_running_movie(player, movie, "/T\xC3\xA9", &again, &error));
    EXPECT_NE(error.find("ASCII"), std::string::npos) << error;
}

TEST(SelfrunWindows, DamagedTablesAreRefusedWithAReason) {
    const struct {
        const char* what;
        size_t offset;
        uint32_t value;
        bool word;  // a 32-bit field, else 16 bits
    } damage[] = {
        {"resource directory past the file", 0x58 + 112 + 16, 0x7FFFFFF0, true},
        {"section beyond the file", 0x58 + 240 + 20, 0x7FFFFFF0, true},
        {"no string type", SECTION_FILE + 16, 3, true},
        {"no block 2", SECTION_FILE + 0x18 + 16, 5, true},
        {"block entry past the section", SECTION_FILE + 0x30 + 20, 0x7FFF0000, true},
        {"block past the section", SECTION_FILE + 0x48 + 4, 0x7FFFFFFF, true},
        {"directory count past the section", SECTION_FILE + 0x18 + 14, 0xFFFF, false},
        {"string 16 of another length", SECTION_FILE + STRINGS, 511, false},
    };
    for (const auto& d : damage) {
        std::vector<uint8_t> player = windows_player();
        if (d.word)
            put32(player, d.offset, d.value);
        else
            put16(player, d.offset, d.value);
        size_t at = 0;
        std::string error;
        EXPECT_EQ(find_pe_command_line(player, &at, &error), -1) << d.what;
        EXPECT_FALSE(error.empty()) << d.what;
    }
    // A file cut anywhere before the end of string 16 is refused, and never read past its end.
    const std::vector<uint8_t> whole = windows_player();
    for (size_t size = 0; size < SECTION_FILE + STRINGS + 2 + 2 * 512; size += 7) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(size));
        size_t at = 0;
        std::string error;
        EXPECT_NE(find_pe_command_line(cut, &at, &error), 1) << size;
    }
    // Not a PE file at all: the ELF way is taken.
    size_t at = 0;
    std::string error;
    EXPECT_EQ(find_pe_command_line(std::vector<uint8_t>(100, 'M'), &at, &error), 0);
}

}  // namespace
}  // namespace kivo::tools
