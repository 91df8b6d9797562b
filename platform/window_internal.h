#pragma once
// Inside the platform layer only: the window record and its drawing canvas, shared by the window,
// the screen and the display surfaces.
#include <SDL.h>

#include "platform/window.h"

namespace kivo::platform {

struct DisplaySurface;

constexpr int MAX_WINDOW_OVERLAYS = 4;

struct Window {
    SDL_Window* sdl;
    SDL_Renderer* renderer;
    // What the window shows, kept between presents (the renderer's own back buffer is not).
    SDL_Texture* canvas;
    int canvas_width, canvas_height;
    // Overlays shown on top of the canvas, in the order they were first shown.
    DisplaySurface* overlays[MAX_WINDOW_OVERLAYS];
    int overlay_count;
    PointerShape cursor;
    bool full_screen;                                             // in a display mode (screen_change_mode)
    int windowed_x, windowed_y, windowed_width, windowed_height;  // to come back to from full screen
    bool desktop_full_screen;                                     // window_set_full_screen
    int desktop_saved_x, desktop_saved_y, desktop_saved_width, desktop_saved_height;
    // X11 child window made inside a parent, and the connection it was made on; both are closed
    // with the window.
    uint64_t embedded_child;
    void* embed_display;
};

// Moves and sizes the window over a screen rectangle as an ordinary window. Without a window
// manager nothing else moves a window that goes full screen: the system then only believes it
// covers the screen, and draws into the window's old size.
void window_cover(Window* window, int x, int y, int width, int height);

// Bits per pixel as the rest of the system counts them (see screen_bits).
int bits_of_format(uint32_t format);

// Makes the canvas current as render target, sized to the client area (a new canvas starts
// black). False without a renderer.
bool window_begin_drawing(Window* window);
void window_end_drawing(Window* window);

// The message ring (window_events.cpp): a message for the pump to hand out, and the removal of a
// window's waiting messages when it goes.
void queue_message(const WindowEvent& event);
void drop_window_messages(Window* window);

// Counts the renderer resets seen by the message pump; a surface made before a reset is lost.
uint32_t renderer_reset_count();

// Draws overlay surfaces (display_surface.cpp).
void overlay_draw(DisplaySurface* overlay, SDL_Renderer* renderer, int client_x, int client_y);
void window_attach_overlay(Window* window, DisplaySurface* overlay);
void window_detach_overlay(Window* window, DisplaySurface* overlay);

}  // namespace kivo::platform
