// The surface descriptor table against what the converters and the lists made from it do.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "convert/converter_select.h"
#include "convert/surface_types.h"
#include "support/run_command.h"

namespace kivo {
namespace {

TEST(SurfaceTable, NamesParseBackAndTheSelectorsAgreeOnBytesAndFamily) {
    ConvertFunctions plain;
    convert_functions_init_c(&plain);
    std::set<std::string> names;
    for (const SurfaceDescriptor& d : SURFACE_DESCRIPTORS) {
        EXPECT_TRUE(names.insert(d.name).second) << d.name;
        EXPECT_EQ(surface_type_by_name(d.name), static_cast<int>(d.type));
        EXPECT_EQ(surface_bytes_per_pixel(d.type), d.bytes_per_pixel);
        // Table path, with an alpha plane: the converter installed stores the descriptor's bytes.
        ConverterSetup setup{};
        choose_converter(&setup, plain, d.type, 1);
        ASSERT_NE(setup.row_function, nullptr) << d.name;
        EXPECT_EQ(setup.bytes_per_pixel, d.bytes_per_pixel) << d.name;
        const bool alpha_member = setup.base_row_function == row_table_rgb32_alpha ||
                                  setup.base_row_function == row_table_rgb16_alpha;
        EXPECT_EQ(alpha_member, d.writes_alpha) << d.name;
    }
    EXPECT_EQ(surface_type_by_name("RGB565"), -1);
    EXPECT_EQ(surface_type_by_name(""), -1);
    EXPECT_EQ(surface_type_names(" ").substr(0, 16), "pal8 bgr24 rgb24");
}

TEST(SurfaceTable, TheReadmeListsTheTableInOrder) {
    const char* source_dir = std::getenv("KIVO_SOURCE_DIR");
    ASSERT_NE(source_dir, nullptr) << "KIVO_SOURCE_DIR names the source tree";
    const std::string readme = test_support::read_whole_file(std::string(source_dir) + "/README.md");
    // The README wraps its list: compare with every run of blanks and line ends made one blank.
    std::string flat;
    for (char c : readme) {
        const bool blank = c == ' ' || c == '\n';
        if (blank && !flat.empty() && flat.back() == ' ') continue;
        flat += blank ? ' ' : c;
    }
    EXPECT_NE(flat.find("(" + surface_type_names(" ") + ")"), std::string::npos)
        << "the README's surface list differs from the descriptor table";
}

}  // namespace
}  // namespace kivo
