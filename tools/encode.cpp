// kivo encode: makes a Kivo movie from a YUV4MPEG2 stream or PNG pictures and WAV sound.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "encoder/movie_encoder.h"
#include "encoder/png_sequence_reader.h"
#include "encoder/wav_reader.h"
#include "encoder/y4m_reader.h"
#include "tools/commands.h"
#include "tools/input_file.h"
#include "tools/output_file.h"
#include "tools/progress_meter.h"
#include "tools/option_values.h"

namespace kivo::tools {
namespace {

// The initial values are the defaults when an option is not given. Rate and bit rate stay text
// until run_encode parses them, so that its messages can quote what was typed; empty means not
// given.
struct EncodeOptions {
    std::string input;
    std::string output;
    std::string rate;
    std::string alpha;
    std::vector<std::string> wavs;
    std::vector<uint32_t> track_ids;
    std::string audio_kind = "dct";
    std::string version = "i";
    bool gray = false;
    int scale = 0;
    int keyint = 50;
    int quality = 75;
    std::string bitrate;
    std::string preset = "medium";
    int threads = 0;  // 0: one per processor
    bool shortest = false;
    bool quiet = false;
};

// Ends the command with exit status 1 by throwing, not by exiting, so the destructors on the way
// out run, among them that of an uncommitted OutputFile.
[[noreturn]] void fail(const std::string& text) {
    std::fprintf(stderr, "kivo encode: %s\n", text.c_str());
    throw CLI::RuntimeError(1);
}

// The readers' messages name their file first ("PATH: reason"), the form of every message about
// a file.
[[noreturn]] void fail_reading(const std::string& message) {
    std::fprintf(stderr, "kivo: %s\n", message.c_str());
    throw CLI::RuntimeError(1);
}

// Decides by the name alone, ignoring case, so a pattern such as frame%04d.PNG counts too. A name
// that is nothing but ".png" does not.
bool is_png_input(const std::string& input) {
    const std::string lower = [&] {
        std::string s = input;
        for (char& c : s) {
            // Without the cast to unsigned char, a byte above 127 could reach tolower as a
            // negative value, which is undefined.
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return s;
    }();
    return lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".png") == 0;
}

// Pictures from either kind of input.
class PictureSource {
  public:
    virtual ~PictureSource() = default;
    // False has two meanings, told apart by error: left empty, the pictures have ended; filled,
    // reading failed. The caller must therefore pass in an empty string.
    virtual bool next(encoder::Picture& picture, std::string* error) = 0;
};

// The reader is public because run_encode opens it and asks for size, rate and layout before
// keeping the source as a plain PictureSource.
class Y4mSource : public PictureSource {
  public:
    encoder::Y4mReader reader;
    bool next(encoder::Picture& picture, std::string* error) override { return reader.read(picture, error); }
};

class PngSource : public PictureSource {
  public:
    encoder::PngSequenceReader reader;
    bool next(encoder::Picture& picture, std::string* error) override { return reader.read(picture, error); }
};

// Alpha planes from a gray (or any 8-bit 4:2:0) YUV4MPEG2 stream, or raw width x height planes.
class AlphaSource {
  public:
    // Looks at the first nine bytes to choose between the two forms. Raw planes carry no header,
    // so their size has to be that of the pictures.
    bool open(const std::string& path, int width, int height, std::string* error) {
        path_ = path;
        width_ = width;
        height_ = height;
        std::ifstream probe(path, std::ios::binary);
        char magic[9] = {};
        probe.read(magic, 9);
        if (!probe && path != "-") {
            // A failed probe is an error just when the file does not exist. One shorter than nine
            // bytes also fails the read but may still be raw: a 2 x 2 plane has four bytes.
            if (!std::filesystem::exists(path)) {
                *error = path + ": cannot open file";
                return false;
            }
        }
        // The length is given because the nine bytes fill the array and leave no terminator.
        y4m_ = std::string(magic, 9) == "YUV4MPEG2";
        if (y4m_) {
            // The reader opens the path anew, so the bytes taken by the probe are not lost to it.
            if (!reader_.open(path, error)) {
                return false;
            }
            if (reader_.width() != width || reader_.height() != height) {
                *error = path + ": alpha pictures differ in size from the pictures";
                return false;
            }
            return true;
        }
        raw_.open(path, std::ios::binary);
        if (!raw_) {
            *error = path + ": cannot open file";
            return false;
        }
        return true;
    }
    // Called once per picture, so the planes pair up with the pictures by order. Running out is an
    // error in both forms, and planes left over at the end are not looked at.
    bool next(std::vector<uint8_t>& plane, std::string* error) {
        if (y4m_) {
            if (!reader_.read_luma(plane, error)) {
                // An empty error means the stream simply ended. It gets a message here, because
                // run_encode treats false from this method as a failure in any case.
                if (error->empty()) {
                    *error = path_ + ": fewer alpha pictures than the input has pictures";
                }
                return false;
            }
            return true;
        }
        // The cast comes before the product, so the multiplication is done in size_t and not in
        // int.
        plane.resize(static_cast<size_t>(width_) * height_);
        raw_.read(reinterpret_cast<char*>(plane.data()), static_cast<std::streamsize>(plane.size()));
        // A read that stops short sets the stream's fail state, so a truncated last plane is
        // refused like a missing one.
        if (!raw_) {
            *error = path_ + ": fewer raw alpha planes than the input has pictures";
            return false;
        }
        return true;
    }

  private:
    std::string path_;
    int width_ = 0, height_ = 0;
    bool y4m_ = false;
    encoder::Y4mReader reader_;
    std::ifstream raw_;
};

// Frames a YUV4MPEG2 file will give, judged from its size (0 for standard input).
uint32_t expected_frames(const std::string& input, int width, int height, bool gray) {
    // A zero stands for an unknown count, which run_encode passes on to the progress meter as it
    // is.
    if (input == "-") {
        return 0;
    }
    std::error_code code;
    // This overload reports through code instead of throwing. A file that cannot be measured costs
    // the estimate and does not stop the encode.
    const uintmax_t size = std::filesystem::file_size(input, code);
    // Luma, two chroma planes with halves rounded up, and the six bytes of the "FRAME" line. A 5 x
    // 3 frame takes 15 + 2 * 3 * 2 + 6 = 33 bytes. The stream header and any frame parameters are
    // left out, so the result serves progress display and nothing that must be exact.
    const uintmax_t frame = static_cast<uintmax_t>(width) * height +
                            (gray ? 0 : 2 * uintmax_t((width + 1) / 2) * ((height + 1) / 2)) + 6;
    return code ? 0 : static_cast<uint32_t>(size / frame);
}

// Runs from the cheap checks to the expensive work: inputs, picture source, settings, sound, alpha
// and output are all settled before the first picture is encoded. The movie is built in memory and
// reaches the output at the very end, so a failure anywhere before that commits nothing.
void run_encode(const EncodeOptions& options) {
    // Before any input is read: whatever is on standard input is not yet taken for something else.
    if (options.input == "-" &&
        std::find(options.wavs.begin(), options.wavs.end(), "-") != options.wavs.end()) {
        fail("the pictures and the sound cannot both come from standard input");
    }
    if (std::count(options.wavs.begin(), options.wavs.end(), "-") > 1) {
        fail("only one --wav can come from standard input");
    }
    std::vector<std::string> inputs = options.wavs;
    // A numbered picture sequence is checked file by file as the reader comes to it.
    if (options.input.find('%') == std::string::npos) inputs.insert(inputs.begin(), options.input);
    if (!options.alpha.empty()) inputs.push_back(options.alpha);
    take_inputs(inputs);
    // Shared by all the readers below. Each failure leaves the function, so the string is still
    // empty when the picture loop uses it to tell the end of input from an error.
    std::string error;
    std::unique_ptr<PictureSource> source;
    int width = 0, height = 0;
    uint32_t rate_num = 25, rate_den = 1;
    bool png_alpha = false, gray_input = false;
    uint32_t total = 0;
    if (is_png_input(options.input)) {
        // Kept under its own type until the reader has been asked everything; once moved into
        // source, only next can be reached.
        auto png = std::make_unique<PngSource>();
        if (!png->reader.open(options.input, &error)) {
            fail_reading(error);
        }
        width = png->reader.width();
        height = png->reader.height();
        png_alpha = png->reader.has_alpha();
        total = static_cast<uint32_t>(png->reader.count());
        source = std::move(png);
    } else {
        auto y4m = std::make_unique<Y4mSource>();
        if (!y4m->reader.open(options.input, &error)) {
            fail_reading(error);
        }
        width = y4m->reader.width();
        height = y4m->reader.height();
        rate_num = y4m->reader.rate_numerator();
        rate_den = y4m->reader.rate_denominator();
        // Used for the size estimate alone. A gray stream does not make the movie grayscale; that
        // takes --gray.
        gray_input = y4m->reader.gray();
        total = expected_frames(options.input, width, height, gray_input);
        source = std::move(y4m);
    }
    // Replaces the rate from the stream, or the 25/1 set above for PNG input. It changes how long
    // each picture lasts; no picture is dropped or repeated to fit.
    if (!options.rate.empty() && !parse_frame_rate(options.rate, rate_num, rate_den)) {
        fail("--rate " + options.rate +
             ": not a frame rate (N, a decimal such as 29.97, N/D or N:D, above 0)");
    }
    uint64_t bits_per_second = 0;
    if (!options.bitrate.empty() && !parse_bit_rate(options.bitrate, bits_per_second)) {
        fail("--bitrate " + options.bitrate +
             ": not a bit rate (bits per second above 0, such as 1500000, 1500k or 1.5M)");
    }
    // Rounded up, so that a tiny rate does not become 0, the value that stands for no --bitrate: 1
    // bit/s gives 1 byte/s, and 1500000 gives 187500.
    const uint64_t bytes_per_second = (bits_per_second + 7) / 8;
    // The setting is a 32-bit count of bytes, and the cast below would silently cut a larger one.
    if (bytes_per_second > UINT32_MAX) {
        fail("--bitrate " + options.bitrate + ": too large");
    }

    encoder::EncodeSettings settings;
    settings.video.version = options.version.size() == 1 ? options.version[0] : '?';
    settings.video.grayscale = options.gray;
    // Fixed for the whole movie before the first picture, so from here on every picture has to
    // come with an alpha plane; the loop below fills in those without.
    settings.video.alpha = png_alpha || !options.alpha.empty();
    settings.video.quality = options.quality;
    settings.rate_numerator = rate_num;
    settings.rate_denominator = rate_den;
    settings.scale_mode = options.scale;
    settings.keyint = options.keyint;
    settings.bitrate = static_cast<uint32_t>(bytes_per_second);
    settings.video.preset = options.preset == "fast"   ? encoder::SearchPreset::FAST
                            : options.preset == "slow" ? encoder::SearchPreset::SLOW
                                                       : encoder::SearchPreset::MEDIUM;
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of one thread.
    settings.video.threads = options.threads > 0
                                 ? options.threads
                                 : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

    // Fewer ids than sound files are fine: the remaining tracks take their position. Three files
    // with the single id 7 get 7, 1 and 2.
    if (options.track_ids.size() > options.wavs.size()) {
        fail("more --track-id values than --wav files");
    }
    std::vector<encoder::AudioTrackInput> tracks;
    std::vector<double> sound_seconds;
    for (size_t i = 0; i < options.wavs.size(); ++i) {
        encoder::WavSound sound;
        if (!encoder::read_wav_file(options.wavs[i], sound, &error)) {
            fail_reading(error);
        }
        encoder::AudioTrackInput track;
        track.settings.sample_rate = sound.sample_rate;
        track.settings.channels = sound.channels;
        track.settings.bits = sound.bits;
        track.settings.kind =
            options.audio_kind == "rdft" ? encoder::AudioKind::REAL_DFT : encoder::AudioKind::DCT;
        track.settings.quality = options.quality;
        track.settings.track_id =
            i < options.track_ids.size() ? options.track_ids[i] : static_cast<uint32_t>(i);
        // The samples move to the track, so the length below must be taken from track and no
        // longer from sound.
        track.samples = std::move(sound.samples);
        // The sample count covers all channels: 96000 samples in stereo at 48000 Hz last 1 s. The
        // lengths are kept apart from the tracks, which are handed to the encoder before the
        // comparison at the end. A zero rate or channel count gives 0 instead of a division by
        // zero.
        sound_seconds.push_back(sound.sample_rate == 0 || sound.channels == 0
                                    ? 0.0
                                    : double(track.samples.size()) / sound.channels / sound.sample_rate);
        tracks.push_back(std::move(track));
    }

    AlphaSource alpha;
    if (!options.alpha.empty() && !alpha.open(options.alpha, width, height, &error)) {
        fail_reading(error);
    }

    // Made now, not after the whole encode: a name that cannot be written fails at once, and the
    // temporary it is written under is removed on every way out.
    std::unique_ptr<OutputFile> output;
    try {
        output = std::make_unique<OutputFile>(options.output);
    } catch (const std::runtime_error& e) {
        fail(e.what());
    }

    // --shortest: the pictures stop where the shortest sound track ends.
    uint32_t frame_limit = UINT32_MAX;
    if (options.shortest) {
        for (double seconds : sound_seconds) {
            // Rounded up so that the pictures cover the whole sound: 2.01 s at 25 frames/s is
            // 50.25, so 51 frames. The clamp leaves at least one picture for an empty track and
            // keeps the conversion to 32 bits in range. Without any --wav the limit stays at its
            // maximum.
            const double frames = std::ceil(seconds * rate_num / rate_den);
            frame_limit = std::min(frame_limit, static_cast<uint32_t>(std::clamp(frames, 1.0, 4294967295.0)));
        }
    }

    encoder::MovieEncoder movie(width, height, settings, std::move(tracks));
    if (!movie.start(&error)) {
        fail(error);
    }
    // The clock starts after the inputs are open and the sound is loaded, and is read again after
    // the commit, so the speed reported at the end includes finishing and writing the movie.
    const auto started = std::chrono::steady_clock::now();
    // --shortest can end the pictures before the input does.
    ProgressMeter progress("frames", total == 0 ? 0 : std::min(total, frame_limit), options.quiet);
    encoder::Picture picture;
    std::vector<uint8_t> alpha_plane;
    // Tested before reading, so no picture beyond the limit is taken from the input.
    while (movie.frames_done() < frame_limit) {
        if (!source->next(picture, &error)) {
            if (!error.empty()) {
                fail_reading(error);
            }
            break;
        }
        if (!options.alpha.empty()) {
            if (!alpha.next(alpha_plane, &error)) {
                fail_reading(error);
            }
            // Planes from --alpha take precedence over any alpha the PNG pictures have themselves.
            picture.alpha = alpha_plane;
        } else if (settings.video.alpha && picture.alpha.empty()) {
            // A picture without alpha of its own in a movie that has alpha gets full opacity, one
            // byte for each luma sample.
            picture.alpha.assign(picture.luma.size(), 255);
        }
        if (!movie.add_picture(picture, &error)) {
            fail(error);
        }
        progress.update(movie.frames_done());
    }
    // Catches an input that opened well but gave nothing, before finish is asked to build a movie
    // from it.
    if (movie.frames_done() == 0) {
        fail_reading(options.input + ": no pictures");
    }
    progress.finish(movie.frames_done());
    // A sound track longer or shorter than the pictures by more than a frame is worth a word.
    const double picture_seconds = double(movie.frames_done()) * rate_den / rate_num;
    const double frame_seconds = double(rate_den) / rate_num;
    for (size_t i = 0; i < sound_seconds.size(); ++i) {
        const double difference = sound_seconds[i] - picture_seconds;
        // Up to one frame of difference is normal, since sound seldom ends on a picture boundary.
        // At 25 frames/s that is 0.04 s: 10.03 s of sound against 10 s of pictures passes in
        // silence, 10.1 s is reported. The report does not depend on --quiet.
        if (std::fabs(difference) <= frame_seconds) {
            continue;
        }
        const char* outcome = difference > 0 ? "the sound is cut to the pictures"
                              : options.shortest
                                  ? "the movie ends with the sound"
                                  : "silence fills the rest (--shortest ends the movie with the sound)";
        std::fprintf(stderr, "\rkivo: %s: the sound lasts %.3f s, the pictures %.3f s: %s\n",
                     options.wavs[i].c_str(), sound_seconds[i], picture_seconds, outcome);
    }
    std::vector<uint8_t> bytes;
    if (!movie.finish(bytes, &error)) {
        fail(error);
    }
    try {
        output->write(bytes.data(), bytes.size());
        // Until this call the data is under the temporary name; if write throws, the commit is
        // skipped and the requested name is not filled with a partial movie.
        output->commit();
    } catch (const std::runtime_error& e) {
        fail(e.what());
    }
    if (!options.quiet) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // The floor on the time avoids a division by zero when the clock shows no progress. The
        // leading carriage return starts the text at the beginning of the progress line.
        std::fprintf(stderr, "\rkivo encode: %u frames, %zu bytes, %.1f frames/s, written to %s\n",
                     movie.frames_done(), bytes.size(), movie.frames_done() / std::max(seconds, 1e-6),
                     options.output.c_str());
    }
}

}  // namespace

// Declares the options and defers the work to a callback. The options live on the heap because the
// parser writes into these fields after this function has returned.
void add_encode_command(CLI::App& app) {
    auto options = std::make_shared<EncodeOptions>();
    CLI::App* command = app.add_subcommand("encode", "make a Kivo movie from pictures and sound");
    command
        ->add_option(
            "input", options->input,
            "YUV4MPEG2 file (4:2:0 8-bit, '-' for standard input), a PNG file or a PNG pattern such as "
            "frame%04d.png")
        ->required();
    command->add_option("-o,--output", options->output, "the movie to write")->required();
    command->add_option(
        "--rate", options->rate,
        "frame rate: N, a decimal (29.97 is 30000/1001, 23.976 24000/1001, 59.94 60000/1001), N/D or "
        "N:D (PNG input: default 25)");
    command->add_option("--alpha", options->alpha,
                        "alpha planes: a gray YUV4MPEG2 stream or raw width x height planes");
    // The order of the files on the command line is the order of the tracks, and --track-id values
    // are matched to them by position.
    command->add_option("--wav", options->wavs,
                        "a sound track from a PCM WAV file (8 or 16-bit, mono or stereo; "
                        "'-' for standard input); repeat for more tracks");
    command->add_option("--track-id", options->track_ids,
                        "the id of each --wav track, in order (default 0, 1, ...)");
    command->add_option("--audio-kind", options->audio_kind, "sound transform: dct (default) or rdft")
        ->check(CLI::IsMember({"dct", "rdft"}));
    // This check and those on the other word and number options run during parsing, so run_encode
    // can take the values as valid and maps them without messages of its own.
    command->add_option("--version", options->version, "movie version letter: i (default), h, g or f")
        ->check(CLI::IsMember({"i", "h", "g", "f"}));
    command->add_flag("--gray", options->gray, "grayscale movie: no chroma is coded");
    command->add_option("--scale", options->scale, "the file's default scaling mode, 0 to 7")
        ->check(CLI::Range(0, 7));
    command->add_option("--keyint", options->keyint, "a key frame every N frames (default 50)")
        ->check(CLI::Range(1, 1000000));
    command->add_option("--quality", options->quality, "0 (smallest) to 100 (best), default 75")
        ->check(CLI::Range(0, 100));
    command->add_option("--bitrate", options->bitrate,
                        "bits per second to aim at, as 1500000, 1500k or 1.5M (steers the quality)");
    command
        ->add_option("--preset", options->preset,
                     "search effort: fast, medium (default) or slow (tries every candidate)")
        ->check(CLI::IsMember({"fast", "medium", "slow"}));
    // The range starts at 1, so the 0 in EncodeOptions can only mean that the option was not
    // given.
    command
        ->add_option(
            "--threads", options->threads,
            "threads deciding the blocks of a frame (default: one per processor); the movie does not "
            "depend on it")
        ->check(CLI::Range(1, 256));
    command->add_flag("--shortest", options->shortest,
                      "end the movie with the shortest input: the pictures stop where the sound does");
    command->add_flag("-q,--quiet", options->quiet, "no progress on stderr");
    // Capturing the shared pointer by value keeps the options alive as long as the command.
    // Exceptions from run_encode pass out through the parser to its caller.
    command->callback([options] { run_encode(*options); });
}

}  // namespace kivo::tools
