// The microphone: getUserMedia on the page's thread, taken down to the game's rate and format in
// an AudioWorklet (capture_worklet.js), and written here in pieces of 20 ms; the core's capture
// queue fills the queued buffers with them and hands each one back in order.
//
// The browser asks the player the first time a page opens the microphone: captureOpen waits for
// that answer with the frames still painted (and nothing else of the game going on meanwhile).
// A refusal, or no microphone at all, is a failed open; the page says how to allow it.
#include <emscripten.h>
#include <emscripten/threading.h>

#include <chrono>
#include <cstring>
#include <mutex>

#include "platform/platform.h"
#include "platform/web/web_backend.h"
#include "voice/capture_queue.h"

namespace snowtone::platform {

struct CaptureDevice {
    CaptureQueue* queue = nullptr;
};

}  // namespace snowtone::platform

namespace snowtone::web_backend {
namespace {

// How long the game waits for the player to answer the browser's question about the
// microphone; the band plays meanwhile, and after it the song goes on without steering.
constexpr auto MICROPHONE_PATIENCE = std::chrono::seconds(20);

// The open device the page's samples go to; writes and the end of a device take turns by it.
std::mutex writeMutex;
platform::CaptureDevice* writingTo = nullptr;

// Samples from the page, as many as a piece holds, at one address the page can write to.
int16_t pieceBuffer[4096];

// Called by the queue at a reset or close: when it returns, no write is under way, and the queue
// drops whatever comes until recording starts again.
void waitForWrites(void*) {
    std::lock_guard<std::mutex> hold(writeMutex);
}

bool microphoneAnswered(void* answer) {
    *static_cast<int*>(answer) = takeMicrophoneAnswer();
    return *static_cast<int*>(answer) >= 0;
}

}  // namespace
}  // namespace snowtone::web_backend

extern "C" {

// Where the page puts `count` samples before snowtone_capture_write; null when too many.
EMSCRIPTEN_KEEPALIVE int16_t* snowtone_capture_buffer(int count) {
    using snowtone::web_backend::pieceBuffer;
    return count > 0 && static_cast<size_t>(count) <= std::size(pieceBuffer) ? pieceBuffer
                                                                             : nullptr;
}

// `count` recorded samples stand in the piece buffer (the page's thread).
EMSCRIPTEN_KEEPALIVE void snowtone_capture_write(int count) {
    using namespace snowtone::web_backend;
    std::lock_guard<std::mutex> hold(writeMutex);
    if (writingTo != nullptr && count > 0 && static_cast<size_t>(count) <= std::size(pieceBuffer)) {
        snowtone::captureQueueWrite(writingTo->queue, pieceBuffer,
                                    static_cast<size_t>(count) * sizeof pieceBuffer[0]);
    }
}

}  // extern "C"

namespace snowtone::platform {

int captureOpen(CaptureDevice** device, const CaptureFormat& format, CaptureCallback callback,
                uintptr_t instance) {
    // The page delivers one format: 16-bit mono PCM, at whatever rate the game asks.
    if (device == nullptr || format.formatTag != 1 || format.channels != 1 ||
        format.bitsPerSample != 16 || format.samplesPerSec == 0) {
        return 0;
    }
    web_backend::takeMicrophoneAnswer();  // an old answer, should one be left
    MAIN_THREAD_ASYNC_EM_ASM({ snowtonePage.openMicrophone($0); }, format.samplesPerSec);
    int answer = -1;
    if (!web_backend::runEventsUntil(web_backend::microphoneAnswered, &answer, true,
                                     web_backend::MICROPHONE_PATIENCE)) {
        // No answer: the song goes on without the microphone, and a late yes is turned down.
        MAIN_THREAD_ASYNC_EM_ASM({ snowtonePage.abandonMicrophone(); });
        return 0;
    }
    if (answer != 1) {
        return 0;
    }
    auto opened = new CaptureDevice;
    opened->queue = newCaptureQueue(opened, callback, instance, nullptr, opened);
    if (opened->queue == nullptr) {
        MAIN_THREAD_ASYNC_EM_ASM({ snowtonePage.closeMicrophone(); });
        delete opened;
        return 0;
    }
    {
        std::lock_guard<std::mutex> hold(web_backend::writeMutex);
        web_backend::writingTo = opened;
    }
    *device = opened;
    captureQueueOpened(opened->queue);
    return 1;
}

int capturePrepare(CaptureDevice* device, CaptureHeader* header) {
    return device != nullptr && header != nullptr ? captureQueuePrepare(device->queue, header) : 0;
}

int captureUnprepare(CaptureDevice* device, CaptureHeader* header) {
    return device != nullptr && header != nullptr ? captureQueueUnprepare(device->queue, header)
                                                  : 0;
}

int captureQueue(CaptureDevice* device, CaptureHeader* header) {
    return device != nullptr && header != nullptr ? captureQueueAdd(device->queue, header) : 0;
}

int captureStart(CaptureDevice* device) {
    if (device == nullptr) {
        return 0;
    }
    captureQueueSetRecording(device->queue, 1);
    return 1;
}

int captureReset(CaptureDevice* device) {
    return device != nullptr ? captureQueueReset(device->queue, web_backend::waitForWrites) : 0;
}

int captureClose(CaptureDevice* device) {
    if (device == nullptr) {
        return 0;
    }
    MAIN_THREAD_ASYNC_EM_ASM({ snowtonePage.closeMicrophone(); });
    {
        std::lock_guard<std::mutex> hold(web_backend::writeMutex);
        if (web_backend::writingTo == device) {
            web_backend::writingTo = nullptr;
        }
    }
    if (!captureQueueClose(device->queue, web_backend::waitForWrites)) {
        return 0;
    }
    delete device;
    return 1;
}

}  // namespace snowtone::platform
