/*
 * Formats the movie's realtime record as one text line and makes room for it above the picture.
 * measure_statistics_text supplies the text size that reserve_statistics_band needs; the band it
 * returns is for draw_statistics_line, which fetches a fresh record at each call.
 */
#include "player/statistics_line.h"

#include <cstdio>

#include "platform/text_line.h"

namespace kivo {

std::string format_statistics_line(const RealtimeStats& r) {
    // A record over no time yet still divides by one.
    const uint32_t span = r.span == 0 ? 1 : r.span;
    // Tenths of a frame per second, with the span in milliseconds: 25 frames over 1001 give 249,
    // printed as 24.9.
    const uint32_t f = static_cast<uint32_t>(uint64_t{r.frames} * 10000 / span);
    // A rounded percentage; the + 1 on both sides keeps a goal of 0 from dividing by zero. 1 of 2
    // gives 2 * 1000 / 3 = 666, then 671 / 10 = 67.
    const uint32_t buffered =
        static_cast<uint32_t>((uint64_t{r.buffered} + 1) * 1000 / (uint64_t{r.buffer_goal} + 1) + 5) / 10;
    auto share = [span](uint32_t time) {
        return static_cast<int>(static_cast<uint32_t>(uint64_t{time} * 100 / span));
    };
    char line[256];
    std::snprintf(
        line, sizeof line,
        "Fr: %i, FPS: %i.%i, Buf: %i%%, Vid: %i%%, Aud: %i%%, Blit: %i%%, Read: %i%%, Back: %i%%, Rate: %i",
        static_cast<int>(r.frame), static_cast<int>(f / 10), static_cast<int>(f % 10),
        static_cast<int>(buffered), share(r.video_time), share(r.sound_time), share(r.blit_time),
        share(r.read_time + r.service_time_idle), share(r.service_time_busy), static_cast<int>(r.data_rate));
    return line;
}

StatisticsBand reserve_statistics_band(int32_t* window_width, int32_t* picture_x, int32_t* picture_y,
                                       int32_t* window_height, int32_t text_width, int32_t text_height) {
    // Takes the picture's old top before picture_y moves down by the text height.
    StatisticsBand band{0, *picture_y, 0, 0};
    // A 640 window under a 700 text moves the picture right by 30 & ~3 = 28, so the shift stays a
    // multiple of four.
    if (*window_width < text_width) {
        *picture_x += ((text_width - *window_width) / 2) & ~3;
        *window_width = text_width;
    }
    *window_height += text_height;
    *picture_y += text_height;
    band.right = *window_width;
    band.bottom = band.top + text_height;
    return band;
}

void measure_statistics_text(int32_t* width, int32_t* height) {
    int w = 0, h = 0;
    platform::text_line_measure(STATISTICS_SAMPLE_TEXT, &w, &h);
    *width = w + 8;
    *height = h;
}

void draw_statistics_line(platform::Window* window, const StatisticsBand& band, Movie* movie) {
    RealtimeStats stats{};
    movie_get_realtime(movie, &stats);
    const std::string line = format_statistics_line(stats);
    platform::text_line_draw(window, line.c_str(),
                             platform::Rect{band.left, band.top, band.right, band.bottom}, band.right / 2,
                             band.top, STATISTICS_TEXT_COLOUR, STATISTICS_BACK_COLOUR);
}

}  // namespace kivo
