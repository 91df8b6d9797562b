#pragma once
// The running statistics line above the picture with /Q.
#include <cstdint>
#include <string>

#include "engine/movie.h"
#include "platform/window.h"

namespace kivo {

// Measured to size the band: 100 characters as wide as a line can get.
constexpr const char* STATISTICS_SAMPLE_TEXT =
    "Fre: 2000, FPS: 100.0, Buf: 100%, Vid: 55%, Aud: 55%, Blit: 55%, Read: 55%, Back: 55%, Rate: 1000000";
constexpr uint32_t STATISTICS_TEXT_COLOUR = 0xFFFF00;  // yellow
constexpr uint32_t STATISTICS_BACK_COLOUR = 0x000000;

// The client-area rectangle the line is drawn in.
struct StatisticsBand {
    int32_t left, top, right, bottom;
};

// The line for one realtime record.
std::string format_statistics_line(const RealtimeStats& stats);

// Makes room for the line while the window is sized: the picture's offsets and the window's size
// grow (the window to at least the text's width, the picture centred in it). text_width and
// text_height are the measured size of the sample text.
StatisticsBand reserve_statistics_band(int32_t* window_width, int32_t* picture_x, int32_t* picture_y,
                                       int32_t* window_height, int32_t text_width, int32_t text_height);

// Measures the sample text as the window draws it (+8 on the width, as the band needs).
void measure_statistics_text(int32_t* width, int32_t* height);

// Draws the line of the movie's realtime statistics into the band.
void draw_statistics_line(platform::Window* window, const StatisticsBand& band, Movie* movie);

}  // namespace kivo
