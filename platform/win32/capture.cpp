// The microphone through wave-in. The device holds the buffers the game queues and hands each one
// back when it is full; the capture queue keeps their order, runs the game's notifications on a
// thread of its own (the game queues each buffer again from inside its notification, and a
// wave-in callback may call no wave function) and keeps the promises of the reset and the close.
// The system's callback only reports what came.
#include <mutex>
#include <new>
#include <vector>

#include "platform/win32/win32_backend.h"
#include "voice/capture_queue.h"

namespace snowtone::platform {

// Our own wrapper of a prepared buffer: the system's header first, so that the pointer the
// system's callback is given is also ours.
struct WaveBuffer {
    WAVEHDR wave;
    CaptureHeader* header;
};

struct CaptureDevice {
    HWAVEIN handle = nullptr;
    CaptureQueue* queue = nullptr;
    HANDLE opened = nullptr;  // manual-reset, set by the device's open notification
    HANDLE closed = nullptr;  // manual-reset, set by its close notification
    volatile LONG resetFailed = 0;
    // Prepared and not yet unprepared; what the close finds here it unprepares and frees.
    std::mutex preparedMutex;
    std::vector<WaveBuffer*> prepared;
};

namespace {

void CALLBACK onWaveIn(HWAVEIN, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    auto& device = *reinterpret_cast<CaptureDevice*>(instance);
    if (message == WIM_OPEN) {
        SetEvent(device.opened);
    } else if (message == WIM_CLOSE) {
        SetEvent(device.closed);
    } else if (message == WIM_DATA) {
        const auto* buffer = reinterpret_cast<const WaveBuffer*>(param1);
        captureQueueReturned(device.queue, buffer->header, buffer->wave.dwBytesRecorded);
    }
}

int giveToDevice(void* backend, CaptureHeader* header) {
    auto& device = *static_cast<CaptureDevice*>(backend);
    auto* buffer = static_cast<WaveBuffer*>(header->backend);
    return waveInAddBuffer(device.handle, &buffer->wave, sizeof buffer->wave) == MMSYSERR_NOERROR
               ? 1
               : 0;
}

// The device hands every buffer it holds back through its callback.
void resetDevice(void* backend) {
    auto& device = *static_cast<CaptureDevice*>(backend);
    if (waveInReset(device.handle) != MMSYSERR_NOERROR) {
        InterlockedExchange(&device.resetFailed, 1);
    }
}

void freeDevice(CaptureDevice* device) {
    for (HANDLE event : {device->opened, device->closed}) {
        if (event != nullptr) {
            CloseHandle(event);
        }
    }
    delete device;
}

bool unprepareWave(CaptureDevice& device, WaveBuffer* buffer) {
    if (waveInUnprepareHeader(device.handle, &buffer->wave, sizeof buffer->wave) !=
        MMSYSERR_NOERROR) {
        return false;
    }
    buffer->header->backend = nullptr;
    delete buffer;
    return true;
}

// The device closed again before the game has seen it, and freed.
void closeUnused(CaptureDevice* device) {
    if (waveInClose(device->handle) == MMSYSERR_NOERROR) {
        WaitForSingleObject(device->closed, INFINITE);
        freeDevice(device);
    }
}

// An open that a sound server which stops answering can hold up for half a minute. It runs on a
// thread of its own, and the caller (File > Start, on the UI thread) waits a fraction of a second
// at most: the song then plays without a microphone, and an open that succeeds after all is
// closed again by the thread that made it.
constexpr DWORD OPEN_PATIENCE_MS = 600;

struct OpenAttempt {
    CaptureDevice* device;
    WAVEFORMATEX wave;
    MMRESULT result = MMSYSERR_ERROR;
    volatile LONG state = 0;  // 0 under way, 1 finished, 2 given up by the caller
};

constexpr LONG OPEN_UNDER_WAY = 0;
constexpr LONG OPEN_FINISHED = 1;
constexpr LONG OPEN_GIVEN_UP = 2;

DWORD WINAPI openThread(void* data) {
    auto* attempt = static_cast<OpenAttempt*>(data);
    CaptureDevice* device = attempt->device;
    attempt->result = waveInOpen(
        &device->handle, WAVE_MAPPER, &attempt->wave, reinterpret_cast<DWORD_PTR>(onWaveIn),
        reinterpret_cast<DWORD_PTR>(device), CALLBACK_FUNCTION | WAVE_ALLOWSYNC);
    if (InterlockedCompareExchange(&attempt->state, OPEN_FINISHED, OPEN_UNDER_WAY) ==
        OPEN_UNDER_WAY) {
        return 0;  // the caller takes it from here
    }
    if (attempt->result == MMSYSERR_NOERROR) {
        WaitForSingleObject(device->opened, INFINITE);
        closeUnused(device);
    } else {
        freeDevice(device);
    }
    delete attempt;
    return 0;
}

// Opens `device` within `patienceMs`; on false the device is gone (or will be, once the open
// under way has returned).
bool openWithin(CaptureDevice& device, const WAVEFORMATEX& wave, DWORD patienceMs) {
    auto* attempt = new (std::nothrow) OpenAttempt{&device, wave};
    if (attempt == nullptr) {
        freeDevice(&device);
        return false;
    }
    const HANDLE thread = CreateThread(nullptr, 0, openThread, attempt, 0, nullptr);
    if (thread == nullptr) {
        delete attempt;
        freeDevice(&device);
        return false;
    }
    const bool returned = WaitForSingleObject(thread, patienceMs) == WAIT_OBJECT_0;
    CloseHandle(thread);
    if (!returned && InterlockedCompareExchange(&attempt->state, OPEN_GIVEN_UP, OPEN_UNDER_WAY) ==
                         OPEN_UNDER_WAY) {
        return false;  // the thread undoes whatever its open did
    }
    // Finished, at the last moment perhaps: the thread touches nothing more.
    const bool opened = attempt->result == MMSYSERR_NOERROR;
    delete attempt;
    if (!opened) {
        freeDevice(&device);
    }
    return opened;
}

}  // namespace

int captureOpen(CaptureDevice** device, const CaptureFormat& format, CaptureCallback callback,
                uintptr_t instance) {
    auto* opened = new (std::nothrow) CaptureDevice;
    if (opened == nullptr) {
        return 0;
    }
    opened->opened = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    opened->closed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (opened->opened == nullptr || opened->closed == nullptr) {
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
    if (!openWithin(*opened, wave, OPEN_PATIENCE_MS)) {
        // No notification comes for a failed open; one given up on is the opener's to undo.
        return 0;
    }
    // No buffer can come back before one is queued, so the queue may follow the open.
    opened->queue = newCaptureQueue(opened, callback, instance, giveToDevice, opened);
    WaitForSingleObject(opened->opened, INFINITE);
    if (opened->queue == nullptr) {
        closeUnused(opened);
        return 0;
    }
    *device = opened;
    captureQueueOpened(opened->queue);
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
    header->backend = buffer;
    if (!captureQueuePrepare(device->queue, header)) {
        unprepareWave(*device, buffer);
        return 0;
    }
    std::lock_guard<std::mutex> hold(device->preparedMutex);
    device->prepared.push_back(buffer);
    return 1;
}

int captureUnprepare(CaptureDevice* device, CaptureHeader* header) {
    if (device == nullptr || header == nullptr || header->backend == nullptr) {
        return 0;
    }
    // Not while the device holds it.
    if (!captureQueueUnprepare(device->queue, header)) {
        return 0;
    }
    auto* buffer = static_cast<WaveBuffer*>(header->backend);
    if (!unprepareWave(*device, buffer)) {
        captureQueuePrepare(device->queue, header);
        return 0;
    }
    std::lock_guard<std::mutex> hold(device->preparedMutex);
    std::erase(device->prepared, buffer);
    return 1;
}

int captureQueue(CaptureDevice* device, CaptureHeader* header) {
    if (device == nullptr || header == nullptr || header->backend == nullptr) {
        return 0;
    }
    return captureQueueAdd(device->queue, header);
}

int captureStart(CaptureDevice* device) {
    if (device == nullptr) {
        return 0;
    }
    captureQueueSetRecording(device->queue, 1);
    return waveInStart(device->handle) == MMSYSERR_NOERROR ? 1 : 0;
}

int captureReset(CaptureDevice* device) {
    if (device == nullptr) {
        return 0;
    }
    InterlockedExchange(&device->resetFailed, 0);
    if (!captureQueueReset(device->queue, resetDevice)) {
        return 0;
    }
    return InterlockedCompareExchange(&device->resetFailed, 0, 0) == 0 ? 1 : 0;
}

int captureClose(CaptureDevice* device) {
    if (device == nullptr || !captureQueueReset(device->queue, resetDevice)) {
        return 0;
    }
    // Every buffer is back. Headers still prepared (a close after a failed prepare) go with the
    // device.
    {
        std::lock_guard<std::mutex> hold(device->preparedMutex);
        std::erase_if(device->prepared,
                      [device](WaveBuffer* buffer) { return unprepareWave(*device, buffer); });
    }
    if (waveInClose(device->handle) != MMSYSERR_NOERROR) {
        // Still open: left as it is, so that the system's callback never meets freed memory.
        return 0;
    }
    WaitForSingleObject(device->closed, INFINITE);
    // The game's close notification, the last one.
    captureQueueClose(device->queue, nullptr);
    freeDevice(device);
    return 1;
}

}  // namespace snowtone::platform
