// The statistics line in GDI text: the window's device context with its own font, drawn centred on
// an opaque band.
#include "platform/text_line.h"

#include "platform/win32/system_headers.h"

#include <cstring>

#include "platform/win32/window_internal.h"

namespace kivo::platform {
namespace {

// COLORREF keeps red in the low byte, so the channels swap ends: 0xFF8000 becomes 0x0080FF.
COLORREF colour_of(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// Null counts as empty, and longer text is cut to 32767 characters, so the length fits an int.
int length_of(const char* text) {
    const size_t n = text != nullptr ? std::strlen(text) : 0;
    return n > 0x7FFF ? 0x7FFF : static_cast<int>(n);
}

}  // namespace

bool text_line_measure(const char* text, int* width, int* height) {
    HDC screen = GetDC(nullptr);
    SIZE size{};
    const bool measured = screen != nullptr && GetTextExtentPoint32A(screen, text != nullptr ? text : "",
                                                                     length_of(text), &size) != 0;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    if (!measured) {
        // Without a measurement the size is an estimate of 7 by 14 pixels a character: 10
        // characters give 70 by 14, and the false result marks it as such.
        size.cx = 7 * length_of(text);
        size.cy = 14;
    }
    if (width != nullptr) *width = size.cx;
    if (height != nullptr) *height = size.cy;
    return measured;
}

bool text_line_draw(Window* window, const char* text, Rect band, int centre_x, int top, uint32_t foreground,
                    uint32_t background) {
    if (window == nullptr) return false;
    HDC dc = GetDC(window->hwnd);
    if (dc == nullptr) return false;
    SetTextColor(dc, colour_of(foreground));
    SetBkColor(dc, colour_of(background));
    SetTextAlign(dc, TA_CENTER | TA_TOP);
    const RECT area{band.left, band.top, band.right, band.bottom};
    // ETO_OPAQUE fills the whole band, so an empty or null text still wipes the old line, though
    // the function then returns false.
    const bool drawn = ExtTextOutA(dc, centre_x, top, ETO_OPAQUE, &area, text != nullptr ? text : "",
                                   static_cast<UINT>(length_of(text)), nullptr) != 0;
    ReleaseDC(window->hwnd, dc);
    return drawn && text != nullptr && *text != '\0';
}

bool text_line_render_mask(const char* text, std::vector<uint8_t>* coverage, int* width, int* height) {
    // The three outputs must not be null. They are emptied before the first check, so a false
    // result leaves no coverage and a size of 0 by 0.
    coverage->clear();
    *width = 0;
    *height = 0;
    if (text == nullptr || *text == '\0') return false;
    int w = 0, h = 0;
    // The estimated size is not accepted here: a bitmap sized by it could cut the text.
    if (!text_line_measure(text, &w, &h) || w <= 0 || h <= 0) return false;
    HDC screen = GetDC(nullptr);
    if (screen == nullptr) return false;
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = top_down_rgb32(w, h);
    void* bits = nullptr;
    HBITMAP bitmap =
        memory != nullptr ? CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    bool made = false;
    if (bitmap != nullptr && bits != nullptr) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        // White on black, as text_line_draw draws it: any pixel's red is its coverage.
        SetTextColor(memory, RGB(255, 255, 255));
        SetBkColor(memory, RGB(0, 0, 0));
        SetTextAlign(memory, TA_LEFT | TA_TOP);
        const RECT area{0, 0, w, h};
        made = ExtTextOutA(memory, 0, 0, ETO_OPAQUE, &area, text, static_cast<UINT>(length_of(text)),
                           nullptr) != 0;
        // GDI may hold drawing back in a batch; the pixels are read directly below, so it has to
        // be flushed first.
        GdiFlush();
        SelectObject(memory, old);
        if (made) {
            const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
            coverage->resize(count);
            const auto* pixels = static_cast<const uint32_t*>(bits);
            // Bits 16 to 23 hold red: 0x00808080 gives 128, about half covered.
            for (size_t i = 0; i < count; ++i) (*coverage)[i] = static_cast<uint8_t>(pixels[i] >> 16);
            *width = w;
            *height = h;
        }
    }
    // The pixels belong to the bitmap, so it is deleted only after they are copied, and after old
    // is back in the context.
    if (bitmap != nullptr) DeleteObject(bitmap);
    if (memory != nullptr) DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return made;
}

// The device context's own font: it has no file of its own to name.

}  // namespace kivo::platform
