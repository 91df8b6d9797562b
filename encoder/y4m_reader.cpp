/*
 * Turns a YUV4MPEG2 stream into pictures, one per call. open() must succeed first: it parses the
 * stream header into the size and chroma form that fix how many bytes a frame takes. read() and
 * read_luma() then share one step that loads a whole frame into frame_, a buffer kept between
 * calls, and copy out the planes wanted. Both advance the same stream, so a frame taken by one is
 * gone for the other.
 */
#include "encoder/y4m_reader.h"

#include <cstring>
#include <sstream>

namespace kivo::encoder {

Y4mReader::~Y4mReader() {
    if (file_ != nullptr && owned_) {
        std::fclose(file_);
    }
}

// On failure line keeps what was read so far, which read_frame_bytes uses to tell a finished
// stream from a cut header.
bool Y4mReader::read_header_line(std::string& line) {
    line.clear();
    for (;;) {
        const int c = std::fgetc(file_);
        if (c == EOF) {
            return false;
        }
        if (c == '\n') {
            return true;
        }
        // Bounds the memory spent on input that has no newline, such as a binary file.
        if (line.size() > 4096) {
            return false;
        }
        line.push_back(static_cast<char>(c));
    }
}

bool Y4mReader::open(const std::string& path, std::string* error) {
    path_ = path;
    auto fail = [&](const std::string& text) {
        if (error != nullptr) {
            *error = path + ": " + text;
        }
        return false;
    };
    if (path == "-") {
        file_ = stdin;
        owned_ = false;
    } else {
        file_ = std::fopen(path.c_str(), "rb");
        owned_ = true;
        if (file_ == nullptr) {
            return fail("cannot open file");
        }
    }
    std::string line;
    if (!read_header_line(line) || line.rfind("YUV4MPEG2", 0) != 0) {
        return fail("not a YUV4MPEG2 stream");
    }
    std::istringstream tokens(line.substr(9));
    std::string token;
    std::string chroma = "420jpeg";
    while (tokens >> token) {
        const char tag = token[0];
        const std::string value = token.substr(1);
        if (tag == 'W') {
            width_ = std::atoi(value.c_str());
        } else if (tag == 'H') {
            height_ = std::atoi(value.c_str());
        } else if (tag == 'F') {
            // F30000:1001 gives 30000 over 1001; a malformed or zero ratio such as F0:0 leaves the
            // default of 25 over 1.
            unsigned long num = 0, den = 0;
            if (std::sscanf(value.c_str(), "%lu:%lu", &num, &den) == 2 && num > 0 && den > 0) {
                rate_num_ = static_cast<uint32_t>(num);
                rate_den_ = static_cast<uint32_t>(den);
            }
        } else if (tag == 'C') {
            chroma = value;
        } else if (tag == 'I') {
            if (value != "p" && value != "?") {
                return fail("interlaced pictures are not supported");
            }
        }
    }
    // atoi gives 0 for text without a number, so a garbled size fails here like a missing one.
    if (width_ <= 0 || height_ <= 0 || width_ > 32767 || height_ > 32767) {
        return fail("missing or impossible picture size");
    }
    // Names must match exactly, so 420p10 with its wider samples is refused.
    if (chroma == "mono") {
        gray_ = true;
    } else if (chroma != "420jpeg" && chroma != "420paldv" && chroma != "420" && chroma != "420mpeg2") {
        return fail("unsupported chroma layout C" + chroma +
                    " (only 8-bit 4:2:0 or mono is read; ffmpeg converts with -pix_fmt yuv420p)");
    }
    return true;
}

bool Y4mReader::read_frame_bytes(std::string* error) {
    if (error != nullptr) {
        error->clear();
    }
    std::string line;
    if (!read_header_line(line)) {
        // Nothing read before the end means the stream stopped between frames, and error stays
        // empty.
        if (!line.empty() && error != nullptr) {
            *error =
                path_ + ": truncated header of frame " + std::to_string(frames_read_) + " (counting from 0)";
        }
        return false;
    }
    if (line.rfind("FRAME", 0) != 0) {
        if (error != nullptr) {
            *error = path_ + ": bad header of frame " + std::to_string(frames_read_) + " (counting from 0)";
        }
        return false;
    }
    const size_t luma = static_cast<size_t>(width_) * height_;
    // Odd sizes round up: 5 x 3 has 15 luma bytes and two chroma planes of 3 x 2, 27 in all.
    const size_t chroma = gray_ ? 0 : 2 * static_cast<size_t>((width_ + 1) / 2) * ((height_ + 1) / 2);
    frame_.resize(luma + chroma);
    if (std::fread(frame_.data(), 1, frame_.size(), file_) != frame_.size()) {
        if (error != nullptr) {
            *error = path_ + ": truncated frame " + std::to_string(frames_read_) + " (counting from 0)";
        }
        return false;
    }
    ++frames_read_;
    return true;
}

bool Y4mReader::read(Picture& picture, std::string* error) {
    if (!read_frame_bytes(error)) {
        return false;
    }
    picture.allocate(width_, height_, false);
    // The plane sizes double as offsets into frame_, so the picture's planes must be packed as
    // tightly as the stream's.
    const size_t luma = picture.luma.size();
    std::memcpy(picture.luma.data(), frame_.data(), luma);
    if (!gray_) {
        std::memcpy(picture.cb.data(), frame_.data() + luma, picture.cb.size());
        std::memcpy(picture.cr.data(), frame_.data() + luma + picture.cb.size(), picture.cr.size());
    }
    return true;
}

// Chroma is still read and then dropped, which leaves the stream at the next FRAME line.
bool Y4mReader::read_luma(std::vector<uint8_t>& plane, std::string* error) {
    if (!read_frame_bytes(error)) {
        return false;
    }
    plane.assign(frame_.begin(), frame_.begin() + static_cast<std::ptrdiff_t>(width_) * height_);
    return true;
}

}  // namespace kivo::encoder
