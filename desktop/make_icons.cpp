// kivo_make_icons DIR NAME: writes DIR/SIZExSIZE/apps/NAME.png for the hicolor sizes and
// DIR/scalable/apps/NAME.svg.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/reel_icon.h"
#include "tools/png_writer.h"

namespace {

// The error from create_directories is not looked at: if the folder is missing, opening the stream
// fails and the test below reports it.
bool write_file(const std::filesystem::path& path, const void* bytes, size_t size) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    // Closing flushes the buffered bytes, so the stream is tested only afterwards; a test before
    // it could miss a write that fails at the flush.
    out.close();
    if (!out) std::fprintf(stderr, "kivo_make_icons: %s: cannot be written\n", path.c_str());
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kivo_make_icons DIR NAME\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    const std::string name = argv[2];
    // Each size goes into its own folder, 48 into "48x48". The first failure ends the program with
    // 1 and leaves the icons already written in place.
    for (uint32_t size : {48u, 128u, 256u}) {
        const std::vector<uint8_t> rgba = kivo::desktop::reel_icon_rgba(size);
        std::vector<uint8_t> png;
        std::string error;
        // The fourth argument is the row length in bytes, four per RGBA pixel: 192 for size 48.
        if (!kivo::tools::encode_png(rgba.data(), size, size, static_cast<int32_t>(size * 4), true, &png,
                                     &error)) {
            std::fprintf(stderr, "kivo_make_icons: %s\n", error.c_str());
            return 1;
        }
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        if (!write_file(dir / folder / "apps" / (name + ".png"), png.data(), png.size())) return 1;
    }
    const std::string svg = kivo::desktop::reel_icon_svg();
    return write_file(dir / "scalable" / "apps" / (name + ".svg"), svg.data(), svg.size()) ? 0 : 1;
}
