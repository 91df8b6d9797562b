// The statistics line in GDI text: the window's device context with its own font, drawn centred on
// an opaque band.
#include "platform/text_line.h"

#include "platform/win32/system_headers.h"

#include <cstring>

#include "platform/win32/window_internal.h"

namespace kivo::platform {
namespace {

COLORREF colour_of(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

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
    const bool drawn = ExtTextOutA(dc, centre_x, top, ETO_OPAQUE, &area, text != nullptr ? text : "",
                                   static_cast<UINT>(length_of(text)), nullptr) != 0;
    ReleaseDC(window->hwnd, dc);
    return drawn && text != nullptr && *text != '\0';
}

// The device context's own font: it has no file of its own to name.

}  // namespace kivo::platform
