/*
 * Makes and removes a child window inside another X11 window, calling Xlib through pointers looked
 * up at run time. The first request under the x11 video driver loads the library, and the outcome
 * is kept in one shared record for later requests. Each child gets its own display connection,
 * which the caller holds as an opaque pointer and must hand back to x11_destroy_child together
 * with the child.
 */
#include "platform/x11_embed.h"

#include "platform/screen.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstring>
#include <type_traits>

namespace kivo::platform {
namespace {

// ---- Embedding in a foreign X11 window ----------------------------------------------------------
// Xlib is loaded when a parent is given, so that programs never embedded need no X library.
struct XlibEntries {
    // tried is set before loading, so a failed attempt is not repeated; loaded is true only when
    // every pointer below was found.
    bool tried, loaded;
    Display* (*open_display)(const char*);
    int (*close_display)(Display*);
    ::Window (*create_simple_window)(Display*, ::Window, int, int, unsigned, unsigned, unsigned,
                                     unsigned long, unsigned long);
    int (*map_window)(Display*, ::Window);
    int (*destroy_window)(Display*, ::Window);
    int (*flush)(Display*);
    Status (*get_window_attributes)(Display*, ::Window, XWindowAttributes*);
};
XlibEntries xlib;

bool load_xlib() {
    if (xlib.tried) return xlib.loaded;
    xlib.tried = true;
    // The library is not closed again after loading, as the pointers in xlib lead into it.
    void* module = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!module) return false;
    // slot is taken by reference, so the cast gives each pointer its own function type.
    auto entry = [&](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(module, name));
        return slot != nullptr;
    };
    xlib.loaded = entry(xlib.open_display, "XOpenDisplay") && entry(xlib.close_display, "XCloseDisplay") &&
                  entry(xlib.create_simple_window, "XCreateSimpleWindow") &&
                  entry(xlib.map_window, "XMapWindow") && entry(xlib.destroy_window, "XDestroyWindow") &&
                  entry(xlib.flush, "XFlush") && entry(xlib.get_window_attributes, "XGetWindowAttributes");
    return xlib.loaded;
}

// Makes a child of the parent covering its area; 0 when that is not possible.
uint64_t make_embedded_child(uint64_t parent, int width, int height, void** display_out) {
    // The driver is checked first, so that Xlib is not loaded under another one.
    if (std::strcmp(video_driver_name(), "x11") != 0 || !load_xlib()) return 0;
    Display* display = xlib.open_display(nullptr);
    if (!display) return 0;
    XWindowAttributes attributes{};
    if (!xlib.get_window_attributes(display, parent, &attributes)) {
        xlib.close_display(display);
        return 0;
    }
    // The parent's real size replaces the one passed in, which serves only when the parent reports
    // an empty area.
    if (attributes.width > 0 && attributes.height > 0) {
        width = attributes.width;
        height = attributes.height;
    }
    ::Window child = xlib.create_simple_window(display, parent, 0, 0, static_cast<unsigned>(width),
                                               static_cast<unsigned>(height), 0, 0, 0);
    if (!child) {
        xlib.close_display(display);
        return 0;
    }
    xlib.map_window(display, child);
    // Xlib buffers requests; without the flush the server might not know the child yet when its id
    // is used over another connection.
    xlib.flush(display);
    *display_out = display;
    return child;
}

}  // namespace

uint64_t x11_make_child(uint64_t parent, int width, int height, void** display_out) {
    return make_embedded_child(parent, width, height, display_out);
}

void x11_destroy_child(uint64_t child, void* display_handle) {
    if (!display_handle) return;
    auto* display = static_cast<Display*>(display_handle);
    // The child must go while its connection is still open.
    xlib.destroy_window(display, static_cast<::Window>(child));
    xlib.flush(display);
    xlib.close_display(display);
}

}  // namespace kivo::platform
