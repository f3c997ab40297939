// The microphone: getUserMedia on the page's thread, taken down to the game's rate and format in
// an AudioWorklet (capture_worklet.js), which writes the samples straight into a ring here, in
// pieces of 20 ms; a thread of its own hands each piece to the game's callback. The page's own
// thread never touches them, so a piece waits for no frame and costs it nothing.
//
// The browser asks the player the first time a page opens the microphone: captureOpen waits for
// that answer with the frames still painted (and nothing else of the game going on meanwhile).
// A refusal, or no microphone at all, is a failed open; the page says how to allow it.
#include <emscripten.h>
#include <emscripten/threading.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "platform/web/web_backend.h"

namespace snowtone::platform {

struct CaptureDevice {
    CaptureCallback callback = nullptr;
    void* user = nullptr;
    bool recording = false;  // under writeMutex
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

// What the worklet writes: about two seconds at the game's rate, far more than the delivery
// thread ever falls behind. The worklet reads this layout (capture_worklet.js).
constexpr uint32_t CAPTURE_RING_SAMPLES = 16384;
struct CaptureRing {
    std::atomic<int32_t> written{0};  // samples written so far (wrapping); the thread waits on it
    uint32_t size = CAPTURE_RING_SAMPLES;
    int16_t samples[CAPTURE_RING_SAMPLES];
};
CaptureRing captureRing;
std::once_flag deliveryStarted;

// Set on the thread that runs the game's callback, which cannot stop the device it is called by.
thread_local bool inCallback = false;

// Whether samples go to the game: a stop or close takes writeMutex, so it waits for a write
// under way, and none comes after it.
bool setRecording(platform::CaptureDevice* device, bool recording) {
    if (device == nullptr || inCallback) {
        return false;
    }
    std::lock_guard<std::mutex> hold(writeMutex);
    device->recording = recording;
    return true;
}

bool microphoneAnswered(void* answer) {
    *static_cast<int*>(answer) = takeMicrophoneAnswer();
    return *static_cast<int*>(answer) >= 0;
}

void writeSamples(const int16_t* samples, size_t count) {
    std::lock_guard<std::mutex> hold(writeMutex);
    if (writingTo != nullptr && writingTo->recording && count > 0) {
        inCallback = true;
        writingTo->callback(samples, count, writingTo->user);
        inCallback = false;
    }
}

// The delivery thread: each piece the worklet wrote, as it comes, for as long as the page lives.
void deliverSamples() {
    int16_t piece[2048];
    uint32_t read = static_cast<uint32_t>(captureRing.written.load());
    for (;;) {
        __builtin_wasm_memory_atomic_wait32(reinterpret_cast<int*>(&captureRing.written),
                                            static_cast<int>(read), -1);
        const uint32_t written = static_cast<uint32_t>(captureRing.written.load());
        if (written - read > captureRing.size) {
            read = written - captureRing.size;  // so far behind that the oldest were written over
        }
        while (read != written) {
            const uint32_t at = read % captureRing.size;
            const uint32_t count =
                std::min({written - read, captureRing.size - at, uint32_t{std::size(piece)}});
            std::memcpy(piece, captureRing.samples + at, count * sizeof(int16_t));
            writeSamples(piece, count);
            read += count;
        }
    }
}

}  // namespace
}  // namespace snowtone::web_backend

extern "C" {

// The ring the worklet writes the microphone's samples into.
EMSCRIPTEN_KEEPALIVE const void* snowtone_capture_ring() {
    return &snowtone::web_backend::captureRing;
}

// Where a page that hands the samples in itself puts `count` of them before
// snowtone_capture_write; null when too many.
EMSCRIPTEN_KEEPALIVE int16_t* snowtone_capture_buffer(int count) {
    using snowtone::web_backend::pieceBuffer;
    return count > 0 && static_cast<size_t>(count) <= std::size(pieceBuffer) ? pieceBuffer
                                                                             : nullptr;
}

// `count` recorded samples stand in the piece buffer.
EMSCRIPTEN_KEEPALIVE void snowtone_capture_write(int count) {
    using namespace snowtone::web_backend;
    if (count > 0 && static_cast<size_t>(count) <= std::size(pieceBuffer)) {
        writeSamples(pieceBuffer, static_cast<size_t>(count));
    }
}

}  // extern "C"

namespace snowtone::platform {

int captureOpen(CaptureDevice** device, uint32_t rate, CaptureCallback callback, void* user) {
    // The page delivers 16-bit mono samples at whatever rate the game asks.
    if (device == nullptr || callback == nullptr || rate == 0) {
        return 0;
    }
    web_backend::takeMicrophoneAnswer();  // an old answer, should one be left
    std::call_once(web_backend::deliveryStarted,
                   [] { std::thread(web_backend::deliverSamples).detach(); });
    MAIN_THREAD_ASYNC_EM_ASM({ snowtonePage.openMicrophone($0); }, rate);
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
    auto opened = new CaptureDevice{callback, user, false};
    {
        std::lock_guard<std::mutex> hold(web_backend::writeMutex);
        web_backend::writingTo = opened;
    }
    *device = opened;
    return 1;
}

int captureStart(CaptureDevice* device) {
    return web_backend::setRecording(device, true) ? 1 : 0;
}

int captureStop(CaptureDevice* device) {
    return web_backend::setRecording(device, false) ? 1 : 0;
}

int captureClose(CaptureDevice* device) {
    if (!web_backend::setRecording(device, false)) {
        return 0;
    }
    MAIN_THREAD_ASYNC_EM_ASM({ snowtonePage.closeMicrophone(); });
    {
        std::lock_guard<std::mutex> hold(web_backend::writeMutex);
        if (web_backend::writingTo == device) {
            web_backend::writingTo = nullptr;
        }
    }
    delete device;
    return 1;
}

}  // namespace snowtone::platform
