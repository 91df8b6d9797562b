// Direct display surfaces on DirectDraw 1 (DDRAW.DLL, loaded when first asked for) and the
// device-independent bitmap on GDI. The records hold the system's interfaces; pixel formats,
// capability bits and rectangles are the system's own layouts.
#include "platform/display_surface.h"

#include "platform/win32/system_headers.h"
#include <ddraw.h>

#include <cstring>
#include <new>

#include "platform/win32/window_internal.h"

namespace kivo::platform {

// Holds one reference to the DirectDraw object, given back by display_device_release. The window
// is only remembered, not owned, and mode_changed says that a display mode is waiting to be
// undone.
struct DisplayDevice {
    IDirectDraw* object;
    Window* window;
    bool mode_changed;
};

// Holds one reference to the system's surface. The overlay flag is fixed at creation, while shown
// follows the last successful display_surface_update_overlay and starts out false.
struct DisplaySurface {
    IDirectDrawSurface* surface;
    bool overlay;
    bool shown;
};

struct DisplayClipper {
    IDirectDrawClipper* clipper;
};

// The memory DC keeps the bitmap selected for its whole life. The object that was selected before
// it is kept in previous, because bitmap_destroy has to put it back.
struct Bitmap {
    HBITMAP bitmap;
    HDC dc;
    HGDIOBJ previous;
};

// display_surface_pixel_format copies the system's record byte for byte into a PixelFormat, so a
// field added to either side must stop the build. Only the sizes are compared; the order of the
// fields has to be kept by hand.
static_assert(sizeof(PixelFormat) == sizeof(DDPIXELFORMAT));
static_assert(sizeof(Rect) == sizeof(RECT));

namespace {

using DirectDrawCreateFunction = HRESULT(WINAPI*)(GUID*, IDirectDraw**, IUnknown*);

// The library stays loaded once found, and later calls reuse the same pointer. A failed load
// leaves library null, so the next call tries again; a library without the entry point is not
// searched twice and keeps giving null.
DirectDrawCreateFunction direct_draw_create() {
    static HMODULE library = nullptr;
    static DirectDrawCreateFunction create = nullptr;
    if (library == nullptr) {
        // A missing library is an ordinary failure, not a box for the user.
        const UINT old_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
        library = LoadLibraryA("DDRAW.DLL");
        SetErrorMode(old_mode);
        if (library != nullptr)
            create = reinterpret_cast<DirectDrawCreateFunction>(
                reinterpret_cast<void*>(GetProcAddress(library, "DirectDrawCreate")));
    }
    return create;
}

// Null stays null, which DirectDraw takes as the whole surface. Otherwise the result points into
// storage, so the caller's RECT must live until the system call returns.
RECT* system_rect(const Rect* rect, RECT* storage) {
    if (rect == nullptr) return nullptr;
    *storage = RECT{rect->left, rect->top, rect->right, rect->bottom};
    return storage;
}

// Takes over the caller's reference: when no record can be allocated the surface is released here,
// so the caller has nothing to clean up on null.
DisplaySurface* surface_record(IDirectDrawSurface* surface, bool overlay) {
    auto* record = new (std::nothrow) DisplaySurface{surface, overlay, false};
    if (record == nullptr) surface->Release();
    return record;
}

// Every surface creator ends here, which is why they leave the null device check to it.
DisplaySurface* create_surface(DisplayDevice* device, DDSURFACEDESC* desc, bool overlay) {
    if (device == nullptr) return nullptr;
    IDirectDrawSurface* surface = nullptr;
    if (FAILED(device->object->CreateSurface(desc, &surface, nullptr)) || surface == nullptr) return nullptr;
    return surface_record(surface, overlay);
}

// Adds to dwFlags instead of setting it, so it must run after sized_surface, whose plain
// assignment would wipe the pixel format flag.
void describe_fourcc(DDSURFACEDESC* desc, uint32_t fourcc) {
    desc->dwFlags |= DDSD_PIXELFORMAT;
    desc->ddpfPixelFormat.dwSize = sizeof desc->ddpfPixelFormat;
    desc->ddpfPixelFormat.dwFlags = DDPF_FOURCC;
    desc->ddpfPixelFormat.dwFourCC = fourcc;
}

// The description of a surface of this size and these capabilities (the size checked by the caller).
DDSURFACEDESC sized_surface(int width, int height, DWORD caps) {
    DDSURFACEDESC desc{};
    // DirectDraw checks dwSize and refuses a record whose size it does not know; the same holds
    // for the other records filled in this way below.
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.dwWidth = static_cast<DWORD>(width);
    desc.dwHeight = static_cast<DWORD>(height);
    desc.ddsCaps.dwCaps = caps;
    return desc;
}

}  // namespace

DisplayDevice* display_device_create() {
    DirectDrawCreateFunction create = direct_draw_create();
    if (create == nullptr) return nullptr;
    IDirectDraw* object = nullptr;
    // The null GUID asks for the active display driver.
    if (FAILED(create(nullptr, &object, nullptr)) || object == nullptr) return nullptr;
    auto* device = new (std::nothrow) DisplayDevice{object, nullptr, false};
    if (device == nullptr) object->Release();
    return device;
}

// The mode is restored while the object still exists, and only if display_device_set_mode
// succeeded at least once. Surfaces and clippers have records of their own and are not released
// here.
void display_device_release(DisplayDevice* device) {
    if (device == nullptr) return;
    if (device->mode_changed) device->object->RestoreDisplayMode();
    device->object->Release();
    delete device;
}

bool display_device_set_cooperation(DisplayDevice* device, Window* window, bool exclusive) {
    if (device == nullptr || window == nullptr) return false;
    // DirectDraw accepts the exclusive level only together with the full screen flag.
    const DWORD level = exclusive ? DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN : DDSCL_NORMAL;
    if (FAILED(device->object->SetCooperativeLevel(window->hwnd, level))) return false;
    // Recorded only after the system accepted the level, so a failed call leaves the earlier
    // window in place.
    device->window = window;
    return true;
}

// DirectDraw wants the cooperative level set before the mode is changed, so
// display_device_set_cooperation comes first.
bool display_device_set_mode(DisplayDevice* device, int width, int height, int bits) {
    if (device == nullptr || width <= 0 || height <= 0 || bits <= 0) return false;
    if (FAILED(device->object->SetDisplayMode(static_cast<DWORD>(width), static_cast<DWORD>(height),
                                              static_cast<DWORD>(bits))))
        return false;
    device->mode_changed = true;
    return true;
}

// Both capability records are asked for, but only the driver's effects bits are returned, not
// those of the software emulation. A result of 0 can mean no effects, a null device or a failed
// query.
uint32_t display_device_fx_caps(const DisplayDevice* device) {
    if (device == nullptr) return 0;
    DDCAPS driver{}, emulated{};
    driver.dwSize = sizeof driver;
    emulated.dwSize = sizeof emulated;
    if (FAILED(device->object->GetCaps(&driver, &emulated))) return 0;
    return driver.dwFXCaps;
}

// No width, height or format is given, since the primary surface is the screen itself and takes
// them from the current mode.
DisplaySurface* display_device_create_primary(DisplayDevice* device) {
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    return create_surface(device, &desc, false);
}

DisplaySurface* display_device_create_overlay(DisplayDevice* device, int width, int height, uint32_t fourcc) {
    // Checked before the casts to DWORD: a width of -1 would otherwise ask for 4294967295 pixels.
    if (width <= 0 || height <= 0) return nullptr;
    DDSURFACEDESC desc = sized_surface(width, height, DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY);
    describe_fourcc(&desc, fourcc);
    return create_surface(device, &desc, true);
}

DisplaySurface* display_device_create_offscreen(DisplayDevice* device, int width, int height, uint32_t fourcc,
                                                SurfaceMemory memory) {
    if (width <= 0 || height <= 0) return nullptr;
    const DWORD place = memory == SurfaceMemory::video ? DDSCAPS_VIDEOMEMORY : DDSCAPS_SYSTEMMEMORY;
    DDSURFACEDESC desc = sized_surface(width, height, DDSCAPS_OFFSCREENPLAIN | place);
    // Without a format of its own the surface takes the screen's.
    if (fourcc != 0) describe_fourcc(&desc, fourcc);
    return create_surface(device, &desc, false);
}

// The record owns the clipper's reference. It clips nothing useful until
// display_clipper_set_window gives it a window and display_surface_set_clipper attaches it.
DisplayClipper* display_device_create_clipper(DisplayDevice* device) {
    if (device == nullptr) return nullptr;
    IDirectDrawClipper* clipper = nullptr;
    if (FAILED(device->object->CreateClipper(0, &clipper, nullptr)) || clipper == nullptr) return nullptr;
    auto* record = new (std::nothrow) DisplayClipper{clipper};
    if (record == nullptr) clipper->Release();
    return record;
}

void display_surface_release(DisplaySurface* surface) {
    if (surface == nullptr) return;
    surface->surface->Release();
    delete surface;
}

// A null surface or a failed query gives an all-zero format, so the caller can recognise failure
// by a zero size field.
PixelFormat display_surface_pixel_format(const DisplaySurface* surface) {
    PixelFormat format{};
    if (surface == nullptr) return format;
    DDPIXELFORMAT system{};
    system.dwSize = sizeof system;
    if (SUCCEEDED(surface->surface->GetPixelFormat(&system))) std::memcpy(&format, &system, sizeof format);
    return format;
}

// Locks the whole surface and waits while it is busy. A lost surface is reported apart from other
// failures because display_surface_restore can bring it back. The outputs are written only on ok,
// rows lie pitch bytes apart, which can be more than the width needs, and display_surface_unlock
// must follow.
DisplayResult display_surface_lock(DisplaySurface* surface, void** pixels, int* pitch) {
    if (surface == nullptr || pixels == nullptr || pitch == nullptr) return DisplayResult::failed;
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    const HRESULT result = surface->surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr);
    if (result == DDERR_SURFACELOST) return DisplayResult::surface_lost;
    if (result == DDERR_CANTLOCKSURFACE) return DisplayResult::cannot_lock;
    if (FAILED(result) || desc.lpSurface == nullptr) return DisplayResult::failed;
    *pixels = desc.lpSurface;
    *pitch = static_cast<int>(desc.lPitch);
    return DisplayResult::ok;
}

void display_surface_unlock(DisplaySurface* surface) {
    // Null matches the lock of the whole surface.
    if (surface != nullptr) surface->surface->Unlock(nullptr);
}

// Gets the memory of a lost surface back but not its picture, so the contents must be drawn again.
bool display_surface_restore(DisplaySurface* surface) {
    return surface != nullptr && SUCCEEDED(surface->surface->Restore());
}

// A null clipper detaches the one in use.
void display_surface_set_clipper(DisplaySurface* surface, DisplayClipper* clipper) {
    if (surface != nullptr) surface->surface->SetClipper(clipper != nullptr ? clipper->clipper : nullptr);
}

// A null rectangle means the whole surface, and rectangles of different sizes make the system
// stretch. The call waits while the blitter is busy instead of failing.
bool display_surface_blit(DisplaySurface* destination, const Rect* destination_rect, DisplaySurface* source,
                          const Rect* source_rect) {
    if (destination == nullptr || source == nullptr) return false;
    RECT to{}, from{};
    return SUCCEEDED(destination->surface->Blt(system_rect(destination_rect, &to), source->surface,
                                               system_rect(source_rect, &from), DDBLT_WAIT, nullptr));
}

bool display_surface_fill(DisplaySurface* destination, const Rect* destination_rect, uint32_t colour) {
    if (destination == nullptr) return false;
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    // The colour goes in as a raw pixel value of the destination's format; nothing is converted
    // from RGB here.
    fx.dwFillColor = colour;
    RECT to{};
    return SUCCEEDED(destination->surface->Blt(system_rect(destination_rect, &to), nullptr, nullptr,
                                               DDBLT_COLORFILL | DDBLT_WAIT, &fx));
}

bool display_surface_update_overlay(DisplaySurface* overlay, const Rect* source_rect, DisplaySurface* primary,
                                    const Rect* destination_rect, bool show) {
    // The primary is needed for hiding too, not only for showing.
    if (overlay == nullptr || primary == nullptr) return false;
    RECT from{}, to{};
    if (FAILED(overlay->surface->UpdateOverlay(system_rect(source_rect, &from), primary->surface,
                                               system_rect(destination_rect, &to),
                                               show ? DDOVER_SHOW : DDOVER_HIDE, nullptr)))
        return false;
    // Reached only when the system accepted the change, so a failed call keeps the earlier state
    // for display_surface_overlay_shown.
    overlay->shown = show;
    return true;
}

bool display_surface_overlay_shown(const DisplaySurface* overlay) {
    return overlay != nullptr && overlay->shown;
}

void display_clipper_set_window(DisplayClipper* clipper, Window* window) {
    if (clipper != nullptr) clipper->clipper->SetHWnd(0, window != nullptr ? window->hwnd : nullptr);
}

void display_clipper_release(DisplayClipper* clipper) {
    if (clipper == nullptr) return;
    clipper->clipper->Release();
    delete clipper;
}

// ---- Device-independent bitmap ----------------------------------------------------------------------

void screen_bitmap_layout(uint32_t* compression, uint32_t* red_mask) {
    *compression = BITMAP_RGB;
    *red_mask = 0;
    DWORD mask = 0;
    // A mask reported for the screen selects the bit field layout: with 0xF800 the caller gets
    // BITMAP_BITFIELDS and 0xF800. Otherwise the plain RGB layout and the zero mask set above
    // stand.
    if (screen_16bit_red_mask(&mask)) {
        *compression = BITMAP_BITFIELDS;
        *red_mask = mask;
    }
}

// The pixel memory belongs to the bitmap, so the pointer handed out through pixels dies with
// bitmap_destroy. It is written only on success, and masks may be null unless the header asks for
// bit fields.
Bitmap* bitmap_create(Window* window, const BitmapHeader* header, const uint32_t* masks, void** pixels) {
    if (header == nullptr || pixels == nullptr) return nullptr;
    static_assert(sizeof(BitmapHeader) == sizeof(BITMAPINFOHEADER));
    // GDI looks for the three colour masks straight after the 40-byte header, so the two members
    // must stay together in this order, 52 bytes in all.
    struct {
        BITMAPINFOHEADER header;
        DWORD masks[3];
    } info{};
    std::memcpy(&info.header, header, sizeof info.header);
    // Set again after the copy, so the size GDI reads does not depend on what the caller put
    // there.
    info.header.biSize = sizeof info.header;
    if (header->compression == BITMAP_BITFIELDS) {
        if (masks == nullptr) return nullptr;
        for (int i = 0; i < 3; i++) info.masks[i] = masks[i];
    }
    // With no window, GetDC gives the DC of the whole screen. It serves only to create the bitmap
    // and the memory DC, and is released before the results are checked, so no failure path can
    // leak it.
    HDC window_dc = GetDC(window != nullptr ? window->hwnd : nullptr);
    void* bits = nullptr;
    HBITMAP bitmap =
        CreateDIBSection(window_dc, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = bitmap != nullptr ? CreateCompatibleDC(window_dc) : nullptr;
    ReleaseDC(window != nullptr ? window->hwnd : nullptr, window_dc);
    if (bitmap == nullptr || dc == nullptr || bits == nullptr) {
        if (dc != nullptr) DeleteDC(dc);
        if (bitmap != nullptr) DeleteObject(bitmap);
        return nullptr;
    }
    auto* record = new (std::nothrow) Bitmap{bitmap, dc, SelectObject(dc, bitmap)};
    if (record == nullptr) {
        // The DC goes first because GDI does not delete a bitmap that is still selected into one.
        DeleteDC(dc);
        DeleteObject(bitmap);
        return nullptr;
    }
    *pixels = bits;
    return record;
}

void bitmap_destroy(Bitmap* bitmap) {
    if (bitmap == nullptr) return;
    // Undoes bitmap_create in reverse: the old object goes back, which frees the bitmap from the
    // DC, and then both can be deleted.
    SelectObject(bitmap->dc, bitmap->previous);
    DeleteDC(bitmap->dc);
    DeleteObject(bitmap->bitmap);
    delete bitmap;
}

bool bitmap_stretch_to_window(Bitmap* bitmap, Window* window, int dest_x, int dest_y, int dest_width,
                              int dest_height, int source_x, int source_y, int source_width,
                              int source_height) {
    if (bitmap == nullptr || window == nullptr) return false;
    HDC dc = GetDC(window->hwnd);
    if (dc == nullptr) return false;
    // Whatever the library wrote into the bits is complete before the blit reads them.
    GdiFlush();
    // Dropped rows and columns are left out rather than blended into their neighbours. The mode
    // belongs to the DC, which is fetched anew on each call, so it is set each time.
    SetStretchBltMode(dc, COLORONCOLOR);
    const bool ok = StretchBlt(dc, dest_x, dest_y, dest_width, dest_height, bitmap->dc, source_x, source_y,
                               source_width, source_height, SRCCOPY) != 0;
    // Released whether or not the blit worked; the result was taken before.
    ReleaseDC(window->hwnd, dc);
    return ok;
}

}  // namespace kivo::platform
