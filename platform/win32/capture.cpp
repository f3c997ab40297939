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
    if (waveInOpen(&opened->handle, WAVE_MAPPER, &wave, reinterpret_cast<DWORD_PTR>(onWaveIn),
                   reinterpret_cast<DWORD_PTR>(opened),
                   CALLBACK_FUNCTION | WAVE_ALLOWSYNC) != MMSYSERR_NOERROR) {
        // No notification comes for a failed open.
        freeDevice(opened);
        return 0;
    }
    // No buffer can come back before one is queued, so the queue may follow the open.
    opened->queue = newCaptureQueue(opened, callback, instance, giveToDevice, opened);
    WaitForSingleObject(opened->opened, INFINITE);
    if (opened->queue == nullptr) {
        waveInClose(opened->handle);
        WaitForSingleObject(opened->closed, INFINITE);
        freeDevice(opened);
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
