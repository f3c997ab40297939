// The microphone through wave-in. A wave-in callback may call no wave function, while the game
// queues each buffer again from inside its data notification: the system's callback only notes
// what came, and a thread of our own hands it to the game, in the order it came.
#include <process.h>

#include <condition_variable>
#include <mutex>

#include "platform/win32/win32_backend.h"

namespace snowtone::platform {

struct CaptureDevice {
    HWAVEIN handle = nullptr;
    CaptureCallback callback = nullptr;
    uintptr_t instance = 0;

    // What the system's callback noted, oldest first. A critical section and an event are what
    // that callback may use; the ring is far larger than the two buffers ever need.
    struct Note {
        UINT message;
        WAVEHDR* header;
    };
    static constexpr unsigned RING_SIZE = 64;
    CRITICAL_SECTION ringLock;
    Note ring[RING_SIZE];
    unsigned ringHead = 0;
    unsigned ringCount = 0;
    HANDLE noted = nullptr;  // auto-reset
    HANDLE thread = nullptr;

    // Progress of the hand-over, for the calls that wait for it.
    std::mutex progressMutex;
    std::condition_variable progressed;
    bool openDelivered = false;
    bool closeDelivered = false;
    bool quit = false;        // the thread ends without a close (a failed open)
    uint64_t queued = 0;      // buffers given to the device
    uint64_t handedBack = 0;  // data notifications that have returned
};

namespace {

void CALLBACK onWaveIn(HWAVEIN, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    auto& device = *reinterpret_cast<CaptureDevice*>(instance);
    EnterCriticalSection(&device.ringLock);
    if (device.ringCount < CaptureDevice::RING_SIZE) {
        const unsigned at = (device.ringHead + device.ringCount) % CaptureDevice::RING_SIZE;
        device.ring[at] = {message, reinterpret_cast<WAVEHDR*>(param1)};
        ++device.ringCount;
    }
    LeaveCriticalSection(&device.ringLock);
    SetEvent(device.noted);
}

bool takeNote(CaptureDevice& device, CaptureDevice::Note& note) {
    EnterCriticalSection(&device.ringLock);
    const bool any = device.ringCount > 0;
    if (any) {
        note = device.ring[device.ringHead];
        device.ringHead = (device.ringHead + 1) % CaptureDevice::RING_SIZE;
        --device.ringCount;
    }
    LeaveCriticalSection(&device.ringLock);
    return any;
}

// Hands one notification to the game; false once the device has closed.
bool deliver(CaptureDevice& device, const CaptureDevice::Note& note) {
    switch (note.message) {
        case WIM_OPEN: {
            device.callback(&device, CAPTURE_OPEN, device.instance, 0, 0);
            std::lock_guard<std::mutex> hold(device.progressMutex);
            device.openDelivered = true;
            break;
        }
        case WIM_DATA: {
            auto* header = reinterpret_cast<CaptureHeader*>(note.header->dwUser);
            header->bytesRecorded = note.header->dwBytesRecorded;
            device.callback(&device, CAPTURE_DATA, device.instance,
                            reinterpret_cast<uintptr_t>(header), 0);
            std::lock_guard<std::mutex> hold(device.progressMutex);
            ++device.handedBack;
            break;
        }
        case WIM_CLOSE: {
            device.callback(&device, CAPTURE_CLOSE, device.instance, 0, 0);
            std::lock_guard<std::mutex> hold(device.progressMutex);
            device.closeDelivered = true;
            break;
        }
        default:
            return true;
    }
    device.progressed.notify_all();
    return note.message != WIM_CLOSE;
}

unsigned __stdcall deliveryThread(void* data) {
    CaptureDevice& device = *static_cast<CaptureDevice*>(data);
    for (;;) {
        WaitForSingleObject(device.noted, INFINITE);
        CaptureDevice::Note note;
        while (takeNote(device, note)) {
            if (!deliver(device, note)) {
                return 0;
            }
        }
        std::lock_guard<std::mutex> hold(device.progressMutex);
        if (device.quit) {
            return 0;
        }
    }
}

CaptureDevice* makeDevice(CaptureCallback callback, uintptr_t instance) {
    auto* device = new CaptureDevice;
    device->callback = callback;
    device->instance = instance;
    InitializeCriticalSection(&device->ringLock);
    device->noted = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (device->noted != nullptr) {
        device->thread = reinterpret_cast<HANDLE>(
            _beginthreadex(nullptr, 0, deliveryThread, device, 0, nullptr));
    }
    return device;
}

// After the thread has ended.
void freeDevice(CaptureDevice* device) {
    if (device->thread != nullptr) {
        CloseHandle(device->thread);
    }
    if (device->noted != nullptr) {
        CloseHandle(device->noted);
    }
    DeleteCriticalSection(&device->ringLock);
    delete device;
}

void endThread(CaptureDevice& device) {
    {
        std::lock_guard<std::mutex> hold(device.progressMutex);
        device.quit = true;
    }
    SetEvent(device.noted);
    WaitForSingleObject(device.thread, INFINITE);
}

}  // namespace

int captureOpen(CaptureDevice** device, const CaptureFormat& format, CaptureCallback callback,
                uintptr_t instance) {
    CaptureDevice* opened = makeDevice(callback, instance);
    if (opened->thread == nullptr) {
        freeDevice(opened);
        return 0;
    }
    WAVEFORMATEX wave = {};
    wave.wFormatTag = format.formatTag;
    wave.nChannels = format.channels;
    wave.nSamplesPerSec = format.samplesPerSec;
    wave.nAvgBytesPerSec = format.avgBytesPerSec;
    wave.nBlockAlign = format.blockAlign;
    wave.wBitsPerSample = format.bitsPerSample;
    wave.cbSize = format.extraSize;
    const MMRESULT result =
        waveInOpen(&opened->handle, WAVE_MAPPER, &wave, reinterpret_cast<DWORD_PTR>(onWaveIn),
                   reinterpret_cast<DWORD_PTR>(opened), CALLBACK_FUNCTION | WAVE_ALLOWSYNC);
    if (result != MMSYSERR_NOERROR) {
        // No notification comes for a failed open.
        endThread(*opened);
        freeDevice(opened);
        return 0;
    }
    *device = opened;
    std::unique_lock<std::mutex> hold(opened->progressMutex);
    opened->progressed.wait(hold, [opened] { return opened->openDelivered; });
    return 1;
}

int capturePrepare(CaptureDevice* device, CaptureHeader* header) {
    if (device == nullptr || header == nullptr) {
        return 0;
    }
    auto* wave = new WAVEHDR{};
    wave->lpData = header->data;
    wave->dwBufferLength = header->bufferLength;
    wave->dwFlags = 0;
    wave->dwUser = reinterpret_cast<DWORD_PTR>(header);
    if (waveInPrepareHeader(device->handle, wave, sizeof *wave) != MMSYSERR_NOERROR) {
        delete wave;
        return 0;
    }
    header->backend = wave;
    return 1;
}

int captureUnprepare(CaptureDevice* device, CaptureHeader* header) {
    if (device == nullptr || header == nullptr || header->backend == nullptr) {
        return 0;
    }
    auto* wave = static_cast<WAVEHDR*>(header->backend);
    if (waveInUnprepareHeader(device->handle, wave, sizeof *wave) != MMSYSERR_NOERROR) {
        // Still the device's; it stays where it is.
        return 0;
    }
    delete wave;
    header->backend = nullptr;
    return 1;
}

int captureQueue(CaptureDevice* device, CaptureHeader* header) {
    if (device == nullptr || header == nullptr || header->backend == nullptr) {
        return 0;
    }
    auto* wave = static_cast<WAVEHDR*>(header->backend);
    {
        // Counted first: the buffer may be back before the call returns.
        std::lock_guard<std::mutex> hold(device->progressMutex);
        ++device->queued;
    }
    if (waveInAddBuffer(device->handle, wave, sizeof *wave) != MMSYSERR_NOERROR) {
        std::lock_guard<std::mutex> hold(device->progressMutex);
        --device->queued;
        return 0;
    }
    return 1;
}

int captureStart(CaptureDevice* device) {
    if (device == nullptr) {
        return 0;
    }
    return waveInStart(device->handle) == MMSYSERR_NOERROR ? 1 : 0;
}

int captureReset(CaptureDevice* device) {
    if (device == nullptr) {
        return 0;
    }
    uint64_t due;
    {
        std::lock_guard<std::mutex> hold(device->progressMutex);
        due = device->queued;
    }
    if (waveInReset(device->handle) != MMSYSERR_NOERROR) {
        return 0;
    }
    // Every buffer queued so far comes back, and its notification returns, before we do.
    std::unique_lock<std::mutex> hold(device->progressMutex);
    device->progressed.wait(hold, [device, due] { return device->handedBack >= due; });
    return 1;
}

int captureClose(CaptureDevice* device) {
    if (device == nullptr) {
        return 0;
    }
    if (waveInClose(device->handle) != MMSYSERR_NOERROR) {
        // Still open (buffers still queued): left as it is, so that the system's callback never
        // meets freed memory.
        return 0;
    }
    {
        std::unique_lock<std::mutex> hold(device->progressMutex);
        device->progressed.wait(hold, [device] { return device->closeDelivered; });
    }
    WaitForSingleObject(device->thread, INFINITE);
    freeDevice(device);
    return 1;
}

}  // namespace snowtone::platform
