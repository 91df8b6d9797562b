#pragma once
// Reads YUV4MPEG2 streams of 8-bit 4:2:0 pictures (or 8-bit gray, for alpha planes) from a file or
// from standard input ("-").
#include <cstdint>
#include <cstdio>
#include <string>

#include "encoder/picture.h"

namespace kivo::encoder {

class Y4mReader {
  public:
    Y4mReader() = default;
    Y4mReader(const Y4mReader&) = delete;
    Y4mReader& operator=(const Y4mReader&) = delete;
    ~Y4mReader();

    bool open(const std::string& path, std::string* error);

    int width() const { return width_; }
    int height() const { return height_; }
    uint32_t rate_numerator() const { return rate_num_; }
    uint32_t rate_denominator() const { return rate_den_; }
    bool gray() const { return gray_; }

    // Reads the next picture into picture (gray streams give chroma 128). Returns false at the end
    // of the stream (with error empty) or on a broken stream (with the reason in error).
    bool read(Picture& picture, std::string* error);
    // Reads only the luma plane of the next picture into plane (width x height bytes).
    bool read_luma(std::vector<uint8_t>& plane, std::string* error);

  private:
    bool read_header_line(std::string& line);
    bool read_frame_bytes(std::string* error);

    std::FILE* file_ = nullptr;
    bool owned_ = false;
    std::string path_;
    int width_ = 0, height_ = 0;
    uint32_t rate_num_ = 25, rate_den_ = 1;
    bool gray_ = false;
    uint32_t frames_read_ = 0;
    std::vector<uint8_t> frame_;
};

}  // namespace kivo::encoder
