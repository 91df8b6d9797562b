// kivo info: what a movie's header, sound-track tables and frame index say.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "format/container.h"
#include "base/error_text.h"
#include "tools/block_census.h"
#include "tools/commands.h"
#include "input/stream_source.h"
#include "platform/file.h"
#include "platform/stream.h"
#include "tools/input_file.h"

namespace kivo::tools {
namespace {

// The returned words appear in both the JSON and the text report, so changing one changes the
// output. Any kind other than the two named ones reads as "none".
const char* kind_name(AudioKind kind) {
    switch (kind) {
        case AUDIO_KIND_DCT:
            return "dct";
        case AUDIO_KIND_REAL_DFT:
            return "real-dft";
        default:
            return "none";
    }
}

// Filled in one pass by index_figures. A movie without frames keeps the zeros, so a largest_index
// of 0 means the first frame only when largest_size is not 0.
struct IndexFigures {
    uint32_t key_frames = 0;
    uint32_t largest_size = 0;
    uint32_t largest_index = 0;
};

// frame_locate takes frame numbers from 1, while the reports count from 0, hence the n - 1 below.
// For sizes 100, 300, 300 the second frame sets largest_size to 300 and largest_index to 1; the
// third is not larger, so the first of equal frames is kept.
IndexFigures index_figures(const MovieContainer& c) {
    IndexFigures f;
    for (uint32_t n = 1; n <= c.header.frame_count; n++) {
        FrameLocation loc{};
        frame_locate(c.frame_index, c.header.frame_count, n, &loc);
        // The flag is added as a number, so the count holds only while is_key is 0 or 1.
        f.key_frames += loc.is_key;
        if (loc.size > f.largest_size) {
            f.largest_size = loc.size;
            f.largest_index = n - 1;
        }
    }
    return f;
}

// The movie's length in seconds (frames at its rate) and its bits per second over the whole file.
struct Timing {
    double duration_seconds = 0;
    double bit_rate = 0;
};

// For example, 300 frames at 30000/1001 last 300 x 1001 / 30000 = 10.01 seconds, and a file of
// 1,001,000 bytes then has 8,008,000 / 10.01 = 800,000 bits per second.
Timing timing_of(const MovieContainer& c, uint64_t file_bytes) {
    Timing t;
    // A zero numerator leaves the duration at 0, and the next test then leaves the bit rate at 0
    // too, so neither division is by zero.
    if (c.header.rate_numerator != 0) {
        t.duration_seconds =
            double(c.header.frame_count) * c.header.rate_denominator / c.header.rate_numerator;
    }
    if (t.duration_seconds > 0) {
        t.bit_rate = double(file_bytes) * 8 / t.duration_seconds;
    }
    return t;
}

// Each track's sound: the decoded bytes its packets announce, summed over the frames in order.
// 16-bit samples, so a second of a track is 2 x channels x rate bytes. This is the sound the track
// holds, longer or shorter than the pictures as it may be.
struct TrackSound {
    uint64_t samples = 0;  // per channel
    // Tells a track without a sample rate from one that is merely empty: both have 0 seconds, but
    // the reports word them differently.
    bool has_rate = false;
    double seconds = 0;
};

// Reads the frames through the index and lets frame_walk split each into one packet per track;
// only the announced sizes are added up, no sound is decoded here. The result is indexed by track,
// as the describe functions expect. The path serves only for the message.
std::vector<TrackSound> track_sound(const std::string& path, std::ifstream& in, const MovieContainer& c) {
    const uint32_t tracks = c.header.track_count;
    std::vector<uint64_t> bytes(tracks, 0);
    std::vector<SoundPacket> packets(tracks);
    std::vector<uint8_t> frame;
    // The test on tracks spares a silent movie the reading of all its frames.
    for (uint32_t n = 1; n <= c.header.frame_count && tracks > 0; n++) {
        FrameLocation loc{};
        frame_locate(c.frame_index, c.header.frame_count, n, &loc);
        frame.resize(loc.size);
        in.clear();
        // A short read ends the pass but not the command: the totals so far are still reported,
        // and the exit status does not change.
        if (read_from_stream(&in, loc.offset, frame.data(), loc.size) != loc.size) {
            std::fprintf(stderr,
                         "kivo: %s: frame %u (counting from 0) cannot be read; the sound lengths count the "
                         "frames before it\n",
                         path.c_str(), n - 1);
            break;
        }
        frame_walk(frame.data(), loc.size, tracks, packets.data(), nullptr);
        for (uint32_t t = 0; t < tracks; t++) {
            // A track whose packet has no data adds nothing for this frame.
            if (packets[t].data != nullptr) bytes[t] += sound_packet_decoded_size(packets[t]);
        }
    }
    std::vector<TrackSound> sound(tracks);
    for (uint32_t t = 0; t < tracks; t++) {
        const uint32_t format = container_track(c, t).audio_format;
        const uint32_t rate = audio_format_rate(format);
        // With two channels, 176,400 bytes give 176,400 / (2 x 2) = 44,100 samples, which is one
        // second at 44,100 Hz; the same bytes in one channel give 88,200 samples.
        sound[t].samples = bytes[t] / (2 * uint64_t{audio_format_channels(format)});
        sound[t].has_rate = rate != 0;
        if (rate != 0) sound[t].seconds = double(sound[t].samples) / rate;
    }
    return sound;
}

// ordered_json keeps the keys in the order they are added, so the order of these assignments is
// the order of the output. The sound vector must hold an entry for each track of the header.
nlohmann::ordered_json describe_json(const std::string& path, const MovieContainer& c, const IndexFigures& f,
                                     const Timing& timing, const std::vector<TrackSound>& sound) {
    const MovieHeader& h = c.header;
    nlohmann::ordered_json j;
    j["file"] = path;
    // Made into a string of one character, because a bare character would be written as a number.
    j["version"] = std::string(1, h.version);
    j["data_size"] = h.data_size;
    j["frame_count"] = h.frame_count;
    j["largest_frame_size"] = h.largest_frame_size;
    j["index_capacity"] = h.index_capacity;
    j["width"] = h.width;
    j["height"] = h.height;
    j["rate_numerator"] = h.rate_numerator;
    j["rate_denominator"] = h.rate_denominator;
    j["file_flags"] = h.file_flags;
    j["track_count"] = h.track_count;
    j["duration_seconds"] = timing.duration_seconds;
    // The cast drops the fraction, so adding 0.5 first rounds to the nearest whole number:
    // 799,999.6 becomes 800,000.
    j["bit_rate"] = static_cast<uint64_t>(timing.bit_rate + 0.5);
    nlohmann::ordered_json tracks = nlohmann::ordered_json::array();
    for (uint32_t t = 0; t < h.track_count; t++) {
        TrackInfo info = container_track(c, t);
        nlohmann::ordered_json track;
        track["id"] = info.track_id;
        track["rate"] = audio_format_rate(info.audio_format);
        track["channels"] = audio_format_channels(info.audio_format);
        track["bits"] = audio_format_bits(info.audio_format);
        track["kind"] = kind_name(audio_format_kind(info.audio_format));
        track["buffer_size"] = info.audio_buffer_size;
        track["samples"] = sound[t].samples;
        if (sound[t].has_rate) {
            track["duration_seconds"] = sound[t].seconds;
        } else {
            track["duration_seconds"] = nullptr;  // no sample rate: no length in time
        }
        tracks.push_back(track);
    }
    j["tracks"] = tracks;
    j["key_frames"] = f.key_frames;
    // Each inner pair starts with a string, which makes the library build an object here and not
    // an array of arrays.
    j["largest_frame"] = {{"index", f.largest_index}, {"size", f.largest_size}};
    j["rounded_rate"] = c.rounded_rate;
    j["read_ahead_need"] = c.read_ahead.need;
    j["read_ahead_start"] = c.read_ahead.peak_frame;
    return j;
}

// Takes no Timing: the movie's duration and bit rate are given only in the JSON form.
void describe_text(const std::string& path, const MovieContainer& c, const IndexFigures& f,
                   const std::vector<TrackSound>& sound) {
    const MovieHeader& h = c.header;
    std::printf("file: %s\n", path.c_str());
    std::printf("version: %c\n", h.version);
    std::printf("data_size: %u\n", h.data_size);
    std::printf("frame_count: %u\n", h.frame_count);
    std::printf("largest_frame_size: %u\n", h.largest_frame_size);
    std::printf("index_capacity: %u\n", h.index_capacity);
    std::printf("width: %u\n", h.width);
    std::printf("height: %u\n", h.height);
    std::printf("rate: %u/%u\n", h.rate_numerator, h.rate_denominator);
    std::printf("file_flags: 0x%08X\n", h.file_flags);
    std::printf("track_count: %u\n", h.track_count);
    for (uint32_t t = 0; t < h.track_count; t++) {
        TrackInfo info = container_track(c, t);
        std::printf("  track %u: id %u, %u Hz, %u channels, %u bits, %s, buffer %u bytes\n", t, info.track_id,
                    audio_format_rate(info.audio_format), audio_format_channels(info.audio_format),
                    audio_format_bits(info.audio_format), kind_name(audio_format_kind(info.audio_format)),
                    info.audio_buffer_size);
    }
    // A second loop, so that the sound lines follow the format lines of all tracks.
    for (uint32_t t = 0; t < h.track_count; t++) {
        if (sound[t].has_rate) {
            std::printf("  track %u sound: %.6f s, %llu samples\n", t, sound[t].seconds,
                        static_cast<unsigned long long>(sound[t].samples));
        } else {
            std::printf("  track %u sound: %llu samples at no rate\n", t,
                        static_cast<unsigned long long>(sound[t].samples));
        }
    }
    std::printf("key_frames: %u\n", f.key_frames);
    std::printf("largest_frame: %u bytes at index %u\n", f.largest_size, f.largest_index);
    std::printf("rounded_rate: %u\n", c.rounded_rate);
    std::printf("read_ahead_need: %u bytes from index %u\n", c.read_ahead.need, c.read_ahead.peak_frame);
}

std::vector<uint8_t> read_whole_movie(std::ifstream& in) {
    // An earlier read may have left the stream failed, and tellg would then return -1.
    in.clear();
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0);
    // A size that could not be found, given as -1, leads to an empty buffer.
    std::vector<uint8_t> bytes(size > 0 ? static_cast<size_t>(size) : 0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Cuts the buffer to what was really read, so that a short read leaves no zero bytes at the
    // end to be taken for movie data.
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

// A movie from standard input or a FIFO is read once into a memory file (so a FIFO with no
// writer ends in a message, not a hang); a file is read where it is.
struct InfoInput {
    // Owned by this object and open until it is destroyed, so the object must outlive every use of
    // a path that names it.
    platform::FileHandle held = platform::NO_FILE;
    std::string path;
    // A negative result is a failure, 0 means the name is to be opened as it stands, and a
    // positive one means the data is now in held, whose name replaces the path.
    explicit InfoInput(const std::string& name) : path(name) {
        const int from_stream = stream_source_load(name.c_str(), &held);
        if (from_stream < 0) fail_file(name, error_text);
        if (from_stream > 0) path = platform::file_handle_name(held);
    }
    ~InfoInput() { platform::file_close(held); }
    // A copy would close the same handle a second time.
    InfoInput(const InfoInput&) = delete;
    InfoInput& operator=(const InfoInput&) = delete;
};

// Describes one movie; prints to stdout, or into *json_out when it is given.
void run_info(const std::string& path, bool json, bool blocks, nlohmann::ordered_json* json_out) {
    take_inputs({path});
    const InfoInput input(path);
    // Opens input.path, which may name the memory file, while messages and reports use path, the
    // name the user gave.
    std::ifstream in(input.path, std::ios::binary);
    if (!in) fail_file(path, std::strerror(errno));
    MovieContainer c{};
    if (!container_read(&c, read_from_stream, &in)) fail_file(path, error_text);
    // Frees what container_read stored in c on every way out, including the exception from
    // fail_file below. The deleter is container_release, so c itself, a local variable, is not
    // deleted.
    std::unique_ptr<MovieContainer, void (*)(MovieContainer*)> release(&c, container_release);
    IndexFigures f = index_figures(c);
    BlockCensus census;
    // The census is taken before anything is printed, so a movie that fails it leaves no
    // half-written description on stdout.
    if (blocks) {
        const std::vector<uint8_t> movie = read_whole_movie(in);
        std::string reason;
        if (!take_block_census(movie.data(), movie.size(), census, &reason)) fail_file(path, reason);
    }
    in.clear();
    in.seekg(0, std::ios::end);
    const std::streamoff file_bytes = in.tellg();
    // A position of -1 counts as a size of 0, which gives a bit rate of 0 and not a huge number.
    const Timing timing = timing_of(c, file_bytes > 0 ? static_cast<uint64_t>(file_bytes) : 0);
    const std::vector<TrackSound> sound = track_sound(path, in, c);
    if (json) {
        nlohmann::ordered_json out = describe_json(path, c, f, timing, sound);
        if (blocks) {
            out["blocks"] = block_census_json(census);
        }
        if (json_out != nullptr) {
            *json_out = std::move(out);
        } else {
            std::cout << out.dump(2) << '\n';
        }
    } else {
        describe_text(path, c, f, sound);
        if (blocks) {
            // Sends the buffered lines out first, so that they precede the census whichever way it
            // is written.
            std::fflush(stdout);
            print_block_census(census);
        }
    }
}

}  // namespace

void add_info_command(CLI::App& app) {
    auto* sub = app.add_subcommand("info", "Show a movie's header, sound tracks and frame-index figures");
    // The callback runs during parsing, after this function has returned, so the option values
    // live in shared pointers that the callback holds as well.
    auto paths = std::make_shared<std::vector<std::string>>();
    auto json = std::make_shared<bool>(false);
    sub->add_option("MOVIE", *paths,
                    "The movie files ('-' for standard input); several are described in turn")
        ->required();
    auto blocks = std::make_shared<bool>(false);
    sub->add_flag("--json", *json, "Print one JSON object instead of text");
    sub->add_flag("--blocks", *blocks, "Count the blocks of each type and doubled subtype per plane kind");
    sub->callback([paths, json, blocks] {
        // A single movie gives a bare JSON object, not an array of one, and its failure goes
        // straight up to the caller as the exception.
        if (paths->size() == 1) {
            run_info(paths->front(), *json, *blocks, nullptr);
            return;
        }
        // Several movies: each in turn (text separated by a blank line, JSON as one array); one that
        // cannot be read is named and the others are still described, with exit status 1 at the end.
        nlohmann::ordered_json all = nlohmann::ordered_json::array();
        int status = 0;
        for (size_t i = 0; i < paths->size(); ++i) {
            try {
                if (*json) {
                    nlohmann::ordered_json one;
                    // If this throws, nothing is appended: of three movies with an unreadable
                    // second one, the array holds two.
                    run_info((*paths)[i], true, *blocks, &one);
                    all.push_back(std::move(one));
                } else {
                    if (i > 0) std::printf("\n");
                    run_info((*paths)[i], false, *blocks, nullptr);
                }
            } catch (const CLI::RuntimeError& e) {
                status = e.get_exit_code();
            }
            // Keeps the text of this movie ahead of an error message about the next when both
            // streams go to the same place.
            std::fflush(stdout);
        }
        if (*json) std::cout << all.dump(2) << '\n';
        // Thrown only after the array is out, so the movies that could be read are reported even
        // when the command fails.
        if (status != 0) throw CLI::RuntimeError(status);
    });
}

}  // namespace kivo::tools
