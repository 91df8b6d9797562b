// kivo_make_content: makes the project's own content at build time.
//   kivo_make_content end-picture OUT.cpp   the end picture as a source file of kivo_data
//   kivo_make_content demo OUT.kvo          the demo movie
#include <cstdio>
#include <string>
#include <vector>

#include "encoder/movie_encoder.h"
#include "encoder/synthetic_content.h"

namespace {

using namespace kivo::encoder;

// Encodes a movie of exactly one picture, whose own width and height set the frame size; the empty
// last argument passes no sound tracks. The && chain stops at the first failing step, so finish
// gets movie only after start and add_picture have both succeeded.
bool end_picture_movie(std::vector<uint8_t>& movie, std::string* error) {
    EncodeSettings settings;
    settings.video.version = 'i';
    settings.video.quality = 90;
    settings.rate_numerator = 10;
    settings.rate_denominator = 1;
    const Picture picture = end_picture();
    MovieEncoder encoder(picture.width, picture.height, settings, {});
    return encoder.start(error) && encoder.add_picture(picture, error) && encoder.finish(movie, error);
}

// Builds the whole source text in memory and writes it in one call at the end, so a failed encode
// returns before path is touched. The generated functions must keep matching the declarations in
// data/end_picture.h, which the text includes.
bool write_end_picture_source(const std::string& path, std::string* error) {
    std::vector<uint8_t> movie;
    if (!end_picture_movie(movie, error)) {
        return false;
    }
    std::string text =
        "// Made by kivo_make_content from the end picture drawn in encoder/synthetic_content.cpp.\n"
        "#include \"data/end_picture.h\"\n\nnamespace kivo::data {\nnamespace {\n\n"
        "const unsigned char END_PICTURE[] = {\n";
    // The longest entry is "255,", which with its terminator takes 5 of the 8 bytes.
    char number[8];
    for (size_t i = 0; i < movie.size(); ++i) {
        std::snprintf(number, sizeof number, "%u,", movie[i]);
        text += number;
        // Breaks the line after every twentieth number (i = 19, 39, ...). The comma left after the
        // last number is legal in an initializer list.
        text += (i % 20 == 19) ? "\n" : "";
    }
    text +=
        "\n};\n\n}  // namespace\n\nconst unsigned char* end_picture_data() {\n    return END_PICTURE;\n}\n\n"
        "size_t end_picture_size() {\n    return sizeof END_PICTURE;\n}\n\n}  // namespace kivo::data\n";
    return write_file_atomically(path, std::vector<uint8_t>(text.begin(), text.end()), error);
}

bool write_demo(const std::string& path, std::string* error) {
    constexpr int WIDTH = 320, HEIGHT = 240, FRAMES = 60;
    EncodeSettings settings;
    settings.rate_numerator = 15;
    settings.rate_denominator = 1;
    settings.keyint = 30;
    AudioTrackInput track;
    track.settings.sample_rate = 22050;
    track.settings.channels = 2;
    // The sound lasts as long as the pictures: 60 frames / 15.0 = 4 seconds. The 15.0 repeats
    // rate_numerator and the 22050 and 2 repeat the track settings, so each pair has to change
    // together.
    track.samples = synthetic_melody(22050, 2, FRAMES / 15.0);
    std::vector<AudioTrackInput> tracks;
    tracks.push_back(std::move(track));
    MovieEncoder encoder(WIDTH, HEIGHT, settings, std::move(tracks));
    if (!encoder.start(error)) {
        return false;
    }
    for (int f = 0; f < FRAMES; ++f) {
        if (!encoder.add_picture(demo_picture(WIDTH, HEIGHT, f), error)) {
            return false;
        }
    }
    // Pictures go in by ascending frame number, and the output file is written only once finish
    // has delivered the complete movie.
    std::vector<uint8_t> movie;
    return encoder.finish(movie, error) && write_file_atomically(path, movie, error);
}

}  // namespace

// Exit status is 2 for a wrong argument count, 1 for an unknown content name or a failed step, and
// 0 on success, so a build can stop on failure.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: kivo_make_content end-picture|demo OUTPUT\n", stderr);
        return 2;
    }
    const std::string what = argv[1];
    std::string error;
    bool ok = false;
    if (what == "end-picture") {
        ok = write_end_picture_source(argv[2], &error);
    } else if (what == "demo") {
        ok = write_demo(argv[2], &error);
    } else {
        error = "unknown content " + what;
    }
    if (!ok) {
        std::fprintf(stderr, "kivo_make_content: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
