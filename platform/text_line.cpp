/*
 * Renders a line of text with SDL_ttf, either into a window or into a byte mask. The three public
 * functions share one font, which font() loads on first use and keeps in font_state, so sizes,
 * drawing and mask agree. Drawing goes from text to surface to texture to renderer; the mask stops
 * at the surface and copies out one colour channel. Without a font, measuring falls back to an
 * estimate and drawing still fills the band.
 */
#include "platform/text_line.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/window_internal.h"

namespace kivo::platform {
namespace {

constexpr int FONT_PIXELS = 12;

// Where distributions put DejaVu Sans; KIVO_FONT names another file first.
const char* const kFontCandidates[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans.ttf",
    "/usr/local/share/fonts/DejaVuSans.ttf",
};

struct FontState {
    bool tried;
    TTF_Font* font;
};
FontState font_state;

TTF_Font* font() {
    if (font_state.tried) return font_state.font;
    // Set before the attempt, so a failure is remembered too and later calls return null without
    // searching the disk again.
    font_state.tried = true;
    if (TTF_WasInit() == 0 && TTF_Init() != 0) return nullptr;
    const char* chosen = std::getenv("KIVO_FONT");
    if (chosen && *chosen) font_state.font = TTF_OpenFont(chosen, FONT_PIXELS);
    // The list also serves when KIVO_FONT names a file that cannot be opened; the first font that
    // loads ends the search.
    for (const char* candidate : kFontCandidates) {
        if (font_state.font) break;
        font_state.font = TTF_OpenFont(candidate, FONT_PIXELS);
    }
    return font_state.font;
}

SDL_Color colour_of(uint32_t rgb) {
    // The casts keep the low 8 bits of each shift: 0x102030 gives red 0x10, green 0x20 and blue
    // 0x30.
    return SDL_Color{static_cast<Uint8>(rgb >> 16), static_cast<Uint8>(rgb >> 8), static_cast<Uint8>(rgb),
                     255};
}

}  // namespace

bool text_line_measure(const char* text, int* width, int* height) {
    int w = 0, h = 0;
    bool measured = false;
    if (TTF_Font* f = font()) measured = TTF_SizeUTF8(f, text ? text : "", &w, &h) == 0;
    // Covers both a missing font and a failed size call, replacing whatever the latter left in w
    // and h. "abc" is then taken as 21 by 14.
    if (!measured) {
        w = 7 * static_cast<int>(text ? std::strlen(text) : 0);
        h = 14;
    }
    if (width) *width = w;
    if (height) *height = h;
    return measured;
}

bool text_line_draw(Window* window, const char* text, Rect band, int centre_x, int top, uint32_t foreground,
                    uint32_t background) {
    if (!window_begin_drawing(window)) return false;
    SDL_Color back = colour_of(background);
    SDL_SetRenderDrawColor(window->renderer, back.r, back.g, back.b, 255);
    SDL_Rect area{band.left, band.top, band.right - band.left, band.bottom - band.top};
    if (area.w > 0 && area.h > 0) SDL_RenderFillRect(window->renderer, &area);
    bool drawn = false;
    TTF_Font* f = font();
    if (f && text && *text) {
        // The shaded surface is opaque, so its background must be the band's colour for the
        // smoothed glyph edges to blend into the band.
        SDL_Surface* rendered = TTF_RenderUTF8_Shaded(f, text, colour_of(foreground), back);
        if (rendered) {
            SDL_Texture* texture = SDL_CreateTextureFromSurface(window->renderer, rendered);
            if (texture) {
                // Half the width goes left of the centre, rounded down: a text 41 wide centred on
                // 100 starts at 80.
                SDL_Rect place{centre_x - rendered->w / 2, top, rendered->w, rendered->h};
                drawn = SDL_RenderCopy(window->renderer, texture, nullptr, &place) == 0;
                SDL_DestroyTexture(texture);
            }
            SDL_FreeSurface(rendered);
        }
    }
    window_end_drawing(window);
    return drawn;
}

bool text_line_render_mask(const char* text, std::vector<uint8_t>* coverage, int* width, int* height) {
    // The outputs are emptied first, so each early return leaves an empty mask of size 0 by 0.
    coverage->clear();
    *width = 0;
    *height = 0;
    TTF_Font* f = font();
    if (!f || !text || !*text) return false;
    // White on black: any pixel's red is its coverage, whatever palette the renderer chose.
    SDL_Surface* rendered = TTF_RenderUTF8_Shaded(f, text, colour_of(0xFFFFFF), colour_of(0x000000));
    if (!rendered) return false;
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(rendered);
    if (!rgb) return false;
    bool made = false;
    if (rgb->w > 0 && rgb->h > 0 && SDL_LockSurface(rgb) == 0) {
        coverage->resize(static_cast<size_t>(rgb->w) * static_cast<size_t>(rgb->h));
        for (int y = 0; y < rgb->h; ++y) {
            // Rows are stepped by pitch, since a surface may pad them, while the mask is packed:
            // with a width of 3, pixel (2, 1) goes to index 5.
            const auto* row =
                static_cast<const uint8_t*>(rgb->pixels) + static_cast<ptrdiff_t>(y) * rgb->pitch;
            for (int x = 0; x < rgb->w; ++x) {
                uint32_t pixel;
                std::memcpy(&pixel, row + 4 * x, 4);
                (*coverage)[static_cast<size_t>(y) * static_cast<size_t>(rgb->w) + static_cast<size_t>(x)] =
                    static_cast<uint8_t>(pixel >> 16);
            }
        }
        SDL_UnlockSurface(rgb);
        *width = rgb->w;
        *height = rgb->h;
        made = true;
    }
    SDL_FreeSurface(rgb);
    return made;
}

}  // namespace kivo::platform
