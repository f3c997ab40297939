#include "voice/capture.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "app/game_state.h"
#include "voice/pitch_detector.h"
#include "voice/pitch_thread.h"

namespace snowtone {

namespace {

// The samples of one buffer; the block holds settings.captureBuffers of them.
uint32_t bufferSamples() {
    return settings.captureBuffers > 0 ? settings.captureSamples / settings.captureBuffers : 0;
}

// Once no samples can come any more: the buffers go, then the pitch thread, which may still be
// reading the analysed block, then that block.
void releaseBuffers() {
    delete[] state.captureBlock;
    state.captureBlock = nullptr;

    stopPitchThread();
    delete[] state.analysisBuffer;
    state.analysisBuffer = nullptr;
}

// The device is closed: nothing more comes from it, and the window hears of it.
int closeDevice() {
    const int closed = platform::captureClose(state.captureDevice);
    state.captureDevice = nullptr;
    platform::postGameNotify(state.mainWindow, NOTIFY_CAPTURE_CLOSED);
    return closed;
}

// A buffer has just filled, ending at `end` in the block: a reading of the newest samples; while
// the last one is still being worked out or taken, this one is skipped rather than kept waiting.
void handOff(uint32_t end) {
    if (state.analysisIdle.load(std::memory_order_acquire) != 1) {
        return;
    }
    state.analysisIdle.store(0, std::memory_order_release);
    const uint32_t total = settings.captureSamples;
    constexpr uint32_t KEPT = ANALYSIS_SAMPLES;
    const uint32_t begin = (end + total - KEPT) % total;
    if (begin < end) {
        std::memcpy(state.analysisBuffer, state.captureBlock + begin, KEPT * sizeof(int16_t));
    } else {
        const uint32_t tail = total - begin;
        std::memcpy(state.analysisBuffer, state.captureBlock + begin, tail * sizeof(int16_t));
        std::memcpy(state.analysisBuffer + tail, state.captureBlock,
                    (KEPT - tail) * sizeof(int16_t));
    }
    if (state.bufferReady != nullptr) {
        state.bufferReady->set();
    }
}

}  // namespace

int openCapture() {
    if (!platform::captureOpen(&state.captureDevice, settings.sampleRate, onCaptureSamples,
                               nullptr)) {
        showErrorBox("Could not open wave in device.");
        state.captureDevice = nullptr;
        return 0;
    }
    // Silence until the first buffers have filled it.
    state.captureBlock = new (std::nothrow) int16_t[settings.captureSamples]{};
    state.analysisBuffer = new (std::nothrow) int16_t[ANALYSIS_SAMPLES];
    state.captureFill = 0;
    const uint32_t length = bufferSamples();
    if (state.captureBlock != nullptr && state.analysisBuffer != nullptr && length > 0 &&
        length * settings.captureBuffers == settings.captureSamples &&
        settings.captureSamples >= static_cast<uint32_t>(ANALYSIS_SAMPLES)) {
        state.analysisIdle.store(0, std::memory_order_release);
        startPitchThread();
        state.analysisIdle.store(1, std::memory_order_release);
        return 1;
    }

    showErrorBox("Unable to prepare headers.");
    closeDevice();
    releaseBuffers();
    return 0;
}

int startCapture() {
    if (state.captureDevice == nullptr) {
        return 1;
    }
    state.recording.store(1, std::memory_order_release);
    if (!platform::captureStart(state.captureDevice)) {
        showErrorBox("Unable to start recording.");
    }
    return 1;
}

int resetCapture() {
    state.recording.store(0, std::memory_order_release);
    if (state.captureDevice != nullptr) {
        platform::captureStop(state.captureDevice);
    }
    return 1;
}

int closeCapture() {
    // With no device open (it failed to open, or was closed already) there is nothing to close
    // and nothing to report: the failure that got us here has been shown already.
    if (state.captureDevice != nullptr) {
        if (!closeDevice()) {
            showErrorBox("Unable to close wave in device.");
        }
    }
    releaseBuffers();
    return 1;
}

void onCaptureSamples(const int16_t* samples, size_t count, void*) {
    if (state.recording.load(std::memory_order_acquire) == 0 || samples == nullptr) {
        return;
    }
    const uint32_t total = settings.captureSamples;
    const uint32_t length = bufferSamples();
    while (count > 0) {
        const uint32_t room = length - state.captureFill % length;
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(room, count));
        std::memcpy(state.captureBlock + state.captureFill, samples, n * sizeof(int16_t));
        state.captureFill += n;
        samples += n;
        count -= n;
        if (state.captureFill % length == 0) {
            const uint32_t end = state.captureFill;
            if (state.captureFill == total) {
                state.captureFill = 0;
            }
            handOff(end);
        }
    }
}

}  // namespace snowtone
