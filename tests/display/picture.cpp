/*
 * Paints a test picture of palette colours into a locked display surface and checks that the
 * screen shows it. show_and_compare drives the work: it opens a window and a buffer, and for each
 * frame locks, writes, unlocks and blits. From the third frame on it captures the client area and
 * hands it to compare_shown. Writer and comparer share no stored picture: both derive a pixel's
 * colour from picture_rgb by position and variant, so the variant written must be the variant
 * compared.
 */
#include "picture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "convert/surface_types.h"
#include "platform/screen.h"

namespace kivo::test {
namespace {

// Saturated and mixed colours, all inside the YUV gamut once rounded.
const Rgb kPalette[16] = {
    {220, 40, 40},  {40, 200, 40},   {40, 40, 220},   {230, 230, 230}, {20, 20, 20},  {210, 200, 40},
    {40, 190, 200}, {200, 40, 190},  {128, 128, 128}, {64, 128, 192},  {192, 64, 32}, {32, 224, 96},
    {100, 60, 20},  {160, 200, 240}, {250, 160, 180}, {90, 90, 160},
};

// At (20, 30) the block is 2 * 4 + 1 = 9, and variant 2 picks (9 + 10) % 16 = 3, the light grey.
// Since 5 has no common factor with 16, variants 0 to 15 give a block 16 different colours.
Rgb picture_rgb(int x, int y, int variant) {
    int block = (y / BLOCK_H) % 4 * 4 + (x / BLOCK_W) % 4;
    return kPalette[(block + variant * 5) % 16];
}

struct Yuv {
    int y, u, v;
};

// Rounds before clamping, so 254.6 becomes 255 and -0.4 becomes 0.
int clamp8(double v) { return std::clamp(static_cast<int>(std::lround(v)), 0, 255); }

// Limited-range conversion with black at luma 16 and neutral chroma at 128. Grey 128 gives 16 +
// 219 * 128 / 255 = 125.9, so y is 126, and the chroma weights cancel to leave u and v at 128.
Yuv to_yuv(Rgb c) {
    double y = 16 + (65.481 * c.r + 128.553 * c.g + 24.966 * c.b) / 255;
    double u = 128 + (-37.797 * c.r - 74.203 * c.g + 112.0 * c.b) / 255;
    double v = 128 + (112.0 * c.r - 93.786 * c.g - 18.214 * c.b) / 255;
    return Yuv{clamp8(y), clamp8(u), clamp8(v)};
}

// Inverse of to_yuv, apart from rounding: luma 126 gives 1.164383 * 110 = 128.1, which is grey 128
// again.
Rgb to_rgb(Yuv c) {
    double y = 1.164383 * (c.y - 16);
    return Rgb{clamp8(y + 1.596027 * (c.v - 128)),
               clamp8(y - 0.391762 * (c.u - 128) - 0.812968 * (c.v - 128)),
               clamp8(y + 2.017232 * (c.u - 128))};
}

// Stores the low byte first whatever the host's byte order.
void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

// The mask drops the other flag bits, so a buffer's whole flags word may be passed as well as a
// bare type.
bool is_yuv(uint32_t type) {
    type &= COPY_SURFACE_MASK;
    return type == SURFACE_YUY2 || type == SURFACE_UYVY || type == SURFACE_YV12;
}

void write_picture(uint32_t type, uint8_t* pixels, int pitch, int width, int height, int variant) {
    type &= COPY_SURFACE_MASK;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = pixels + static_cast<ptrdiff_t>(y) * pitch;
        for (int x = 0; x < width; ++x) {
            Rgb c = picture_rgb(x, y, variant);
            Yuv q = to_yuv(c);
            switch (type) {
                case SURFACE_BGRX32:
                    row[4 * x] = static_cast<uint8_t>(c.b);
                    row[4 * x + 1] = static_cast<uint8_t>(c.g);
                    row[4 * x + 2] = static_cast<uint8_t>(c.r);
                    row[4 * x + 3] = 0;
                    break;
                case SURFACE_BGR24:
                    row[3 * x] = static_cast<uint8_t>(c.b);
                    row[3 * x + 1] = static_cast<uint8_t>(c.g);
                    row[3 * x + 2] = static_cast<uint8_t>(c.r);
                    break;
                case SURFACE_RGB565:
                    // Low bits are cut off, not rounded. {220, 40, 40} becomes 27, 10 and 5,
                    // packed as 0xD945.
                    put16(row + 2 * x,
                          static_cast<uint32_t>((c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3)));
                    break;
                case SURFACE_RGB555:
                    put16(row + 2 * x,
                          static_cast<uint32_t>((c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3)));
                    break;
                case SURFACE_YUY2:
                    row[2 * x] = static_cast<uint8_t>(q.y);
                    // Two neighbouring pixels share one chroma pair: the even one stores U, the
                    // odd one V. BLOCK_W is even, so both lie in the same block and the shared
                    // pair suits both.
                    row[2 * x + 1] = static_cast<uint8_t>(x % 2 ? q.v : q.u);
                    break;
                case SURFACE_UYVY:
                    row[2 * x] = static_cast<uint8_t>(x % 2 ? q.v : q.u);
                    row[2 * x + 1] = static_cast<uint8_t>(q.y);
                    break;
                case SURFACE_YV12: {
                    row[x] = static_cast<uint8_t>(q.y);
                    // One chroma sample covers 2 x 2 pixels, and the even block sizes keep those
                    // four in one colour. V comes before U: with pitch 64 and height 48, V starts
                    // at byte 3072 and U at 3072 + 32 * 24 = 3840. The height must be even, or the
                    // last V row would run into the U plane.
                    if (x % 2 == 0 && y % 2 == 0) {
                        uint8_t* v_plane = pixels + static_cast<ptrdiff_t>(pitch) * height;
                        uint8_t* u_plane = v_plane + static_cast<ptrdiff_t>(pitch / 2) * (height / 2);
                        v_plane[(y / 2) * (pitch / 2) + x / 2] = static_cast<uint8_t>(q.v);
                        u_plane[(y / 2) * (pitch / 2) + x / 2] = static_cast<uint8_t>(q.u);
                    }
                    break;
                }
                default:
                    break;
            }
        }
    }
}

// YUV types make the round trip through 8-bit YUV, so the expected colour already contains the
// rounding loss of the stored picture.
Rgb expected_colour(uint32_t type, int x, int y, int variant) {
    Rgb c = picture_rgb(x, y, variant);
    return is_yuv(type) ? to_rgb(to_yuv(c)) : c;
}

CompareResult compare_shown(const std::vector<uint32_t>& shown, int shown_width, const DisplayBuffer& b,
                            int variant, int tolerance, int screen_bits, bool stretched) {
    int shift_r = 0, shift_g = 0, shift_b = 0;
    // Drops the bits a 5-6-5 screen cannot hold. Differences are then counted in screen steps: 220
    // and 223 in red are both 27 and compare equal.
    if (screen_bits == 16) shift_r = 3, shift_g = 2, shift_b = 3;
    int bad = 0;
    std::ostringstream first;
    for (int dy = 0; dy < b.dest_height; ++dy) {
        for (int dx = 0; dx < b.dest_width; ++dx) {
            // Maps a shown pixel back to its buffer pixel, rounding down. With 64 pixels shown as
            // 128, dx 33 comes from sx 16. The product is taken in 64 bits so that large sizes
            // cannot overflow.
            int sx = static_cast<int>(static_cast<int64_t>(dx) * b.width / b.dest_width);
            int sy = static_cast<int>(static_cast<int64_t>(dy) * b.height / b.dest_height);
            if (stretched) {
                // Only well inside a block: a stretch may round its edges either way.
                int bx = sx % BLOCK_W, by = sy % BLOCK_H;
                if (bx < 2 || bx > BLOCK_W - 3 || by < 2 || by > BLOCK_H - 3) continue;
            }
            Rgb want = expected_colour(b.flags, sx, sy, variant);
            uint32_t got = shown[static_cast<size_t>(dy) * shown_width + dx];
            int gr = static_cast<int>(got >> 16 & 0xFF), gg = static_cast<int>(got >> 8 & 0xFF),
                gb = static_cast<int>(got & 0xFF);
            int d = std::max({std::abs((gr >> shift_r) - (want.r >> shift_r)),
                              std::abs((gg >> shift_g) - (want.g >> shift_g)),
                              std::abs((gb >> shift_b) - (want.b >> shift_b))});
            if (d > tolerance) {
                // Keeps the first mismatch in row order for the message, while the count goes on
                // over the rest.
                if (bad == 0)
                    first << "at (" << dx << ", " << dy << ") shown " << gr << "," << gg << "," << gb
                          << " expected " << want.r << "," << want.g << "," << want.b;
                ++bad;
            }
        }
    }
    if (bad == 0) return {true, ""};
    std::ostringstream out;
    out << bad << " pixels differ, first " << first.str();
    return {false, out.str()};
}

std::string show_and_compare(uint32_t open_flags, int dest_width, int dest_height, const Capture& capture,
                             int tolerance) {
    const int width = 64, height = 48;
    // A size of 0 falls back to the buffer's own. Pass both sizes or neither, since dest_width
    // alone decides below whether scaling is requested.
    int client_w = dest_width ? dest_width : width, client_h = dest_height ? dest_height : height;
    platform::WindowOptions options;
    options.title = "display test";
    options.x = 40;
    options.y = 40;
    options.client_width = client_w;
    options.client_height = client_h;
    platform::Window* window = platform::window_create(options);
    if (!window) return "no window";
    // Let the window appear before drawing into it (a loaded server may take its time).
    platform::WindowEvent event;
    const auto patience = std::chrono::seconds(30);
    for (auto until = std::chrono::steady_clock::now() + patience;
         std::chrono::steady_clock::now() < until;) {
        while (platform::window_peek_event(&event)) {
        }
        if (platform::window_is_visible(window)) break;
        sleep_ms(10);
    }
    std::string failure;
    DisplayBuffer* b = buffer_open(window, width, height, open_flags);
    if (!b) {
        failure = std::string("open failed: ") + buffer_error_text;
    } else if (dest_width && !buffer_set_scale(b, dest_width, dest_height)) {
        failure = "scale refused";
    } else {
        buffer_set_offset(b, 0, 0);
        bool stretched = b->dest_width != b->width || b->dest_height != b->height;
        bool yuv = is_yuv(b->flags);
        int bits = platform::screen_bits();
        std::vector<uint32_t> shown(static_cast<size_t>(client_w) * client_h);
        // Frames until what is shown matches, for servers that show late; a capture that fails
        // (the window not mapped yet) is tried again as well.
        const auto until = std::chrono::steady_clock::now() + patience;
        for (int frame = 0;; ++frame) {
            // Variants 0 and 1 are shown but not captured. They give each block a colour different
            // from variant 2, so an older frame still on the screen cannot pass for the final one.
            int variant = frame < 2 ? frame : 2;
            if (!buffer_lock(b)) {
                failure = "lock failed";
                break;
            }
            if (!b->pixels || b->pitch <= 0) {
                failure = "lock gave no pixels";
                buffer_unlock(b);
                break;
            }
            write_picture(b->flags, b->pixels, b->pitch, width, height, variant);
            buffer_unlock(b);
            buffer_blit(b, nullptr, 1);
            while (platform::window_peek_event(&event)) {
            }
            if (frame < 2) continue;
            if (!capture(window, client_w, client_h, shown)) {
                failure = "capture failed";
            } else {
                // On a 16-bit screen colours are compared in its own steps of 4 to 8 levels.
                int allowed = stretched || yuv ? (bits == 16 ? (tolerance + 3) / 4 : tolerance) : 0;
                // Plain RGB gets no allowance. On a 16-bit screen a tolerance of 6 becomes (6 + 3)
                // / 4 = 2 steps.
                CompareResult r = compare_shown(shown, client_w, *b, variant, allowed, bits, stretched);
                failure = r.ok ? "" : r.detail;
                if (r.ok) break;
            }
            // Checked after the capture, so at least one is tried. On timeout the last failure
            // text is the one returned.
            if (std::chrono::steady_clock::now() >= until) break;
            sleep_ms(100);
        }
    }
    buffer_close(b);
    platform::window_destroy(window);
    return failure;
}

}  // namespace kivo::test

#include <thread>
namespace kivo::test {
void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
}  // namespace kivo::test
