#include "player/osd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/timer.h"
#include "convert/surface_types.h"
#include "display/display_buffer.h"
#include "engine/movie.h"
#include "format/container.h"
#include "platform/text_line.h"
#include "player/osd_draw.h"
#include "player/player.h"
#include "player/test_hooks.h"

namespace kivo {
namespace {

// Sizes in buffer pixels: the display scales with the picture.
constexpr int32_t MARGIN = 4;
constexpr int32_t PADDING = 3;
constexpr int32_t BAR_MIN_HEIGHT = 3;
constexpr int32_t BAR_MAX_HEIGHT = 8;
// The part of the picture's bottom a press counts as on the bar, in client pixels: a thin bar is
// hard to hit exactly.
constexpr int32_t BAR_PRESS_HEIGHT = 16;
constexpr uint8_t BOX_LEVEL = 0;
constexpr uint8_t TEXT_LEVEL = 255;
constexpr uint8_t BAR_LEVEL = 72;
constexpr uint8_t BAR_FILL_LEVEL = 232;

struct RenderedLine {
    std::string text;
    OsdMask mask;
};

struct OsdState {
    bool message_up;
    OsdMessage message;
    uint32_t message_until;
    bool bar_up;
    uint32_t bar_until;
    uint32_t shown_at;       // when the message or the bar last went up
    uint32_t message_count;  // messages shown over the run

    // What is drawn in the buffer now, and the picture under it, in the order it was saved.
    bool drawn;
    const DisplayBuffer* drawn_on;
    int32_t drawn_dest_x, drawn_dest_y;  // where a direct-to-screen buffer's pixels were
    OsdSavedRegion saved_box, saved_bar;

    std::vector<RenderedLine> lines;  // the message's lines as last rendered
};
OsdState osd;

bool passed(uint32_t deadline, uint32_t now) { return static_cast<int32_t>(now - deadline) >= 0; }

bool osd_allowed() {
    return player.movie != nullptr && player.buffer != nullptr && !player.end_picture_mode &&
           !screensaver_running_mode() && !screensaver_preview_mode();
}

OsdSurface surface_of(const DisplayBuffer* b) {
    return OsdSurface{b->pixels, b->pitch, b->width, b->height, b->flags & COPY_SURFACE_MASK};
}

// The part of the buffer the copy-out writes: the movie's picture from the top-left corner.
OsdRect picture_area(const DisplayBuffer* b) {
    const Movie* m = player.movie;
    const int32_t w = m ? std::min<int32_t>(b->width, static_cast<int32_t>(m->width)) : 0;
    const int32_t h = m ? std::min<int32_t>(b->height, static_cast<int32_t>(m->height)) : 0;
    return OsdRect{0, 0, w, h};
}

int32_t bar_height(int32_t picture_height) {
    return std::clamp(picture_height / 48, BAR_MIN_HEIGHT, BAR_MAX_HEIGHT);
}

// The saved picture still belongs to this buffer's pixels.
bool drawn_here(const DisplayBuffer* b) {
    if (!osd.drawn || osd.drawn_on != b) return false;
    return !b->direct_to_screen || (b->dest_x == osd.drawn_dest_x && b->dest_y == osd.drawn_dest_y);
}

// Puts the picture back under what was drawn (the bar first: it was saved last, over the box where
// the two meet). Adds the areas written to rects.
void give_back(const DisplayBuffer* b, std::vector<OsdRect>* rects) {
    if (!osd.drawn) return;
    if (drawn_here(b)) {
        const OsdSurface s = surface_of(b);
        for (OsdSavedRegion* saved : {&osd.saved_bar, &osd.saved_box})
            if (saved->restore(s) && rects) rects->push_back(saved->rect());
    }
    osd.saved_bar.clear();
    osd.saved_box.clear();
    osd.drawn = false;
}

const OsdMask& line_mask(size_t i, const std::string& text) {
    if (osd.lines.size() <= i) osd.lines.resize(i + 1);
    RenderedLine& line = osd.lines[i];
    if (line.text != text || line.mask.coverage.empty()) {
        line.text = text;
        int w = 0, h = 0;
        platform::text_line_render_mask(text.c_str(), &line.mask.coverage, &w, &h);
        line.mask.width = w;
        line.mask.height = h;
    }
    return line.mask;
}

void draw_message(const OsdSurface& s, const OsdRect& area, std::vector<OsdRect>* rects) {
    const std::vector<std::string> texts = osd_message_lines(osd.message);
    int32_t width = 0, height = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        const OsdMask& mask = line_mask(i, texts[i]);
        width = std::max(width, mask.width);
        height += mask.height;
    }
    const OsdRect box = osd_fit_rect(
        s, OsdRect{area.x + MARGIN, area.y + MARGIN, std::min(width + 2 * PADDING, area.width - 2 * MARGIN),
                   std::min(height + 2 * PADDING, area.height - 2 * MARGIN)});
    if (osd_rect_empty(box)) return;
    osd.saved_box.save(s, box);
    osd_fill_grey(s, box, BOX_LEVEL);
    int32_t y = area.y + MARGIN + PADDING;
    for (size_t i = 0; i < texts.size(); ++i) {
        const OsdMask& mask = osd.lines[i].mask;
        osd_draw_mask(s, box, mask, area.x + MARGIN + PADDING, y, BOX_LEVEL, TEXT_LEVEL);
        y += mask.height;
    }
    if (rects) rects->push_back(osd.saved_box.rect());
}

void draw_bar(const OsdSurface& s, const OsdRect& area, std::vector<OsdRect>* rects) {
    const Movie* m = player.movie;
    const int32_t h = bar_height(area.height);
    const OsdRect bar = osd_fit_rect(s, OsdRect{area.x, area.y + area.height - h, area.width, h});
    if (osd_rect_empty(bar)) return;
    osd.saved_bar.save(s, bar);
    osd_fill_grey(s, bar, BAR_LEVEL);
    const uint32_t frame = player.shown_frame != 0 ? player.shown_frame : 1;
    const int32_t filled = osd_bar_fill(frame, m->frame_count, area.width);
    osd_fill_grey(s, OsdRect{area.x, bar.y, filled, bar.height}, BAR_FILL_LEVEL);
    if (rects) rects->push_back(osd.saved_bar.rect());
}

// Draws what is up into the locked buffer over the picture it holds now, keeping that picture.
void draw_up(const DisplayBuffer* b, std::vector<OsdRect>* rects) {
    if (!osd.message_up && !osd.bar_up) return;
    const OsdSurface s = surface_of(b);
    const OsdRect area = picture_area(b);
    if (osd_rect_empty(area)) return;
    osd.drawn = true;
    osd.drawn_on = b;
    osd.drawn_dest_x = b->dest_x;
    osd.drawn_dest_y = b->dest_y;
    if (osd.message_up) draw_message(s, area, rects);
    if (osd.bar_up) draw_bar(s, area, rects);
}

void trace_hidden() { trace("osd hidden after %u ms", ms_timer() - osd.shown_at); }

// Draws the display as it stands now, between frames: the picture back, then what is up over it,
// and only the areas that changed blitted.
void redraw_now() {
    DisplayBuffer* b = player.buffer;
    if (b == nullptr) return;
    const bool was_drawn = osd.drawn;
    if (!osd_allowed()) {
        osd_forget();
        return;
    }
    // The unlock ends a whole copy a move asked for; the next frame must still make it.
    const uint32_t whole_copy_asked = b->flags & COPY_ALL;
    if (!buffer_lock(b)) return;  // minimised or lost: the next frame's copy draws it
    std::vector<OsdRect> rects;
    give_back(b, &rects);
    draw_up(b, &rects);
    buffer_unlock(b);
    b->flags |= whole_copy_asked;
    if (!rects.empty() && (b->dest_width != b->width || b->dest_height != b->height)) {
        // Scaled, a part of the buffer lands on other screen pixels than the whole picture puts it
        // on (each edge rounds on its own): the screen must be the picture as a whole blit shows it.
        buffer_blit(b, nullptr, 1);
    } else if (!rects.empty()) {
        std::vector<BufferRect> blits;
        for (const OsdRect& r : rects) blits.push_back(BufferRect{r.x, r.y, r.width, r.height});
        buffer_blit(b, blits.data(), static_cast<int>(blits.size()));
    }
    if (was_drawn && !osd.drawn) trace_hidden();
}

const char* message_name(OsdMessage message) {
    switch (message) {
        case OsdMessage::position:
            return player.user_paused ? "paused" : "position";
        case OsdMessage::volume:
            return "volume";
        case OsdMessage::facts:
            return "facts";
    }
    return "";
}

std::string track_text(const Movie* m, uint32_t t) {
    const uint32_t format = m->track_formats[t];
    bool playing = false;
    for (uint32_t k = 0; k < m->sound.open_track_count; ++k)
        playing = playing || m->sound.track_index[k] == t;
    char text[96];
    std::snprintf(text, sizeof text, "  track %u: %u Hz, %s, %u-bit%s", m->track_ids[t],
                  audio_format_rate(format), audio_format_channels(format) == 2 ? "stereo" : "mono",
                  audio_format_bits(format), playing ? ", playing" : "");
    return text;
}

}  // namespace

std::string osd_rate_text(uint32_t numerator, uint32_t denominator) {
    if (numerator == 0 || denominator == 0) return "as fast as possible";
    char text[64];
    if (numerator % denominator == 0) {
        std::snprintf(text, sizeof text, "%u", numerator / denominator);
        return text;
    }
    // Three decimals at most, without trailing zeros; a rate they do not give exactly adds its fraction.
    const uint64_t thousandths = (uint64_t{numerator} * 1000 + denominator / 2) / denominator;
    std::snprintf(text, sizeof text, "%llu.%03llu", static_cast<unsigned long long>(thousandths / 1000),
                  static_cast<unsigned long long>(thousandths % 1000));
    std::string rate = text;
    while (rate.back() == '0') rate.pop_back();
    if (uint64_t{numerator} * 1000 % denominator != 0) {
        std::snprintf(text, sizeof text, " (%u/%u)", numerator, denominator);
        rate += text;
    }
    return rate;
}

std::string osd_volume_text(int32_t volume, bool muted, int32_t floor) {
    if (muted) return "Muted";
    if (volume < floor) return "Volume: 0%";
    char text[64];
    std::snprintf(text, sizeof text, "Volume: %ld%% (%.1f dB)",
                  std::lround(100.0 * std::pow(10.0, volume / 2000.0)), volume / 100.0);
    return text;
}

uint32_t osd_bar_frame(int64_t x, int64_t width, uint32_t frame_count) {
    if (frame_count == 0) return 0;
    if (width <= 0 || x < 0) return 1;
    if (x >= width) return frame_count;
    return static_cast<uint32_t>(x * frame_count / width) + 1;
}

int32_t osd_bar_fill(uint32_t frame, uint32_t frame_count, int32_t width) {
    if (frame_count == 0 || width <= 0) return 0;
    if (frame > frame_count) frame = frame_count;
    // Rounded up: the last pixel filled is the one the frame's stretch ends in, so a press there goes
    // to the frame shown.
    return static_cast<int32_t>((int64_t{frame} * width + frame_count - 1) / frame_count);
}

std::vector<std::string> osd_message_lines(OsdMessage message) {
    const Movie* m = player.movie;
    std::vector<std::string> lines;
    if (m == nullptr) return lines;
    const uint64_t num = m->file_rate_numerator, den = m->file_rate_denominator;
    const bool timed = num != 0 && den != 0;
    const uint64_t length = timed ? uint64_t{m->frame_count} * den / num : 0;
    char text[160];
    switch (message) {
        case OsdMessage::position:
            if (player.user_paused) lines.push_back("Paused");
            lines.push_back(position_text(m, player.shown_frame));
            if (lines.back().empty()) {
                std::snprintf(text, sizeof text, "Frame %u / %u", player.shown_frame, m->frame_count);
                lines.back() = text;
            }
            break;
        case OsdMessage::volume:
            lines.push_back(osd_volume_text(player.volume, player.muted, VOLUME_FLOOR));
            break;
        case OsdMessage::facts: {
            if (!player.title_name.empty()) lines.push_back(player.title_name);
            std::snprintf(text, sizeof text, "Size: %u x %u", m->width, m->height);
            lines.push_back(text);
            lines.push_back("Rate: " + osd_rate_text(m->file_rate_numerator, m->file_rate_denominator) +
                            " frames/s");
            std::snprintf(text, sizeof text, "Frames: %u (%s)", m->frame_count, clock_text(length).c_str());
            lines.push_back(text);
            lines.push_back(std::string("Version: ") + (m->version != 0 ? m->version : '?'));
            std::snprintf(text, sizeof text, "Tracks: %u", m->track_count);
            lines.push_back(m->track_count == 0 ? std::string("Tracks: none") : std::string(text));
            // A movie may carry up to 256 tracks: the picture has room for a few.
            constexpr uint32_t LISTED = 4;
            for (uint32_t t = 0; t < m->track_count && t < LISTED; ++t) lines.push_back(track_text(m, t));
            if (m->track_count > LISTED) lines.push_back("  ...");
            const char* style = buffer_style_name(player.buffer);
            lines.push_back(std::string("Blit style: ") + (style ? style : "none"));
            break;
        }
    }
    return lines;
}

void osd_show(OsdMessage message) {
    if (!osd_allowed()) return;
    osd.message_up = true;
    osd.message = message;
    osd.shown_at = ms_timer();
    osd.message_until = osd.shown_at + (message == OsdMessage::facts ? OSD_FACTS_MS : OSD_MESSAGE_MS);
    ++osd.message_count;
    redraw_now();
    trace("osd show %s", message_name(message));
}

void osd_show_bar() {
    if (!osd_allowed()) return;
    const bool was_up = osd.bar_up;
    osd.bar_up = true;
    osd.shown_at = ms_timer();
    osd.bar_until = osd.shown_at + OSD_BAR_MS;
    if (was_up) return;  // the frames, or the seek that asked for it, draw it anew
    redraw_now();
    trace("osd bar");
}

bool osd_press(int x, int y) {
    const DisplayBuffer* b = player.buffer;
    const Movie* m = player.movie;
    if (!osd.bar_up || !osd_allowed() || b->dest_width <= 0 || b->dest_height <= 0 || b->height <= 0)
        return false;
    if ((player.settings.disabled_controls & CONTROL_SKIP) != 0) return false;
    const int64_t picture_bottom = int64_t{b->offset_y} + b->dest_height;
    const int32_t area_height = picture_area(b).height;
    const int64_t bar_top =
        b->offset_y + int64_t{area_height - bar_height(area_height)} * b->dest_height / b->height;
    const int64_t zone_top = std::min<int64_t>(bar_top, picture_bottom - BAR_PRESS_HEIGHT);
    if (y < zone_top || y >= picture_bottom || x < b->offset_x || x >= int64_t{b->offset_x} + b->dest_width)
        return false;
    const uint32_t to = osd_bar_frame(x - b->offset_x, b->dest_width, m->frame_count);
    trace("osd press on the bar at %d: frame %u", x - b->offset_x, to);
    if (seek_to_frame(to)) {
        osd_show(OsdMessage::position);
        osd_show_bar();
    }
    return true;
}

void osd_tick() {
    if (!osd.message_up && !osd.bar_up) return;
    const uint32_t now = ms_timer();
    if (test_osd_held(osd.message_count)) return;
    bool changed = false;
    if (osd.message_up && passed(osd.message_until, now)) {
        osd.message_up = false;
        changed = true;
    }
    if (osd.bar_up && passed(osd.bar_until, now)) {
        osd.bar_up = false;
        changed = true;
    }
    if (changed) redraw_now();
}

void osd_forget() {
    const bool was_drawn = osd.drawn;
    osd.message_up = false;
    osd.bar_up = false;
    osd.saved_bar.clear();
    osd.saved_box.clear();
    osd.drawn = false;
    osd.drawn_on = nullptr;
    if (was_drawn) trace_hidden();
}

bool osd_showing() { return osd.message_up || osd.bar_up; }

bool OsdFrameTarget::lock(Destination* destination) {
    if (!DisplayBufferTarget::lock(destination)) return false;
    was_drawn_ = osd.drawn;
    if (osd.drawn) give_back(buffer_, nullptr);
    return true;
}

void OsdFrameTarget::unlock() {
    if ((osd.message_up || osd.bar_up) && osd_allowed() && buffer_ == player.buffer)
        draw_up(buffer_, nullptr);
    DisplayBufferTarget::unlock();
    if (was_drawn_ && !osd.drawn) trace_hidden();
}

}  // namespace kivo
