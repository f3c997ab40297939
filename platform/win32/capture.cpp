// The microphone through wave-in. A wave-in callback may call no wave function, while the game
// queues each buffer again from inside its data notification: the system's callback only notes
// what came, and a thread of our own hands it to the game, in the order it came.
#include <process.h>

#include <condition_variable>
#include <mutex>
#include <new>
#include <vector>

#include "platform/win32/win32_backend.h"

namespace snowtone::platform {

// Our own wrapper of a prepared buffer: the system's header first, so that the pointer the
// system's callback is given is also ours, and a link for the list of buffers that came back.
struct WaveBuffer {
    WAVEHDR wave;
    CaptureHeader* header;
    WaveBuffer* nextBack;
};

struct CaptureDevice {
    HWAVEIN handle = nullptr;
    CaptureCallback callback = nullptr;
    uintptr_t instance = 0;

    // What the system's callback noted, under a critical section (what that callback may use).
    // The buffers that came back are linked through themselves, oldest first: noting one needs
    // no room of its own, so that no notification can be lost however many come at once.
    CRITICAL_SECTION noteLock;
    bool openNoted = false;
    bool closeNoted = false;
    WaveBuffer* backHead = nullptr;
    WaveBuffer* backTail = nullptr;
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
    // Prepared and not yet unprepared; what the close finds here it unprepares and frees.
    std::vector<WaveBuffer*> prepared;
};

namespace {

void CALLBACK onWaveIn(HWAVEIN, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    auto& device = *reinterpret_cast<CaptureDevice*>(instance);
    EnterCriticalSection(&device.noteLock);
    if (message == WIM_OPEN) {
        device.openNoted = true;
    } else if (message == WIM_CLOSE) {
        device.closeNoted = true;
    } else if (message == WIM_DATA) {
        auto* buffer = reinterpret_cast<WaveBuffer*>(param1);
        buffer->nextBack = nullptr;
        (device.backTail == nullptr ? device.backHead : device.backTail->nextBack) = buffer;
        device.backTail = buffer;
    }
    LeaveCriticalSection(&device.noteLock);
    SetEvent(device.noted);
}

// The next notification to hand over, in the system's order: the open, the buffers as they came
// back, and the close only once every buffer before it has gone.
bool takeNote(CaptureDevice& device, UINT& message, WaveBuffer*& buffer) {
    EnterCriticalSection(&device.noteLock);
    bool any = true;
    buffer = nullptr;
    if (device.openNoted) {
        device.openNoted = false;
        message = WIM_OPEN;
    } else if (device.backHead != nullptr) {
        buffer = device.backHead;
        device.backHead = buffer->nextBack;
        if (device.backHead == nullptr) {
            device.backTail = nullptr;
        }
        message = WIM_DATA;
    } else if (device.closeNoted) {
        device.closeNoted = false;
        message = WIM_CLOSE;
    } else {
        any = false;
    }
    LeaveCriticalSection(&device.noteLock);
    return any;
}

// Hands one notification to the game; false once the device has closed.
bool deliver(CaptureDevice& device, UINT message, WaveBuffer* buffer) {
    switch (message) {
        case WIM_OPEN: {
            device.callback(&device, CAPTURE_OPEN, device.instance, 0, 0);
            std::lock_guard<std::mutex> hold(device.progressMutex);
            device.openDelivered = true;
            break;
        }
        case WIM_DATA: {
            CaptureHeader* header = buffer->header;
            header->bytesRecorded = buffer->wave.dwBytesRecorded;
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
    return message != WIM_CLOSE;
}

unsigned __stdcall deliveryThread(void* data) {
    CaptureDevice& device = *static_cast<CaptureDevice*>(data);
    for (;;) {
        WaitForSingleObject(device.noted, INFINITE);
        UINT message = 0;
        WaveBuffer* buffer = nullptr;
        while (takeNote(device, message, buffer)) {
            if (!deliver(device, message, buffer)) {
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
    InitializeCriticalSection(&device->noteLock);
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
    DeleteCriticalSection(&device->noteLock);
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
    auto* buffer = new (std::nothrow) WaveBuffer{};
    if (buffer == nullptr) {
        return 0;
    }
    buffer->wave.lpData = header->data;
    buffer->wave.dwBufferLength = header->bufferLength;
    buffer->header = header;
    if (waveInPrepareHeader(device->handle, &buffer->wave, sizeof buffer->wave) !=
        MMSYSERR_NOERROR) {
        delete buffer;
        return 0;
    }
    {
        std::lock_guard<std::mutex> hold(device->progressMutex);
        device->prepared.push_back(buffer);
    }
    header->backend = buffer;
    return 1;
}

int captureUnprepare(CaptureDevice* device, CaptureHeader* header) {
    if (device == nullptr || header == nullptr || header->backend == nullptr) {
        return 0;
    }
    auto* buffer = static_cast<WaveBuffer*>(header->backend);
    if (waveInUnprepareHeader(device->handle, &buffer->wave, sizeof buffer->wave) !=
        MMSYSERR_NOERROR) {
        // Still the device's; it stays where it is.
        return 0;
    }
    {
        std::lock_guard<std::mutex> hold(device->progressMutex);
        std::erase(device->prepared, buffer);
    }
    delete buffer;
    header->backend = nullptr;
    return 1;
}

int captureQueue(CaptureDevice* device, CaptureHeader* header) {
    if (device == nullptr || header == nullptr || header->backend == nullptr) {
        return 0;
    }
    auto* buffer = static_cast<WaveBuffer*>(header->backend);
    {
        // Counted first: the buffer may be back before the call returns.
        std::lock_guard<std::mutex> hold(device->progressMutex);
        ++device->queued;
    }
    if (waveInAddBuffer(device->handle, &buffer->wave, sizeof buffer->wave) != MMSYSERR_NOERROR) {
        std::lock_guard<std::mutex> hold(device->progressMutex);
        --device->queued;
        device->progressed.notify_all();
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
    std::unique_lock<std::mutex> hold(device->progressMutex);
    // A notification under way may queue its buffer again after the device has been reset: it
    // is reset again until every buffer queued has come back and nothing is being handed over.
    do {
        // What was queued before this reset comes back because of it.
        const uint64_t due = device->queued;
        hold.unlock();
        if (waveInReset(device->handle) != MMSYSERR_NOERROR) {
            return 0;
        }
        hold.lock();
        device->progressed.wait(hold, [device, due] { return device->handedBack >= due; });
    } while (device->handedBack < device->queued);
    return 1;
}

int captureClose(CaptureDevice* device) {
    if (device == nullptr) {
        return 0;
    }
    // Headers still prepared (a close after a failed prepare) go with the device.
    std::vector<WaveBuffer*> left;
    {
        std::lock_guard<std::mutex> hold(device->progressMutex);
        left.swap(device->prepared);
    }
    for (WaveBuffer* buffer : left) {
        if (waveInUnprepareHeader(device->handle, &buffer->wave, sizeof buffer->wave) ==
            MMSYSERR_NOERROR) {
            buffer->header->backend = nullptr;
            delete buffer;
        } else {
            std::lock_guard<std::mutex> hold(device->progressMutex);
            device->prepared.push_back(buffer);
        }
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
