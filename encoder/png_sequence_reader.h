#pragma once
// Reads a numbered sequence of PNG files ("frame%04d.png", counting from 0 or 1) or a single PNG
// file as pictures; a PNG with an alpha channel gives the pictures an alpha plane.
#include <string>

#include "encoder/picture.h"

namespace kivo::encoder {

// Studio-range BT.601 conversion of interleaved 8-bit RGB(A) pixels into a 4:2:0 picture.
void rgba_to_picture(const uint8_t* rgba, int width, int height, bool keep_alpha, Picture& picture);

class PngSequenceReader {
  public:
    // Finds the first file of the pattern; fails when there is none.
    bool open(const std::string& pattern, std::string* error);

    int width() const { return width_; }
    int height() const { return height_; }
    bool has_alpha() const { return alpha_; }
    // Pictures the sequence holds (consecutive numbers from the first).
    int count() const;

    // The next picture; false at the end (error empty) or for an unreadable file (error set).
    bool read(Picture& picture, std::string* error);

  private:
    std::string name_for(int number) const;

    std::string pattern_;
    bool numbered_ = false;
    int next_ = 0;
    bool done_ = false;
    int width_ = 0, height_ = 0;
    bool alpha_ = false;
};

}  // namespace kivo::encoder
