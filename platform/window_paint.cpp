/*
 * Paints one colour onto a window's canvas, over all of it or as bands around a rectangle whose
 * pixels stay as they were.
 */
#include "platform/window_paint.h"

#include <SDL.h>

#include <algorithm>

#include "platform/window_internal.h"

namespace kivo::platform {

bool window_fill(Window* window, uint32_t colour, const Rect* excluded) {
    if (!window_begin_drawing(window)) return false;
    SDL_SetRenderDrawColor(window->renderer, static_cast<Uint8>(colour >> 16),
                           static_cast<Uint8>(colour >> 8), static_cast<Uint8>(colour), 255);
    const int w = window->canvas_width, h = window->canvas_height;
    if (!excluded) {
        SDL_RenderClear(window->renderer);
    } else {
        // Up to four bands around the excluded rectangle, clipped to the client area.
        const int left = std::clamp(excluded->left, 0, w), right = std::clamp(excluded->right, left, w);
        // The far edges are clamped from the near ones, so an inverted rectangle becomes empty and
        // no band has a negative size.
        const int top = std::clamp(excluded->top, 0, h), bottom = std::clamp(excluded->bottom, top, h);
        // For a 100x80 canvas without (20,10)-(60,50): 100x10 above, 100x30 below, 20x40 left and
        // 40x40 right.
        const SDL_Rect bands[4] = {
            {0, 0, w, top},
            {0, bottom, w, h - bottom},
            {0, top, left, bottom - top},
            {right, top, w - right, bottom - top},
        };
        for (const SDL_Rect& band : bands)
            if (band.w > 0 && band.h > 0) SDL_RenderFillRect(window->renderer, &band);
    }
    window_end_drawing(window);
    return true;
}

}  // namespace kivo::platform
