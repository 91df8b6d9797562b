/*
 * Sets up and tears down one shared display state, either through a direct device connection or
 * through a mode change by the window manager. Both routes take the stored mode request, try its
 * depths through a ModeSetter of callbacks, refresh the screen metrics and count shares, and the
 * last release undoes the work. The window-manager route is refused while the direct one holds
 * shares. The software-cursor test stands apart: it probes one pixel of the primary surface it is
 * given and caches the answer.
 */
#include "display/display_connection.h"

#include <cstring>

#include "display/display_buffer.h"

namespace kivo {

// Static storage starts all of these zeroed: no share is held, no mode is requested and the start
// probe has not run.
DisplayConnection dd_connection;
uint32_t overlay_scale_caps;
uint32_t blit_scale_caps;
uint32_t overlay_key_colour;
ScreenMetrics screen_metrics;
RequestedMode requested_mode;
WindowManagerModeChange gdi_mode;

namespace {

// The last software-cursor test.
struct CursorTestCache {
    // False until the first completed test, so the zeroed cache cannot match a real query.
    bool valid;
    platform::PointerShape cursor;
    void* address;
    uint32_t bits;
    int answer;
};
CursorTestCache cursor_cache;

// The complement plus one is the two's complement negative, which shares only the lowest set bit
// with mask: 0xF800 gives 0x0800, and 0 gives 0.
uint32_t lowest_bit(uint32_t mask) { return mask & (~mask + 1u); }

// All three parts must be set, so a depth code of 0 counts as no request even when a size is
// stored.
bool requested_full_mode() {
    return requested_mode.width != 0 && requested_mode.height != 0 && requested_mode.depth_code != 0;
}

}  // namespace

void buffer_request_mode(int width, int height, int depth_code) {
    requested_mode = RequestedMode{width, height, depth_code};
}

// Only as many entries as the returned count are written; the rest of the caller's array stays
// uninitialised and must not be read.
int depth_code_depths(int depth_code, int depths[3]) {
    switch (depth_code) {
        case 0:
            return 0;
        case 1:
            depths[0] = 16;
            depths[1] = 32;
            depths[2] = 24;
            return 3;
        case 2:
            depths[0] = 32;
            depths[1] = 24;
            depths[2] = 16;
            return 3;
        case 3:
            depths[0] = 32;
            depths[1] = 24;
            return 2;
        default:
            depths[0] = depth_code;
            return 1;
    }
}

void walk_exclusive_depths(const ModeSetter& setter, const RequestedMode& mode) {
    int depths[3];
    int count = depth_code_depths(mode.depth_code, depths);
    for (int i = 0; i < count; ++i) {
        if (!setter.set_mode(setter.context, mode.width, mode.height, depths[i])) continue;
        // A setter can report success while the screen has another depth, so the depth is read
        // back. With code 1, a screen that shows 32 bits after the 16-bit request goes on to the
        // 32-bit request and stops there.
        if (setter.current_bits(setter.context) == depths[i]) return;
    }
}

bool walk_window_manager_depths(const ModeSetter& setter, const RequestedMode& mode) {
    int depths[3];
    int count = depth_code_depths(mode.depth_code, depths);
    for (int i = 0; i < count; ++i) {
        if (!setter.set_mode(setter.context, mode.width, mode.height, depths[i])) continue;
        if (setter.current_bits(setter.context) == depths[i]) return true;
        // The next attempt then starts from the restored mode, not from one with the wrong depth.
        setter.undo(setter.context);
    }
    // Reached at once for code 0, which gives no depths to try.
    return setter.set_mode(setter.context, mode.width, mode.height, 0);
}

// Each axis and direction owns two adjacent bits of the word. The general effect bit sets both,
// the integer one only the upper: FX_OVERLAY_STRETCH_X_INTEGER alone gives 0x80000000,
// FX_OVERLAY_STRETCH_X gives 0xC0000000.
void scale_caps_from_fx(uint32_t fx, uint32_t* overlay, uint32_t* blit) {
    using namespace platform;
    struct Row {
        uint32_t driver_bit, word_bits;
    };
    static constexpr Row kOverlay[] = {
        {FX_OVERLAY_STRETCH_X, 0xC0000000}, {FX_OVERLAY_STRETCH_X_INTEGER, 0x80000000},
        {FX_OVERLAY_SHRINK_X, 0x30000000},  {FX_OVERLAY_SHRINK_X_INTEGER, 0x20000000},
        {FX_OVERLAY_STRETCH_Y, 0x0C000000}, {FX_OVERLAY_STRETCH_Y_INTEGER, 0x08000000},
        {FX_OVERLAY_SHRINK_Y, 0x03000000},  {FX_OVERLAY_SHRINK_Y_INTEGER, 0x02000000},
    };
    static constexpr Row kBlit[] = {
        {FX_BLT_STRETCH_X, 0xC0000000}, {FX_BLT_STRETCH_X_INTEGER, 0x80000000},
        {FX_BLT_SHRINK_X, 0x30000000},  {FX_BLT_SHRINK_X_INTEGER, 0x20000000},
        {FX_BLT_STRETCH_Y, 0x0C000000}, {FX_BLT_STRETCH_Y_INTEGER, 0x08000000},
        {FX_BLT_SHRINK_Y, 0x03000000},  {FX_BLT_SHRINK_Y_INTEGER, 0x02000000},
    };
    for (const Row& row : kOverlay)
        if (fx & row.driver_bit) *overlay |= row.word_bits;
    for (const Row& row : kBlit)
        if (fx & row.driver_bit) *blit |= row.word_bits;
}

uint32_t key_colour_of(const platform::PixelFormat& format) {
    if (format.bit_count == 8) return 253;
    // With red 0xF800 and blue 0x001F this is 0x0800 + 0x0001 = 0x0801.
    return lowest_bit(format.red_mask) + lowest_bit(format.blue_mask);
}

void refresh_screen_metrics() {
    screen_metrics.width = platform::screen_width();
    screen_metrics.height = platform::screen_height();
    screen_metrics.bits = platform::screen_bits();
    screen_metrics.bytes = screen_metrics.bits / 8;
}

// ---- The direct connection ---------------------------------------------------------------------

namespace {

struct DeviceModeContext {
    platform::DisplayDevice* device;
};

bool device_set_mode(void* context, int width, int height, int bits) {
    return platform::display_device_set_mode(static_cast<DeviceModeContext*>(context)->device, width, height,
                                             bits);
}

int system_bits(void*) { return platform::screen_bits(); }

// Fills the undo slot for walk_exclusive_depths, which does not call it.
void no_undo(void*) {}

}  // namespace

bool dd_connect(platform::Window* window, bool exclusive) {
    // An open connection is shared as it stands: window and exclusive are ignored, and a stored
    // mode request stays stored.
    if (dd_connection.shares > 0) {
        ++dd_connection.shares;
        return true;
    }
    if (!dd_connection.load_tried) {
        dd_connection.load_tried = true;
        // Starting and at once stopping the display system only probes whether it can start.
        // load_tried keeps the probe from running again, even after the connection is closed.
        if (platform::video_start())
            platform::video_stop();
        else
            dd_connection.unavailable = true;
    }
    if (dd_connection.unavailable) return false;
    platform::DisplayDevice* object = platform::display_device_create();
    if (!object) return false;
    bool exclusive_mode = exclusive && requested_full_mode();
    // A failure here leaves the mode request stored, since it is cleared only further down.
    if (!platform::display_device_set_cooperation(object, window, exclusive_mode)) {
        platform::display_device_release(object);
        return false;
    }
    if (exclusive_mode) {
        DeviceModeContext context{object};
        walk_exclusive_depths(ModeSetter{&context, device_set_mode, system_bits, no_undo}, requested_mode);
    }
    // The request is used up by this open whether or not it was applied; a later open needs a new
    // one.
    requested_mode = RequestedMode{};
    platform::DisplaySurface* primary = platform::display_device_create_primary(object);
    if (!primary) {
        platform::display_device_release(object);
        return false;
    }
    // The globals are filled only once both objects exist, so the failure paths above have just
    // the device to release.
    dd_connection.object = object;
    dd_connection.primary = primary;
    scale_caps_from_fx(platform::display_device_fx_caps(object), &overlay_scale_caps, &blit_scale_caps);
    platform::PixelFormat format = platform::display_surface_pixel_format(primary);
    refresh_screen_metrics();
    // Must follow refresh_screen_metrics, which sets bytes from the system depth; the primary's
    // own pixel format replaces that value.
    screen_metrics.bytes = static_cast<int>(format.bit_count / 8);
    overlay_key_colour = key_colour_of(format);
    dd_connection.shares = 1;
    return true;
}

// Surplus calls do nothing. The last share releases the primary before the device that created it.
void dd_disconnect() {
    if (dd_connection.shares <= 0) return;
    if (--dd_connection.shares > 0) return;
    platform::display_surface_release(dd_connection.primary);
    platform::display_device_release(dd_connection.object);
    dd_connection.primary = nullptr;
    dd_connection.object = nullptr;
}

// ---- Display change through the window manager -----------------------------------------------

namespace {

bool window_set_mode(void* context, int width, int height, int bits) {
    bool ok = platform::screen_change_mode(static_cast<platform::Window*>(context), width, height, bits);
    // This flag is what makes the last gdi_mode_release restore the screen.
    if (ok) gdi_mode.in_effect = true;
    return ok;
}

void window_undo(void* context) { platform::screen_restore_mode(static_cast<platform::Window*>(context)); }

}  // namespace

bool gdi_mode_change(platform::Window* window, bool exclusive) {
    if (dd_connection.shares > 0) return false;
    if (exclusive && requested_full_mode()) {
        gdi_mode.window = window;
        // The walk's result is not used: a share is taken even when no mode could be set.
        walk_window_manager_depths(ModeSetter{window, window_set_mode, system_bits, window_undo},
                                   requested_mode);
        // Cleared only when it was tried; a call that is not exclusive leaves the request in
        // place, unlike dd_connect.
        requested_mode = RequestedMode{};
    }
    refresh_screen_metrics();
    ++gdi_mode.shares;
    return true;
}

void gdi_mode_release() {
    if (gdi_mode.shares <= 0) return;
    if (--gdi_mode.shares > 0) return;
    if (gdi_mode.in_effect) {
        gdi_mode.in_effect = false;
        platform::screen_restore_mode(gdi_mode.window);
    }
    // Cleared last because the restore above still needs the window.
    gdi_mode.window = nullptr;
}

// ---- Software cursor ---------------------------------------------------------------------------

namespace {

// A lost surface is restored and locked again until the lock gives another result. True leaves the
// surface locked, so the caller must unlock it; after false there is nothing to unlock.
bool lock_primary(platform::DisplaySurface* primary, void** address, int* pitch) {
    platform::DisplayResult result = platform::display_surface_lock(primary, address, pitch);
    while (result == platform::DisplayResult::surface_lost) {
        if (!platform::display_surface_restore(primary)) return false;
        result = platform::display_surface_lock(primary, address, pitch);
    }
    return result == platform::DisplayResult::ok;
}

// The screen colour at p, read as the stored pixel value.
uint32_t read_pixel(const uint8_t* address, int pitch, platform::Point p, int bytes) {
    // pitch is the byte distance between rows: with pitch 2560 and 4 bytes per pixel, (10, 2) lies
    // at 5120 + 40 = 5160.
    const uint8_t* at = address + static_cast<size_t>(p.y) * pitch + static_cast<size_t>(p.x) * bytes;
    uint32_t value = 0;
    // The lowest byte comes first, so 0x34, 0x12 give 0x1234; write_pixel splits a value in the
    // same order.
    for (int i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(at[i]) << (8 * i);
    return value;
}

void write_pixel(uint8_t* address, int pitch, platform::Point p, int bytes, uint32_t value) {
    uint8_t* at = address + static_cast<size_t>(p.y) * pitch + static_cast<size_t>(p.x) * bytes;
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Hides the cursor completely; returns how many calls it took.
int hide_cursor_fully() {
    int calls = 0;
    while (platform::cursor_show(false) >= 0) ++calls;
    // The call that takes the count below zero ends the loop uncounted, hence the extra one.
    return calls + 1;
}

}  // namespace

// Notes the pixel under the hidden cursor, shows the cursor, changes that pixel and hides the
// cursor again. A software cursor puts back the background it had saved, so the change vanishes;
// otherwise it remains. Without a primary, a mouse or a first lock the result is 0 and the cache
// is left alone.
int software_cursor_test(platform::DisplaySurface* primary, platform::PointerShape cursor) {
    if (!primary || !platform::mouse_present()) return 0;
    void* address = nullptr;
    int pitch = 0;
    if (!lock_primary(primary, &address, &pitch)) return 0;
    // The first lock only fetches the address for the cache comparison.
    platform::display_surface_unlock(primary);
    uint32_t bits = platform::display_surface_pixel_format(primary).bit_count;
    if (cursor_cache.valid && cursor_cache.cursor == cursor && cursor_cache.address == address &&
        cursor_cache.bits == bits)
        return cursor_cache.answer;

    int bytes = static_cast<int>(bits / 8);
    platform::Point p = platform::cursor_position();
    int answer = 0;
    if (bytes > 0 && p.x >= 0 && p.y >= 0 && p.x < platform::screen_width() &&
        p.y < platform::screen_height()) {
        platform::WindowOptions options;
        options.title = "MouseTypeWind";
        // Centres the 32 by 32 window on the pointer: for (100, 50) the corner is (84, 34).
        options.x = p.x - 16;
        options.y = p.y - 16;
        options.client_width = 32;
        options.client_height = 32;
        options.style = platform::WINDOW_VISIBLE | platform::WINDOW_BORDERLESS | platform::WINDOW_TOPMOST |
                        platform::WINDOW_NO_TASKBAR;
        options.cursor = cursor;
        platform::Window* popup = platform::window_create(options);
        platform::WindowEvent event;
        platform::window_peek_event(&event);

        // balance holds the shows less the hides made by the test. If each step takes one call it
        // runs -1, 0, -1, and one final show brings it back to 0.
        int balance = -hide_cursor_fully();
        uint32_t reference = 0;
        if (lock_primary(primary, &address, &pitch)) {
            reference = read_pixel(static_cast<uint8_t*>(address), pitch, p, bytes);
            platform::display_surface_unlock(primary);
        }
        platform::PointerShape previous = platform::cursor_set(cursor);
        while (platform::cursor_show(true) < 0) ++balance;
        ++balance;

        if (lock_primary(primary, &address, &pitch)) {
            // One byte is enough to see whether the cursor's save and restore wipes a write.
            auto* at = static_cast<uint8_t*>(address) + static_cast<size_t>(p.y) * pitch +
                       static_cast<size_t>(p.x) * bytes;
            *at = reference == 0 ? 0xFF : 0x00;
            platform::display_surface_unlock(primary);
        }
        balance -= hide_cursor_fully();
        if (lock_primary(primary, &address, &pitch)) {
            uint32_t now = read_pixel(static_cast<uint8_t*>(address), pitch, p, bytes);
            if (now == reference) {
                answer = 1;
            } else {
                // The change survived, so it is still on the screen and the noted colour has to be
                // put back.
                write_pixel(static_cast<uint8_t*>(address), pitch, p, bytes, reference);
            }
            platform::display_surface_unlock(primary);
        }
        platform::window_destroy(popup);
        // Back to the display count from before the test.
        while (balance < 0) {
            platform::cursor_show(true);
            ++balance;
        }
        while (balance > 0) {
            platform::cursor_show(false);
            --balance;
        }
        platform::cursor_set(previous);
    }
    cursor_cache = CursorTestCache{true, cursor, address, bits, answer};
    return answer;
}

}  // namespace kivo
