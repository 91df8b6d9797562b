/*
 * Builds a raw picture stream, optional alpha planes and optional sound in memory, writes them
 * beside the target path, and runs the encoder on them as a separate process. The pixel, alpha and
 * sample callbacks supply the content, with a moving gradient and a sine sweep standing in for
 * missing pixel and sample callbacks. Results travel back as values: an empty string means the
 * movie was made, other text says what failed. The PNG reader at the end is independent of this
 * and turns a picture file into 8-bit rows through libpng.
 */
#include "support/generated_movie.h"

#include "tools/decode_wav.h"

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace kivo::test_support {
namespace {

// Low byte first, as WAVE stores 16-bit samples; the casts to char drop the higher bits.
void put_half(std::string& out, uint32_t v) {
    out += static_cast<char>(v);
    out += static_cast<char>(v >> 8);
}

// Luma stays within 16 to 215. Adding the frame to x moves the gradient one pixel left each frame:
// frame 1 at (10, 5) gives 16 + (11 * 3 + 10) % 200 = 59, the same as frame 0 at (11, 5).
uint8_t default_pixel(uint32_t frame, int plane, uint32_t x, uint32_t y) {
    if (plane == 0) return static_cast<uint8_t>(16 + ((x + frame) * 3 + y * 2) % 200);
    return plane == 1 ? 110 : 150;
}

int16_t sweep_sample(uint64_t i, uint32_t rate) {
    // Frequency rising by 400 Hz a second from 200 Hz; the phase is the integral of it.
    const double t = static_cast<double>(i) / rate;
    // The derivative of 200t + 200t² is 200 + 400t, so the tone has reached 600 Hz after one
    // second. Multiplying the current frequency by t instead would make the pitch climb twice as
    // fast.
    const double phase = 2 * M_PI * (200 * t + 200 * t * t);
    return static_cast<int16_t>(std::lround(10000 * std::sin(phase)));
}

bool write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state, so the write does nothing and this
    // returns false as well.
    return static_cast<bool>(out);
}

}  // namespace

std::string wave_file(const std::vector<int16_t>& samples, uint32_t channels, uint32_t rate) {
    // The header wants the sound's size in bytes. The samples are interleaved, so their count
    // already covers all channels and is only doubled.
    const std::vector<uint8_t> header =
        tools::wav_header(channels, rate, static_cast<uint32_t>(samples.size() * 2));
    std::string out(header.begin(), header.end());
    for (int16_t s : samples) put_half(out, static_cast<uint16_t>(s));
    return out;
}

std::vector<int16_t> generated_samples(const GeneratedMovie& m) {
    std::vector<int16_t> samples;
    if (m.sample_rate == 0) return samples;
    // Samples per channel, rounded down. The 64-bit product comes before the division to keep
    // precision: 22050 Hz for 30 frames at 25/1 gives 26460. The frame rate's numerator must not
    // be 0 here.
    const uint64_t count = uint64_t{m.sample_rate} * m.frames * m.rate_denominator / m.rate_numerator;
    samples.reserve(count * m.channels);
    for (uint64_t i = 0; i < count; ++i) {
        for (uint32_t c = 0; c < m.channels; ++c) {
            samples.push_back(m.sample ? m.sample(i, c) : sweep_sample(i, m.sample_rate));
        }
    }
    return samples;
}

std::string make_movie(const GeneratedMovie& m, const std::string& path) {
    // Rounding up keeps a chroma sample for the last column or row of an odd size: width 5 gives
    // 3.
    const uint32_t cw = (m.width + 1) / 2, ch = (m.height + 1) / 2;
    std::string y4m = "YUV4MPEG2 W" + std::to_string(m.width) + " H" + std::to_string(m.height) + " F" +
                      std::to_string(m.rate_numerator) + ":" + std::to_string(m.rate_denominator) +
                      " Ip A1:1 C420jpeg\n";
    for (uint32_t f = 0; f < m.frames; ++f) {
        y4m += "FRAME\n";
        for (int plane = 0; plane < 3; ++plane) {
            const uint32_t w = plane == 0 ? m.width : cw, h = plane == 0 ? m.height : ch;
            for (uint32_t y = 0; y < h; ++y) {
                for (uint32_t x = 0; x < w; ++x) {
                    y4m +=
                        static_cast<char>(m.pixel ? m.pixel(f, plane, x, y) : default_pixel(f, plane, x, y));
                }
            }
        }
    }
    const std::string pictures = path + ".input.y4m";
    if (!write_bytes(pictures, y4m)) return "cannot write " + pictures;
    std::vector<std::string> arguments = {"encode", pictures, "-o", path, "-q"};
    std::string alpha_path;
    // Alpha goes to the encoder as bare full-size planes, frame after frame, with no header or
    // frame marks.
    if (m.alpha) {
        std::string planes;
        for (uint32_t f = 0; f < m.frames; ++f) {
            for (uint32_t y = 0; y < m.height; ++y) {
                for (uint32_t x = 0; x < m.width; ++x) planes += static_cast<char>(m.alpha(f, x, y));
            }
        }
        alpha_path = path + ".input.alpha";
        if (!write_bytes(alpha_path, planes)) return "cannot write " + alpha_path;
        arguments.push_back("--alpha");
        arguments.push_back(alpha_path);
    }
    std::string sound_path;
    if (m.sample_rate != 0) {
        sound_path = path + ".input.wav";
        if (!write_bytes(sound_path, wave_file(generated_samples(m), m.channels, m.sample_rate)))
            return "cannot write " + sound_path;
        arguments.push_back("--wav");
        arguments.push_back(sound_path);
    }
    arguments.insert(arguments.end(), m.encode_options.begin(), m.encode_options.end());
    // The inputs are removed before the exit code is looked at, so a failed encode leaves none of
    // them behind either.
    const CommandResult run = run_bounded(120, built_program("kivo"), arguments);
    std::remove(pictures.c_str());
    if (!sound_path.empty()) std::remove(sound_path.c_str());
    if (!alpha_path.empty()) std::remove(alpha_path.c_str());
    if (run.exit_code != 0)
        return "kivo encode exited with " + std::to_string(run.exit_code) + ": " + run.err;
    return "";
}

CommandResult run_bounded(int seconds, const std::string& program, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& extra_environment) {
    // timeout first asks the program to end after the given seconds, then kills it 5 seconds later
    // if it is still running. A program that ends in time passes its own exit code through.
    std::vector<std::string> bounded = {"-k", "5", std::to_string(seconds), program};
    bounded.insert(bounded.end(), arguments.begin(), arguments.end());
    return run_command("timeout", bounded, extra_environment);
}

namespace {

// Nothing with a destructor lives in this frame, so libpng's long jump skips no clean-up.
bool read_rows(png_structp png, png_infop info, std::FILE* file, PngPicture* picture) {
    // libpng reports errors by jumping back here with a non-zero value, so an error in the calls
    // below ends as false.
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_init_io(png, file);
    png_read_info(png, info);
    // These three requests turn palette, low-depth, 16-bit and gray images into 8-bit RGB, with
    // alpha where the file has transparency. They must come before png_read_update_info, which
    // makes the channel count read below describe the converted rows.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    picture->width = png_get_image_width(png, info);
    picture->height = png_get_image_height(png, info);
    const int channels = png_get_channels(png, info);
    if (channels != 3 && channels != 4) return false;
    picture->alpha = channels == 4;
    // Widening to size_t first keeps the product from wrapping at 32 bits for a large picture.
    picture->pixels.resize(size_t{picture->width} * picture->height * static_cast<size_t>(channels));
    for (uint32_t y = 0; y < picture->height; ++y) {
        png_read_row(png, picture->pixels.data() + size_t{y} * picture->width * static_cast<size_t>(channels),
                     nullptr);
    }
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

bool read_png(const std::string& path, PngPicture* picture) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // On failure the picture may already hold the size and some of the rows, so callers must go by
    // the result.
    const bool ok = info != nullptr && read_rows(png, info, file, picture);
    // Runs on success and failure alike; when creating the read struct failed, png is null and
    // libpng has nothing to free.
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    std::fclose(file);
    return ok;
}

}  // namespace kivo::test_support
