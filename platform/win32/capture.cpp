// The microphone through wave-in. The device holds buffers of ours and hands each one back when
// it is full; the capture queue keeps their order, runs our notifications on a thread of its own
// (there each buffer's samples go to the game and the buffer is queued again, which a wave-in
// callback may not do) and keeps the promises of the stop and the close. The system's callback
// only reports what came.
//
// A sound server that stops answering holds wave-in calls up for half a minute and more. The
// calls that File > Start and the end of a song make wait a little at most; a device that does
// not answer in time is given up: the queue gets every buffer back and closes as usual, while the
// device keeps what it points at, its own copies of the buffers, to the end of the process.
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/win32/capture_queue.h"
#include "platform/win32/win32_backend.h"

namespace snowtone::platform {

// Our own wrapper of a prepared buffer: the system's header first, so that the pointer the
// system's callback is given is also ours. The device records into `bytes`, ours, copied into
// the game's buffer as it comes back.
struct WaveBuffer {
    WAVEHDR wave;
    CaptureHeader* header;
    char* bytes;
    bool inDevice;
};

struct CaptureDevice {
    HWAVEIN handle = nullptr;
    CaptureQueue* queue = nullptr;
    CaptureCallback callback = nullptr;
    void* user = nullptr;
    std::atomic<bool> recording{false};  // samples go to the game, and buffers back to the device
    // Our buffers, each with its samples; they live as long as the device.
    std::vector<CaptureHeader> headers;
    std::vector<std::unique_ptr<int16_t[]>> samples;
    HANDLE opened = nullptr;  // manual-reset, set by the device's open notification
    HANDLE closed = nullptr;  // manual-reset, set by its close notification
    // Taken by the system's callback (a critical section is what it may use) and by whatever
    // gives the device up.
    CRITICAL_SECTION lock;
    bool lost = false;  // given up: nothing of it reaches the game any more
    // Prepared and not yet unprepared; what the close finds here it unprepares and frees.
    std::mutex preparedMutex;
    std::vector<WaveBuffer*> prepared;
};

namespace {

// How long the calls that the UI thread makes wait for the system.
constexpr DWORD OPEN_PATIENCE_MS = 600;
constexpr DWORD STOP_PATIENCE_MS = 1000;

// Buffers of 64 ms at the game's rate keep the readings as frequent as the game's own buffers.
constexpr size_t BUFFERS = 8;
constexpr uint32_t BUFFER_SAMPLES = 512;

void CALLBACK onWaveIn(HWAVEIN, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    auto& device = *reinterpret_cast<CaptureDevice*>(instance);
    if (message == WIM_OPEN) {
        SetEvent(device.opened);
    } else if (message == WIM_CLOSE) {
        SetEvent(device.closed);
    } else if (message == WIM_DATA) {
        auto* buffer = reinterpret_cast<WaveBuffer*>(param1);
        EnterCriticalSection(&device.lock);
        if (!device.lost && buffer->inDevice) {
            buffer->inDevice = false;
            const DWORD recorded = buffer->wave.dwBytesRecorded;
            std::memcpy(buffer->header->data, buffer->bytes, recorded);
            captureQueueReturned(device.queue, buffer->header, recorded);
        }
        LeaveCriticalSection(&device.lock);
    }
}

// ---- the device

void freeDevice(CaptureDevice* device) {
    for (HANDLE event : {device->opened, device->closed}) {
        if (event != nullptr) {
            CloseHandle(event);
        }
    }
    DeleteCriticalSection(&device->lock);
    delete device;
}

void freeBuffer(WaveBuffer* buffer) {
    buffer->header->backend = nullptr;
    delete[] buffer->bytes;
    delete buffer;
}

bool isLost(CaptureDevice& device) {
    EnterCriticalSection(&device.lock);
    const bool lost = device.lost;
    LeaveCriticalSection(&device.lock);
    return lost;
}

// Gives the device up: every buffer it holds goes back to the game now, with nothing recorded,
// and whatever the device does later reaches nobody. The device, its headers and its copies of
// the buffers stay where they are, for the system that may still write into them.
void loseDevice(CaptureDevice& device) {
    EnterCriticalSection(&device.lock);
    if (!device.lost) {
        std::lock_guard<std::mutex> hold(device.preparedMutex);
        for (WaveBuffer* buffer : device.prepared) {
            if (buffer->inDevice) {
                buffer->inDevice = false;
                captureQueueReturned(device.queue, buffer->header, 0);
            }
        }
        device.lost = true;
    }
    LeaveCriticalSection(&device.lock);
}

int giveToDevice(void* backend, CaptureHeader* header) {
    auto& device = *static_cast<CaptureDevice*>(backend);
    auto* buffer = static_cast<WaveBuffer*>(header->backend);
    EnterCriticalSection(&device.lock);
    const bool lost = device.lost;
    buffer->inDevice = !lost;
    LeaveCriticalSection(&device.lock);
    if (lost) {
        return 0;
    }
    if (waveInAddBuffer(device.handle, &buffer->wave, sizeof buffer->wave) == MMSYSERR_NOERROR) {
        return 1;
    }
    EnterCriticalSection(&device.lock);
    buffer->inDevice = false;
    LeaveCriticalSection(&device.lock);
    return 0;
}

struct WaveCall {
    CaptureDevice* device;
    MMRESULT result;
};

// Once the system answers again, after the reset that it held up: the device given up is closed,
// so that the system lets it go (Wine fails at exit with a device left open). Its memory stays.
void closeLostDevice(void* data) {
    auto* call = static_cast<WaveCall*>(data);
    CaptureDevice& device = *call->device;
    {
        std::lock_guard<std::mutex> hold(device.preparedMutex);
        for (WaveBuffer* buffer : device.prepared) {
            waveInUnprepareHeader(device.handle, &buffer->wave, sizeof buffer->wave);
        }
    }
    waveInClose(device.handle);
    delete call;
}

// Stops the device for the capture queue's reset and close: it hands every buffer back through
// its callback, or it is given up.
void stopDevice(void* backend) {
    auto& device = *static_cast<CaptureDevice*>(backend);
    if (isLost(device)) {
        return;
    }
    // Left to the thread if it does not return: it then writes into nothing of ours.
    auto* call = new WaveCall{&device, MMSYSERR_ERROR};
    const bool returned = win32::runWithin(
        STOP_PATIENCE_MS,
        [](void* data) {
            auto* c = static_cast<WaveCall*>(data);
            c->result = waveInReset(c->device->handle);
        },
        call, closeLostDevice);
    if (!returned) {
        loseDevice(device);
        return;
    }
    delete call;
}

// The device closed again before the game has seen it, and freed; left open when the system
// refuses.
void closeUnused(CaptureDevice* device) {
    if (waveInClose(device->handle) == MMSYSERR_NOERROR) {
        WaitForSingleObject(device->closed, INFINITE);
        freeDevice(device);
    }
}

struct OpenCall {
    CaptureDevice* device;
    WAVEFORMATEX wave;
    MMRESULT result;
};

void openDevice(void* data) {
    auto* call = static_cast<OpenCall*>(data);
    CaptureDevice* device = call->device;
    call->result =
        waveInOpen(&device->handle, WAVE_MAPPER, &call->wave, reinterpret_cast<DWORD_PTR>(onWaveIn),
                   reinterpret_cast<DWORD_PTR>(device), CALLBACK_FUNCTION | WAVE_ALLOWSYNC);
}

// An open that came too late: undone by the thread that made it.
void undoLateOpen(void* data) {
    auto* call = static_cast<OpenCall*>(data);
    if (call->result == MMSYSERR_NOERROR) {
        WaitForSingleObject(call->device->opened, INFINITE);
        closeUnused(call->device);
    } else {
        freeDevice(call->device);
    }
    delete call;
}

// On the queue's delivery thread, one buffer at a time: its samples go to the game, and while
// recording it goes back to the device.
void onQueueEvent(CaptureDevice*, uint32_t code, uintptr_t instance, uintptr_t param1, uintptr_t) {
    auto* device = reinterpret_cast<CaptureDevice*>(instance);
    if (code != CAPTURE_DATA || !device->recording) {
        return;
    }
    auto* header = reinterpret_cast<CaptureHeader*>(param1);
    if (header->bytesRecorded >= sizeof(int16_t)) {
        device->callback(reinterpret_cast<const int16_t*>(header->data),
                         header->bytesRecorded / sizeof(int16_t), device->user);
    }
    if (device->recording) {
        captureQueueAdd(device->queue, header);
    }
}

// The device open, with its queue and no buffers yet; null when it cannot be opened in time.
CaptureDevice* openWaveIn(uint32_t rate) {
    auto* opened = new (std::nothrow) CaptureDevice;
    if (opened == nullptr) {
        return nullptr;
    }
    InitializeCriticalSection(&opened->lock);
    opened->opened = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    opened->closed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    auto* call = new (std::nothrow) OpenCall{opened, {}, MMSYSERR_ERROR};
    if (opened->opened == nullptr || opened->closed == nullptr || call == nullptr) {
        delete call;
        freeDevice(opened);
        return nullptr;
    }
    call->wave.wFormatTag = WAVE_FORMAT_PCM;
    call->wave.nChannels = 1;
    call->wave.nSamplesPerSec = rate;
    call->wave.nAvgBytesPerSec = rate * sizeof(int16_t);
    call->wave.nBlockAlign = sizeof(int16_t);
    call->wave.wBitsPerSample = 16;
    call->wave.cbSize = 0;
    // File > Start waits a fraction of a second at most; the song then plays without a
    // microphone.
    if (!win32::runWithin(OPEN_PATIENCE_MS, openDevice, call, undoLateOpen)) {
        return nullptr;
    }
    const bool success = call->result == MMSYSERR_NOERROR;
    delete call;
    if (!success) {
        // No notification comes for a failed open.
        freeDevice(opened);
        return nullptr;
    }
    // No buffer can come back before one is queued, so the queue may follow the open.
    opened->queue = newCaptureQueue(opened, onQueueEvent, reinterpret_cast<uintptr_t>(opened),
                                    giveToDevice, opened);
    WaitForSingleObject(opened->opened, INFINITE);
    if (opened->queue == nullptr) {
        closeUnused(opened);
        return nullptr;
    }
    captureQueueOpened(opened->queue);
    return opened;
}

// A buffer of ours the device may hold from now on.
int prepareBuffer(CaptureDevice* device, CaptureHeader* header) {
    if (device == nullptr || header == nullptr || header->data == nullptr || isLost(*device)) {
        return 0;
    }
    auto* buffer = new (std::nothrow) WaveBuffer{};
    char* bytes = new (std::nothrow) char[header->bufferLength];
    if (buffer == nullptr || bytes == nullptr) {
        delete buffer;
        delete[] bytes;
        return 0;
    }
    buffer->bytes = bytes;
    buffer->wave.lpData = bytes;
    buffer->wave.dwBufferLength = header->bufferLength;
    buffer->header = header;
    if (waveInPrepareHeader(device->handle, &buffer->wave, sizeof buffer->wave) !=
        MMSYSERR_NOERROR) {
        delete[] bytes;
        delete buffer;
        return 0;
    }
    header->backend = buffer;
    if (!captureQueuePrepare(device->queue, header)) {
        waveInUnprepareHeader(device->handle, &buffer->wave, sizeof buffer->wave);
        freeBuffer(buffer);
        return 0;
    }
    std::lock_guard<std::mutex> hold(device->preparedMutex);
    device->prepared.push_back(buffer);
    return 1;
}

}  // namespace

int captureOpen(CaptureDevice** device, uint32_t rate, CaptureCallback callback, void* user) {
    if (device == nullptr || callback == nullptr || rate == 0) {
        return 0;
    }
    CaptureDevice* opened = openWaveIn(rate);
    if (opened == nullptr) {
        return 0;
    }
    opened->callback = callback;
    opened->user = user;
    opened->headers.resize(BUFFERS);
    for (CaptureHeader& header : opened->headers) {
        opened->samples.emplace_back(new (std::nothrow) int16_t[BUFFER_SAMPLES]);
        header = CaptureHeader{reinterpret_cast<char*>(opened->samples.back().get()),
                               BUFFER_SAMPLES * sizeof(int16_t), 0, 0, nullptr};
        if (header.data == nullptr || !prepareBuffer(opened, &header)) {
            captureClose(opened);
            return 0;
        }
    }
    *device = opened;
    return 1;
}

int captureStart(CaptureDevice* device) {
    if (device == nullptr || onCaptureDeliveryThread(device->queue) || isLost(*device)) {
        return 0;
    }
    device->recording = true;
    int queued = 1;
    for (CaptureHeader& header : device->headers) {
        queued &= captureQueueAdd(device->queue, &header);
    }
    captureQueueSetRecording(device->queue, 1);
    return queued && waveInStart(device->handle) == MMSYSERR_NOERROR ? 1 : 0;
}

int captureStop(CaptureDevice* device) {
    if (device == nullptr || onCaptureDeliveryThread(device->queue)) {
        return 0;
    }
    device->recording = false;
    return captureQueueReset(device->queue, stopDevice);
}

int captureClose(CaptureDevice* device) {
    if (device == nullptr || onCaptureDeliveryThread(device->queue)) {
        return 0;
    }
    device->recording = false;
    if (!captureQueueReset(device->queue, stopDevice)) {
        return 0;
    }
    // Every buffer is back.
    if (!isLost(*device)) {
        // The buffers still prepared go with the device.
        {
            std::lock_guard<std::mutex> hold(device->preparedMutex);
            std::erase_if(device->prepared, [device](WaveBuffer* buffer) {
                if (waveInUnprepareHeader(device->handle, &buffer->wave, sizeof buffer->wave) !=
                    MMSYSERR_NOERROR) {
                    return false;
                }
                freeBuffer(buffer);
                return true;
            });
        }
        auto* call = new WaveCall{device, MMSYSERR_ERROR};
        const bool returned = win32::runWithin(
            STOP_PATIENCE_MS,
            [](void* data) {
                auto* c = static_cast<WaveCall*>(data);
                c->result = waveInClose(c->device->handle);
            },
            call, [](void* data) { delete static_cast<WaveCall*>(data); });
        if (returned) {
            const MMRESULT result = call->result;
            delete call;
            if (result != MMSYSERR_NOERROR) {
                // Still open: left as it is, so that the system's callback never meets freed
                // memory.
                return 0;
            }
            WaitForSingleObject(device->closed, INFINITE);
        } else {
            loseDevice(*device);
        }
    }
    // The game's close notification, the last one.
    captureQueueClose(device->queue, nullptr);
    if (isLost(*device)) {
        // The system may call back into it yet.
        return 1;
    }
    freeDevice(device);
    return 1;
}

}  // namespace snowtone::platform
