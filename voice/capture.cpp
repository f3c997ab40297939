#include "voice/capture.h"

#include <cstring>
#include <new>

#include "app/game_state.h"
#include "voice/pitch_detector.h"
#include "voice/pitch_thread.h"

namespace snowtone {

namespace {

constexpr uint16_t FORMAT_PCM = 1;

}  // namespace

int openCapture() {
    platform::CaptureFormat& format = state.captureFormat;
    format.formatTag = FORMAT_PCM;
    format.channels = static_cast<uint16_t>(settings.captureChannels);
    format.samplesPerSec = settings.sampleRate;
    format.avgBytesPerSec = settings.sampleRate * static_cast<uint32_t>(settings.captureBits) *
                            static_cast<uint32_t>(settings.captureChannels) / 8;
    format.blockAlign = static_cast<uint16_t>(settings.captureChannels * settings.captureBits / 8);
    format.bitsPerSample = static_cast<uint16_t>(settings.captureBits);
    format.extraSize = 0;

    // The device's open notification starts the pitch thread.
    if (!platform::captureOpen(&state.captureDevice, format, onCaptureEvent, 0)) {
        showErrorBox("Could not open wave in device.");
        state.captureDevice = nullptr;
        return 0;
    }

    // S: the whole block in bits; both buffers live in it, one after the other.
    const uint32_t s = settings.captureSamples * static_cast<uint32_t>(settings.captureBits) *
                       static_cast<uint32_t>(settings.captureChannels);
    state.captureBlock = new (std::nothrow) char[s / 8];
    state.captureHeaderA = new (std::nothrow) platform::CaptureHeader{};
    state.captureHeaderB = new (std::nothrow) platform::CaptureHeader{};
    state.analysisBuffer = new (std::nothrow) int16_t[ANALYSIS_SAMPLES];

    int prepared = 0;
    if (state.captureBlock != nullptr && state.captureHeaderA != nullptr &&
        state.captureHeaderB != nullptr && state.analysisBuffer != nullptr) {
        state.captureHeaderA->data = state.captureBlock;
        state.captureHeaderA->bufferLength = s / 16;
        state.captureHeaderA->flags = 0;
        state.captureHeaderB->data = state.captureBlock + 2 * (s / 32);
        state.captureHeaderB->bufferLength = s / 16;
        state.captureHeaderB->flags = 0;
        const int a = platform::capturePrepare(state.captureDevice, state.captureHeaderA);
        const int b = platform::capturePrepare(state.captureDevice, state.captureHeaderB);
        prepared = a && b;
    }
    if (prepared) {
        return 1;
    }

    // What was allocated stays held until closeCapture at the end of the song.
    showErrorBox("Unable to prepare headers.");
    platform::captureClose(state.captureDevice);
    state.captureDevice = nullptr;
    return 0;
}

int startCapture() {
    if (state.captureDevice == nullptr) {
        return 1;
    }
    state.recording.store(1, std::memory_order_release);
    const int a = platform::captureQueue(state.captureDevice, state.captureHeaderA);
    const int b = platform::captureQueue(state.captureDevice, state.captureHeaderB);
    const int started = platform::captureStart(state.captureDevice);
    if (!a || !b || !started) {
        showErrorBox("Unable to start recording.");
    }
    return 1;
}

int resetCapture() {
    state.recording.store(0, std::memory_order_release);
    if (state.captureDevice != nullptr) {
        platform::captureReset(state.captureDevice);
    }
    return 1;
}

int closeCapture() {
    // With no device open (it failed to open, or was closed already) there is nothing to close
    // and nothing to report: the failure that got us here has been shown already.
    if (state.captureDevice != nullptr) {
        const int a = platform::captureUnprepare(state.captureDevice, state.captureHeaderA);
        const int b = platform::captureUnprepare(state.captureDevice, state.captureHeaderB);
        const int closed = platform::captureClose(state.captureDevice);
        if (!a || !b || !closed) {
            showErrorBox("Unable to close wave in device.");
        }
    }
    state.captureDevice = nullptr;

    delete[] state.captureBlock;
    state.captureBlock = nullptr;
    delete state.captureHeaderA;
    state.captureHeaderA = nullptr;
    delete state.captureHeaderB;
    state.captureHeaderB = nullptr;

    // No data notification can come any more, but the pitch thread may still be reading.
    stopPitchThread();
    delete[] state.analysisBuffer;
    state.analysisBuffer = nullptr;
    return 1;
}

void onCaptureEvent(platform::CaptureDevice*, uint32_t code, uintptr_t, uintptr_t param1,
                    uintptr_t) {
    switch (code) {
        case platform::CAPTURE_OPEN:
            state.analysisIdle.store(0, std::memory_order_release);
            startPitchThread();
            state.analysisIdle.store(1, std::memory_order_release);
            break;
        case platform::CAPTURE_CLOSE:
            platform::postGameNotify(state.mainWindow, NOTIFY_CAPTURE_CLOSED);
            break;
        case platform::CAPTURE_DATA: {
            if (state.recording.load(std::memory_order_acquire) == 0) {
                return;
            }
            auto* header = reinterpret_cast<platform::CaptureHeader*>(param1);
            if (state.analysisIdle.load(std::memory_order_acquire) == 1) {
                state.analysisIdle.store(0, std::memory_order_release);
                std::memcpy(state.analysisBuffer, header->data, ANALYSIS_SAMPLES * sizeof(int16_t));
                if (state.bufferReady != nullptr) {
                    state.bufferReady->set();
                }
            }
            platform::captureQueue(state.captureDevice, header);
            break;
        }
        default:
            break;
    }
}

}  // namespace snowtone
