/*
 * Decodes one sound track of a movie to 16-bit PCM and writes it as a WAVE file. WavTrackDump does
 * the work in a fixed order: open picks the track and makes decoder and output, add_frame appends
 * the decoded bytes of one frame, finish settles the header and commits. The data size in the
 * header is not known before the last frame, so a seekable output starts with a provisional header
 * that is overwritten later, while data for other outputs collects in held_. A failure drops the
 * output and keeps the first message, after which add_frame and finish refuse to run. decode_wav
 * drives all this over a movie file.
 */
#include "tools/decode_wav.h"

#include "tools/input_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/error_text.h"
#include "engine/movie.h"
#include "base/timer.h"

namespace kivo::tools {
namespace {

// Low byte first, whatever the host's byte order: 44100 (0xAC44) goes out as 44 AC 00 00.
void put_word(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Takes the low 16 bits, low byte first; higher bits of the value are dropped.
void put_half(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// The array type admits just four letters and their terminator, so a tag of another length does
// not compile; the terminator is not written.
void put_tag(std::vector<uint8_t>& out, const char (&tag)[5]) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

// The RIFF sizes are 32-bit; an odd data chunk is followed by one pad byte.
constexpr uint64_t MAX_DATA_BYTES = 0xFFFFFFFFull - 36 - 1;

}  // namespace

std::vector<uint8_t> wav_header(uint32_t channels, uint32_t rate, uint32_t data_bytes) {
    std::vector<uint8_t> h;
    h.reserve(44);
    put_tag(h, "RIFF");
    // Counts everything after this field: the other 36 header bytes, the data and its pad byte.
    // With 5 data bytes this is 36 + 5 + 1 = 42, while the data chunk's own size below stays 5.
    // MAX_DATA_BYTES keeps the sum from wrapping.
    put_word(h, 36 + data_bytes + (data_bytes & 1));
    put_tag(h, "WAVE");
    put_tag(h, "fmt ");
    put_word(h, 16);
    put_half(h, 1);  // PCM
    put_half(h, channels);
    put_word(h, rate);
    // Bytes per second at two bytes a sample: 44100 Hz stereo gives 176400, and the next field,
    // bytes per sample frame, gives 4.
    put_word(h, rate * channels * 2);
    put_half(h, channels * 2);
    put_half(h, 16);
    put_tag(h, "data");
    put_word(h, data_bytes);
    return h;
}

WavTrackDump::~WavTrackDump() {
    discard();
    audio_decoder_close(decoder_);
}

// Returns false so that callers can fail and return in one statement. The first message wins: a
// later "not open" failure, itself caused by the dropped output, does not hide the real reason.
bool WavTrackDump::fail(const std::string& message) {
    if (error_.empty()) error_ = message;
    discard();
    return false;
}

void WavTrackDump::discard() { out_.reset(); }

bool WavTrackDump::open(const MovieContainer& movie, uint32_t track, const std::string& output_path) {
    track_count_ = movie.header.track_count;
    // Must come before the format lookup below, which indexes the table with this number.
    if (track >= track_count_) {
        return fail("track " + std::to_string(track) + " does not exist: the movie has " +
                    std::to_string(track_count_) + (track_count_ == 1 ? " sound track" : " sound tracks"));
    }
    const uint32_t format = movie.audio_formats[track];
    const AudioKind kind = audio_format_kind(format);
    if (kind == AUDIO_KIND_NONE) {
        return fail("track " + std::to_string(track) + " carries no playable sound (neither transform kind)");
    }
    track_ = track;
    channels_ = audio_format_channels(format);
    rate_ = audio_format_rate(format);
    decoder_ = audio_decoder_open(static_cast<uint16_t>(rate_), channels_,
                                  kind == AUDIO_KIND_DCT ? AUDIO_DECODER_DCT : 0);
    if (decoder_ == nullptr) return fail(error_text);

    try {
        out_ = std::make_unique<OutputFile>(output_path);
    } catch (const std::runtime_error& e) {
        return fail(e.what());
    }
    // A file gets room for the header, completed by finish once the data size is known; a pipe or
    // device cannot go back, so its data waits until the size is known.
    if (!out_->seekable()) return true;
    // Reserves the 44 bytes that finish overwrites at offset 0. It goes through write, which does
    // not touch data_bytes_, so the header is not counted as sound.
    const std::vector<uint8_t> placeholder = wav_header(channels_, rate_, 0);
    return write(placeholder.data(), placeholder.size());
}

// Sizes are in bytes, also for samples. Without seeking, the bytes are kept in memory, so a long
// track to a pipe needs room for all its decoded sound.
bool WavTrackDump::write(const void* bytes, size_t size) {
    if (!out_->seekable()) {
        const auto* b = static_cast<const uint8_t*>(bytes);
        held_.insert(held_.end(), b, b + size);
        return true;
    }
    try {
        out_->write(bytes, size);
    } catch (const std::runtime_error& e) {
        return fail(e.what());
    }
    return true;
}

bool WavTrackDump::add_frame(const uint8_t* frame, uint32_t frame_size) {
    if (decoder_ == nullptr || out_ == nullptr) return fail("the dump is not open");
    // The walk is given room for the packets of all tracks, though just one of them is decoded
    // here.
    std::vector<SoundPacket> packets(track_count_);
    frame_walk(frame, frame_size, track_count_, packets.data(), nullptr);
    const SoundPacket packet = packets[track_];
    uint32_t expected = sound_packet_decoded_size(packet);
    // A frame without sound for this track is a success that adds nothing; no silence is written
    // in its place.
    if (packet.data == nullptr || expected == 0) return true;

    // The decoder's end lies 4 bytes past the packet, so it may read the frame's next bytes; past
    // the frame's end they read as 0. Four more zero bytes keep every position it can return
    // inside this buffer.
    const size_t packet_offset = static_cast<size_t>(packet.data - frame);
    const size_t frame_left = frame_size - packet_offset;  // from the packet's start to the frame's end
    // Refilling with zeros also clears what the previous packet left. For a packet of 100 bytes
    // with 102 left in the frame, the buffer has 108 bytes, 102 are copied, the rest stay 0 and
    // the decoder's end is at offset 104.
    packet_.assign(size_t{packet.length} + 8, 0);
    const size_t following = std::min<size_t>(frame_left, size_t{packet.length} + 4);
    std::memcpy(packet_.data(), packet.data, following);

    const uint8_t* base = packet_.data();
    const uint8_t* end = base + 4 + packet.length;
    // Decoding starts after the packet's first four bytes.
    const uint8_t* block = base + 4;
    // A block at or past the end uses no words and could only repeat silence up to the declared
    // count, however large that is: the packet ends there.
    while (static_cast<size_t>(block - base) < frame_left && block < end) {
        const int16_t* samples;
        uint32_t count;
        const uint8_t* next;
        audio_decoder_decode_block(decoder_, block, end, &samples, &count, &next);
        // The declared size caps the output: with 5000 bytes declared and blocks of 2048, the
        // takes are 2048, 2048 and 904. If the blocks run out first, the missing bytes are not
        // made up.
        const uint32_t take = count < expected ? count : expected;
        // Checked before the write, so the total always fits the 32-bit sizes of the header.
        if (data_bytes_ + take > MAX_DATA_BYTES) return fail("the track's sound is too long for a WAVE file");
        if (!write(samples, take)) return false;
        data_bytes_ += take;
        expected -= take;
        if (expected == 0) break;
        block = next;
    }
    return true;
}

bool WavTrackDump::finish() {
    if (decoder_ == nullptr || out_ == nullptr) return fail("the dump is not open");
    const std::vector<uint8_t> header = wav_header(channels_, rate_, static_cast<uint32_t>(data_bytes_));
    const uint8_t pad = 0;
    try {
        if (out_->seekable()) {
            // The pad follows the last sample directly, and is counted in the RIFF size but not in
            // the data size.
            if ((data_bytes_ & 1) != 0) out_->write(&pad, 1);
            out_->write_at(0, header.data(), header.size());
        } else {
            // The size is known now, so the final header can go first and the held data after it.
            out_->write(header.data(), header.size());
            out_->write(held_.data(), held_.size());
            if ((data_bytes_ & 1) != 0) out_->write(&pad, 1);
            held_.clear();
        }
        out_->commit();
    } catch (const std::runtime_error& e) {
        return fail(e.what());
    }
    // Releasing the committed output makes a second finish or a late add_frame fail instead of
    // writing again.
    out_.reset();
    return true;
}

namespace {

// Owns the open file, so every early return in decode_wav closes it. It is passed by pointer: a
// copy would close the same file twice.
struct MovieFile {
    std::FILE* file = nullptr;
    uint64_t size = 0;
    ~MovieFile() {
        if (file != nullptr) std::fclose(file);
    }
};

// The read callback for container_read, also called directly for frames. It returns the bytes
// actually read, 0 for a position past the end or a failed seek, so a caller must compare the
// result with the size it asked for.
size_t read_movie(void* context, uint64_t position, void* destination, size_t size) {
    auto* movie = static_cast<MovieFile*>(context);
    if (position > movie->size || std::fseek(movie->file, static_cast<long>(position), SEEK_SET) != 0)
        return 0;
    return std::fread(destination, 1, size, movie->file);
}

// Returns the exit status, so that callers can report and return in one statement.
int report(const std::string& message) {
    std::fprintf(stderr, "kivo decode: %s\n", message.c_str());
    return 1;
}

int report_file(const std::string& path, const std::string& reason) {
    std::fprintf(stderr, "%s\n", file_message(path, reason).c_str());
    return 1;
}

}  // namespace

int decode_wav(const std::string& movie_path, const std::string& output_path, uint32_t track, bool quiet) {
    MovieFile movie;
    movie.file = std::fopen(movie_path.c_str(), "rb");
    if (movie.file == nullptr) return report_file(movie_path, std::strerror(errno));
    if (std::fseek(movie.file, 0, SEEK_END) != 0) return report_file(movie_path, "cannot be read");
    const long length = std::ftell(movie.file);
    if (length < 0) return report_file(movie_path, "cannot be read");
    movie.size = static_cast<uint64_t>(length);

    MovieContainer container{};
    if (!container_read(&container, read_movie, &movie)) return report_file(movie_path, error_text);
    // Declared after a successful read, so the tables are released on every later return. The dump
    // is declared after it and is therefore destroyed first.
    struct Release {
        MovieContainer* c;
        ~Release() { container_release(c); }
    } release{&container};

    WavTrackDump dump;
    if (!dump.open(container, track, output_path)) return report(dump.error());

    const uint32_t frames = container.header.frame_count;
    std::vector<uint8_t> frame;
    const uint32_t start = ms_timer();
    uint32_t shown = start;
    // Frame numbers count from 1 here, so after a failure at n, n - 1 whole frames have been
    // decoded.
    for (uint32_t n = 1; n <= frames; ++n) {
        FrameLocation where{};
        frame_locate(container.frame_index, frames, n, &where);
        frame.resize(where.size);
        // The sum is made in 64 bits: offset 0xFFFFFF00 plus size 0x200 would wrap in 32 bits and
        // pass the test.
        if (uint64_t{where.offset} + where.size > movie.size ||
            read_movie(&movie, where.offset, frame.data(), where.size) != where.size) {
            // The sound of the whole frames before it is still written; the movie is no success.
            if (!quiet) std::fprintf(stderr, "\n");
            if (!dump.finish()) return report(dump.error());
            return report_file(movie_path, early_end_text(n - 1, frames));
        }
        if (!dump.add_frame(frame.data(), where.size)) return report(dump.error());

        const uint32_t now = ms_timer();
        // Redraws at most twice a second, and once more at the last frame. The unsigned difference
        // stays right when the timer wraps past zero.
        if (!quiet && (now - shown >= 500 || n == frames)) {
            shown = now;
            const double seconds = (now - start) / 1000.0;
            // Both divisions are guarded because the first frames can finish within the timer's
            // first millisecond. 300 of 900 frames after 2 s give 150 frames/s and 4 s left.
            const double speed = seconds > 0 ? n / seconds : 0;
            const double left = speed > 0 ? (frames - n) / speed : 0;
            std::fprintf(stderr, "\rframe %u of %u, %.0f frames/s, %.0f s left   ", n, frames, speed, left);
        }
    }
    if (!quiet) std::fprintf(stderr, "\n");
    if (!dump.finish()) return report(dump.error());
    return 0;
}

}  // namespace kivo::tools
