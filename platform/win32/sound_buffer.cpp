// The looping sound buffers on DirectSound (DSOUND.DLL, loaded when first asked for). The device and
// buffer records carry the system's interfaces behind the platform's operation tables; results,
// flags, capabilities and levels are the system's own values.
#include "platform/sound_buffer.h"

#include "platform/win32/system_headers.h"
#include <mmsystem.h>
#include <dsound.h>

#include <new>

#include "platform/win32/window_internal.h"

namespace kivo::platform {
namespace {

// base must stay the first member: callers hold a pointer to it, and the operations cast that
// pointer back to the whole record. The record owns one reference to buffer.
struct SystemSoundBuffer {
    SoundBuffer base;
    IDirectSoundBuffer* buffer;
};

// Laid out like SystemSoundBuffer, base first for the same cast. The count is kept here: however
// many references are handed out, the record holds a single one on object.
struct SystemSoundDevice {
    SoundDevice base;
    IDirectSound* object;
    LONG references;
};

IDirectSoundBuffer* buffer_of(SoundBuffer* buffer) {
    return reinterpret_cast<SystemSoundBuffer*>(buffer)->buffer;
}

// cbSize stays 0, so a format is passed on as its plain fields with no extension bytes after them,
// whatever extra_size says.
WAVEFORMATEX system_format(const WaveFormat& format) {
    WAVEFORMATEX out{};
    out.wFormatTag = format.format_tag;
    out.nChannels = format.channels;
    out.nSamplesPerSec = format.samples_per_second;
    out.nAvgBytesPerSec = format.average_bytes_per_second;
    out.nBlockAlign = format.block_align;
    out.wBitsPerSample = format.bits_per_sample;
    out.cbSize = 0;
    return out;
}

// A range that runs past the end comes back in two parts: with flags of 0, 200 bytes from offset
// 900 of a 1000-byte buffer give 100 at the end and 100 at the start. Both parts go back through
// buffer_unlock once written.
int32_t buffer_lock(SoundBuffer* buffer, uint32_t offset, uint32_t bytes, void** first, uint32_t* first_bytes,
                    void** second, uint32_t* second_bytes, uint32_t flags) {
    DWORD a = 0, b = 0;
    const HRESULT result = buffer_of(buffer)->Lock(offset, bytes, first, &a, second, &b, flags);
    if (first_bytes != nullptr) *first_bytes = a;
    if (second_bytes != nullptr) *second_bytes = b;
    return result;
}

int32_t buffer_unlock(SoundBuffer* buffer, void* first, uint32_t first_bytes, void* second,
                      uint32_t second_bytes) {
    return buffer_of(buffer)->Unlock(first, first_bytes, second, second_bytes);
}

int32_t buffer_play(SoundBuffer* buffer, uint32_t reserved, uint32_t priority, uint32_t flags) {
    return buffer_of(buffer)->Play(reserved, priority, flags);
}

int32_t buffer_stop(SoundBuffer* buffer) { return buffer_of(buffer)->Stop(); }

int32_t buffer_get_status(SoundBuffer* buffer, uint32_t* status) {
    DWORD value = 0;
    const HRESULT result = buffer_of(buffer)->GetStatus(&value);
    if (status != nullptr) *status = value;
    return result;
}

int32_t buffer_get_current_position(SoundBuffer* buffer, uint32_t* play_cursor, uint32_t* write_cursor) {
    DWORD play = 0, write = 0;
    const HRESULT result = buffer_of(buffer)->GetCurrentPosition(&play, &write);
    if (play_cursor != nullptr) *play_cursor = play;
    if (write_cursor != nullptr) *write_cursor = write;
    return result;
}

int32_t buffer_set_current_position(SoundBuffer* buffer, uint32_t position) {
    return buffer_of(buffer)->SetCurrentPosition(position);
}

// The caller's format is written only on success. The size passed admits just the fixed part, so
// extra_size is reported as 0 even when the buffer's format has an extension.
int32_t buffer_get_format(SoundBuffer* buffer, WaveFormat* format) {
    WAVEFORMATEX system{};
    const HRESULT result = buffer_of(buffer)->GetFormat(&system, sizeof system, nullptr);
    if (SUCCEEDED(result) && format != nullptr) {
        format->format_tag = system.wFormatTag;
        format->channels = system.nChannels;
        format->samples_per_second = system.nSamplesPerSec;
        format->average_bytes_per_second = system.nAvgBytesPerSec;
        format->block_align = system.nBlockAlign;
        format->bits_per_sample = system.wBitsPerSample;
        format->extra_size = 0;
    }
    return result;
}

// DirectSound lets only the primary buffer change its format; a secondary buffer answers with an
// error, which is returned as it stands.
int32_t buffer_set_format(SoundBuffer* buffer, const WaveFormat* format) {
    if (format == nullptr) return SOUND_ERROR_INVALID;
    const WAVEFORMATEX system = system_format(*format);
    return buffer_of(buffer)->SetFormat(&system);
}

int32_t buffer_set_frequency(SoundBuffer* buffer, uint32_t frequency) {
    return buffer_of(buffer)->SetFrequency(frequency);
}

int32_t buffer_set_pan(SoundBuffer* buffer, int32_t pan) { return buffer_of(buffer)->SetPan(pan); }

int32_t buffer_set_volume(SoundBuffer* buffer, int32_t volume) {
    return buffer_of(buffer)->SetVolume(volume);
}

// Restoring brings back the memory of a lost buffer, not its samples: the caller has to write them
// again.
int32_t buffer_restore(SoundBuffer* buffer) { return buffer_of(buffer)->Restore(); }

// The record goes with this call whatever count DirectSound returns, so the SoundBuffer pointer is
// dead afterwards. The operations have no add-ref that a second release could pair with.
uint32_t buffer_release(SoundBuffer* buffer) {
    auto* record = reinterpret_cast<SystemSoundBuffer*>(buffer);
    const ULONG left = record->buffer->Release();
    delete record;
    return left;
}

// Filled by position, so the order has to follow the declaration of SoundBufferOperations. Some
// neighbours share a signature, buffer_set_pan and buffer_set_volume among them, and swapping
// those would still compile.
const SoundBufferOperations buffer_operations = {
    buffer_lock,
    buffer_unlock,
    buffer_play,
    buffer_stop,
    buffer_get_status,
    buffer_get_current_position,
    buffer_set_current_position,
    buffer_get_format,
    buffer_set_format,
    buffer_set_frequency,
    buffer_set_pan,
    buffer_set_volume,
    buffer_restore,
    buffer_release,
};

SystemSoundDevice* device_of(SoundDevice* device) { return reinterpret_cast<SystemSoundDevice*>(device); }

uint32_t device_add_ref(SoundDevice* device) {
    return static_cast<uint32_t>(InterlockedIncrement(&device_of(device)->references));
}

// The decision uses the value InterlockedDecrement returned, not a fresh read of references: when
// two holders let go at once, just one sees 0 and frees the object and the record.
uint32_t device_release(SoundDevice* device) {
    SystemSoundDevice* record = device_of(device);
    const LONG left = InterlockedDecrement(&record->references);
    if (left == 0) {
        record->object->Release();
        delete record;
    }
    return static_cast<uint32_t>(left);
}

int32_t device_create_buffer(SoundDevice* device, const SoundBufferDesc* desc, SoundBuffer** buffer) {
    if (desc == nullptr || buffer == nullptr) return SOUND_ERROR_INVALID;
    *buffer = nullptr;
    WAVEFORMATEX format{};
    DSBUFFERDESC system{};
    system.dwSize = sizeof system;
    system.dwFlags = desc->flags;
    system.dwBufferBytes = desc->buffer_bytes;
    // A null format stays null for the system, as a primary buffer requires. The local format is
    // declared outside this block because the description points at it until CreateSoundBuffer
    // returns.
    if (desc->format != nullptr) {
        format = system_format(*desc->format);
        system.lpwfxFormat = &format;
    }
    // The record is allocated before the system buffer, so running out of memory leaves no buffer
    // to release.
    auto* record = new (std::nothrow) SystemSoundBuffer{{&buffer_operations}, nullptr};
    if (record == nullptr) return SOUND_ERROR_OUT_OF_MEMORY;
    const HRESULT result = device_of(device)->object->CreateSoundBuffer(&system, &record->buffer, nullptr);
    if (FAILED(result) || record->buffer == nullptr) {
        delete record;
        return FAILED(result) ? result : SOUND_ERROR_INVALID;
    }
    *buffer = &record->base;
    return result;
}

int32_t device_get_caps(SoundDevice* device, SoundDeviceCaps* caps) {
    if (caps == nullptr) return SOUND_ERROR_INVALID;
    static_assert(sizeof(DSCAPS) == sizeof(SoundDeviceCaps));
    DSCAPS system{};
    system.dwSize = sizeof system;
    const HRESULT result = device_of(device)->object->GetCaps(&system);
    if (SUCCEEDED(result)) {
        caps->size = sizeof *caps;
        caps->flags = system.dwFlags;
        caps->min_secondary_rate = system.dwMinSecondarySampleRate;
        caps->max_secondary_rate = system.dwMaxSecondarySampleRate;
        caps->primary_buffers = system.dwPrimaryBuffers;
    }
    return result;
}

// The window the sound belongs to: among the top-level windows of this process, the last one of the
// program's own module that is no child, else the first of the process, else the active window. Kept
// once found.
HWND cooperation_window() {
    static HWND chosen = nullptr;
    // A search that found nothing leaves chosen null, so the next call looks again.
    if (chosen != nullptr) return chosen;
    const DWORD process = GetCurrentProcessId();
    HINSTANCE module = GetModuleHandleA(nullptr);
    HWND pick = nullptr;
    for (HWND w = GetTopWindow(nullptr); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner != process) continue;
        const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(w, GWLP_HINSTANCE));
        // The walk goes down the z-order from the top. With another module's window X above the
        // program's own A and B, pick becomes X, then A, then B.
        if (instance == module && (GetWindowLongA(w, GWL_STYLE) & WS_CHILD) == 0) {
            pick = w;
        } else if (pick == nullptr) {
            pick = w;
        }
    }
    if (pick == nullptr) pick = GetActiveWindow();
    chosen = pick;
    return chosen;
}

// DirectSound wants a level set before buffers are created, so this comes first after creating the
// device. A window that is not null has to be a Window, since it is cast to one.
int32_t device_set_cooperative_level(SoundDevice* device, void* window, uint32_t level) {
    HWND hwnd = window != nullptr ? static_cast<Window*>(window)->hwnd : cooperation_window();
    // Before the player has a window there is none to find: the desktop stands in.
    if (hwnd == nullptr) hwnd = GetDesktopWindow();
    return device_of(device)->object->SetCooperativeLevel(hwnd, level);
}

const SoundDeviceOperations device_operations = {
    device_add_ref, device_release, device_create_buffer, device_get_caps, device_set_cooperative_level,
};

using DirectSoundCreateFunction = HRESULT(WINAPI*)(LPCGUID, IDirectSound**, IUnknown*);

// The library is never unloaded, so the pointer stays valid. A failed load is tried again on the
// next call; a library without the entry point is not, and keeps giving null.
DirectSoundCreateFunction direct_sound_create() {
    static HMODULE library = nullptr;
    static DirectSoundCreateFunction create = nullptr;
    if (library == nullptr) {
        // A missing library is an ordinary failure, not a box for the user.
        const UINT old_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
        library = LoadLibraryA("DSOUND.DLL");
        // The error mode belongs to the whole process, so it is put back at once.
        SetErrorMode(old_mode);
        if (library != nullptr)
            create = reinterpret_cast<DirectSoundCreateFunction>(
                reinterpret_cast<void*>(GetProcAddress(library, "DirectSoundCreate")));
    }
    return create;
}

}  // namespace

int32_t sound_device_create(SoundDevice** device) {
    if (device == nullptr) return SOUND_ERROR_INVALID;
    *device = nullptr;
    DirectSoundCreateFunction create = direct_sound_create();
    if (create == nullptr) return SOUND_ERROR_NO_DRIVER;
    IDirectSound* object = nullptr;
    const HRESULT result = create(nullptr, &object, nullptr);
    if (FAILED(result) || object == nullptr) return FAILED(result) ? result : SOUND_ERROR_NO_DRIVER;
    // The count starts at 1, the caller's own reference. The record takes over the reference that
    // creation gave on object, and device_release drops it when the count reaches 0.
    auto* record = new (std::nothrow) SystemSoundDevice{{&device_operations}, object, 1};
    if (record == nullptr) {
        object->Release();
        return SOUND_ERROR_OUT_OF_MEMORY;
    }
    *device = &record->base;
    return SOUND_OK;
}

}  // namespace kivo::platform
