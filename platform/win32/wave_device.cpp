// The queued-buffer output on the system's waveOut device. Each header the library hands in has a
// system header of its own, made when it is prepared; the device's completion callback passes the
// system's done mark on to the library's header, which is all the library looks at.
#include "platform/wave_device.h"

#include "platform/win32/system_headers.h"
#include <mmsystem.h>

#include <mutex>
#include <new>
#include <unordered_map>

namespace kivo::platform {

struct WaveDevice {
    HWAVEOUT handle = nullptr;
    // The callback does not take this mutex, since it may run while another thread holds it inside
    // a waveOut call.
    std::mutex mutex;
    // The system header of each prepared header; guarded by the mutex.
    std::unordered_map<WaveHeader*, WAVEHDR*> prepared;
};

namespace {

// Runs on the system's audio thread: only the flags change here.
void CALLBACK wave_callback(HWAVEOUT, UINT message, DWORD_PTR, DWORD_PTR parameter, DWORD_PTR) {
    // The opening and closing of the device are reported here too, and only WOM_DONE carries a
    // WAVEHDR in the parameter.
    if (message != WOM_DONE) return;
    auto* system = reinterpret_cast<WAVEHDR*>(parameter);
    // system_prepare stored the library's header in dwUser, so no search of the map is needed on
    // this thread.
    auto* header = reinterpret_cast<WaveHeader*>(system->dwUser);
    // Queued goes before done is set, so that the header is not marked done while it still counts
    // as queued.
    wave_header_clear_flags(header, WAVE_HEADER_QUEUED);
    wave_header_set_flags(header, WAVE_HEADER_DONE);
}

bool format_supported(const WaveFormat* format) {
    // Block alignment must agree with the other fields: 2 channels of 16 bits need 2 * 16 / 8 = 4
    // bytes.
    return format != nullptr && format->format_tag == WAVE_FORMAT_PCM &&
           (format->bits_per_sample == 8 || format->bits_per_sample == 16) && format->channels >= 1 &&
           format->channels <= 2 && format->samples_per_second != 0 &&
           format->block_align == format->channels * format->bits_per_sample / 8;
}

int system_open(WaveDevice** result, const WaveFormat* format) {
    *result = nullptr;
    if (!format_supported(format)) return WAVE_ERROR_BAD_FORMAT;
    WAVEFORMATEX system{};
    system.wFormatTag = WAVE_FORMAT_PCM;
    system.nChannels = format->channels;
    system.nSamplesPerSec = format->samples_per_second;
    system.nAvgBytesPerSec = format->average_bytes_per_second;
    system.nBlockAlign = format->block_align;
    system.wBitsPerSample = format->bits_per_sample;
    system.cbSize = 0;
    auto* device = new (std::nothrow) WaveDevice;
    if (device == nullptr) return WAVE_ERROR_NO_DEVICE;
    // WAVE_MAPPER lets the system choose a device that can play the format. The callback's
    // instance value is 0 because each finished header leads back to its owner by itself.
    const MMRESULT opened = waveOutOpen(&device->handle, WAVE_MAPPER, &system,
                                        reinterpret_cast<DWORD_PTR>(wave_callback), 0, CALLBACK_FUNCTION);
    if (opened != MMSYSERR_NOERROR) {
        delete device;
        return opened == WAVERR_BADFORMAT ? WAVE_ERROR_BAD_FORMAT : WAVE_ERROR_NO_DEVICE;
    }
    *result = device;
    return WAVE_OK;
}

int system_prepare(WaveDevice* device, WaveHeader* header) {
    if (device == nullptr || header == nullptr) return WAVE_ERROR_INVALID;
    std::lock_guard<std::mutex> guard(device->mutex);
    // A reference into the map: a header seen for the first time gets a null entry, which is
    // filled in place below.
    WAVEHDR*& system = device->prepared[header];
    if (system == nullptr) {
        system = new (std::nothrow) WAVEHDR{};
        if (system == nullptr) {
            // A null record must not stay behind, because system_write and system_unprepare use
            // whatever they find without a test.
            device->prepared.erase(header);
            return WAVE_ERROR_INVALID;
        }
    } else {
        // A header prepared again keeps its record, but the system has to release it before its
        // buffer and flags are rewritten.
        waveOutUnprepareHeader(device->handle, system, sizeof *system);
    }
    system->lpData = reinterpret_cast<LPSTR>(header->data);
    system->dwBufferLength = header->buffer_length;
    system->dwFlags = 0;
    system->dwLoops = 0;
    system->dwUser = reinterpret_cast<DWORD_PTR>(header);
    const MMRESULT result = waveOutPrepareHeader(device->handle, system, sizeof *system);
    // After a failure the record stays in the map, for another prepare to reuse or for
    // system_unprepare or system_close to free.
    if (result != MMSYSERR_NOERROR) return static_cast<int>(result);
    wave_header_set_flags(header, WAVE_HEADER_PREPARED);
    return WAVE_OK;
}

int system_unprepare(WaveDevice* device, WaveHeader* header) {
    if (device == nullptr || header == nullptr) return WAVE_ERROR_INVALID;
    if (wave_header_flags(header) & WAVE_HEADER_QUEUED) return WAVE_ERROR_STILL_PLAYING;
    std::lock_guard<std::mutex> guard(device->mutex);
    auto found = device->prepared.find(header);
    // A header without a record is no error: its prepared mark is cleared and the call succeeds,
    // so unpreparing twice does no harm.
    if (found != device->prepared.end()) {
        const MMRESULT result = waveOutUnprepareHeader(device->handle, found->second, sizeof *found->second);
        // The system still uses the record in this case, so it is kept and the caller can try
        // again later.
        if (result == WAVERR_STILLPLAYING) return WAVE_ERROR_STILL_PLAYING;
        delete found->second;
        device->prepared.erase(found);
    }
    wave_header_clear_flags(header, WAVE_HEADER_PREPARED);
    return WAVE_OK;
}

int system_write(WaveDevice* device, WaveHeader* header) {
    if (device == nullptr || header == nullptr) return WAVE_ERROR_INVALID;
    const uint32_t flags = wave_header_flags(header);
    if (!(flags & WAVE_HEADER_PREPARED)) return WAVE_ERROR_NOT_PREPARED;
    if (flags & WAVE_HEADER_QUEUED) return WAVE_ERROR_STILL_PLAYING;
    std::lock_guard<std::mutex> guard(device->mutex);
    auto found = device->prepared.find(header);
    if (found == device->prepared.end()) return WAVE_ERROR_NOT_PREPARED;
    WAVEHDR* system = found->second;
    // The length may have changed since the header was prepared (the last piece of a track).
    system->dwBufferLength = header->buffer_length;
    system->dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
    wave_header_clear_flags(header, WAVE_HEADER_DONE);
    // Marked before the write, since the callback may run before waveOutWrite returns. Setting
    // queued afterwards could overwrite a finished header's state and leave it queued for good.
    wave_header_set_flags(header, WAVE_HEADER_QUEUED);
    const MMRESULT result = waveOutWrite(device->handle, system, sizeof *system);
    if (result != MMSYSERR_NOERROR) {
        // No callback comes for a write that was refused, so the mark is taken back here.
        wave_header_clear_flags(header, WAVE_HEADER_QUEUED);
        return static_cast<int>(result);
    }
    return WAVE_OK;
}

int system_pause(WaveDevice* device) {
    return device == nullptr ? WAVE_ERROR_INVALID : static_cast<int>(waveOutPause(device->handle));
}

int system_restart(WaveDevice* device) {
    return device == nullptr ? WAVE_ERROR_INVALID : static_cast<int>(waveOutRestart(device->handle));
}

// The system hands every queued header back through the callback before it returns.
int system_reset(WaveDevice* device) {
    return device == nullptr ? WAVE_ERROR_INVALID : static_cast<int>(waveOutReset(device->handle));
}

int system_set_volume(WaveDevice* device, uint32_t levels) {
    // The low word is the left level and the high word the right: 0x0000FFFF is full volume on the
    // left and silence on the right.
    return device == nullptr ? WAVE_ERROR_INVALID
                             : static_cast<int>(waveOutSetVolume(device->handle, levels));
}

int system_close(WaveDevice* device) {
    if (device == nullptr) return WAVE_ERROR_INVALID;
    {
        std::lock_guard<std::mutex> guard(device->mutex);
        for (auto& entry : device->prepared) {
            // One queued header refuses the close and leaves the device as it was; system_reset
            // gets such headers handed back first.
            if (wave_header_flags(entry.first) & WAVE_HEADER_QUEUED) return WAVE_ERROR_STILL_PLAYING;
        }
    }
    const MMRESULT result = waveOutClose(device->handle);
    if (result == WAVERR_STILLPLAYING) return WAVE_ERROR_STILL_PLAYING;
    // The records are freed only after the close, and the guard's block has ended by now, so the
    // mutex is not destroyed while locked.
    for (auto& entry : device->prepared) delete entry.second;
    delete device;
    return WAVE_OK;
}

// Filled by position, so the order here must follow the members of WaveOutFunctions.
const WaveOutFunctions system_functions = {
    system_open,    system_prepare, system_unprepare,  system_write, system_pause,
    system_restart, system_reset,   system_set_volume, system_close,
};

}  // namespace

const WaveOutFunctions& system_wave_out() { return system_functions; }

uint64_t wave_device_bytes_played(WaveDevice* device) {
    if (device == nullptr) return 0;
    MMTIME position{};
    position.wType = TIME_BYTES;
    if (waveOutGetPosition(device->handle, &position, sizeof position) != MMSYSERR_NOERROR ||
        position.wType != TIME_BYTES)
        return 0;
    return position.u.cb;
}

}  // namespace kivo::platform
