#include "voice/capture.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "app/game_state.h"
#include "voice/pitch_detector.h"
#include "voice/pitch_thread.h"

namespace snowtone {

namespace {

constexpr uint16_t FORMAT_PCM = 1;

// The block split into settings.captureBuffers buffers, one after the other.
void layOutBuffers(uint32_t blockBytes) {
    const uint32_t count = settings.captureBuffers;
    const uint32_t bytes = blockBytes / count;
    for (uint32_t i = 0; i < count; ++i) {
        platform::CaptureHeader& header = state.captureHeaders[i];
        header.data = state.captureBlock + i * bytes;
        header.bufferLength = bytes;
        header.flags = 0;
    }
}

// Prepares the buffers in order; at the first that fails, the ones before it are unprepared
// again, so that nothing stays with the device. 1 when all are prepared.
int prepareBuffers() {
    for (uint32_t i = 0; i < settings.captureBuffers; ++i) {
        if (!platform::capturePrepare(state.captureDevice, &state.captureHeaders[i])) {
            while (i > 0) {
                --i;
                platform::captureUnprepare(state.captureDevice, &state.captureHeaders[i]);
            }
            return 0;
        }
    }
    return 1;
}

// Once no data notification can come any more: the buffers go, then the pitch thread, which may
// still be reading the analysed block, then that block.
void releaseBuffers() {
    delete[] state.captureBlock;
    state.captureBlock = nullptr;
    delete[] state.captureHeaders;
    state.captureHeaders = nullptr;
    delete[] state.recentSamples;
    state.recentSamples = nullptr;

    stopPitchThread();
    delete[] state.analysisBuffer;
    state.analysisBuffer = nullptr;
}

// Appends the `count` samples at `data` to the newest ANALYSIS_SAMPLES heard, dropping the
// oldest.
void keepNewest(const char* data, size_t count) {
    constexpr size_t KEPT = ANALYSIS_SAMPLES;
    constexpr size_t BYTES = sizeof(int16_t);
    if (count >= KEPT) {
        std::memcpy(state.recentSamples, data + (count - KEPT) * BYTES, KEPT * BYTES);
        return;
    }
    std::memmove(state.recentSamples, state.recentSamples + count, (KEPT - count) * BYTES);
    std::memcpy(state.recentSamples + (KEPT - count), data, count * BYTES);
}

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

    // S: the whole block in bits; the buffers share it.
    const uint32_t s = settings.captureSamples * static_cast<uint32_t>(settings.captureBits) *
                       static_cast<uint32_t>(settings.captureChannels);
    state.captureBlock = new (std::nothrow) char[s / 8];
    state.captureHeaders = new (std::nothrow) platform::CaptureHeader[settings.captureBuffers]{};
    state.analysisBuffer = new (std::nothrow) int16_t[ANALYSIS_SAMPLES];
    // Silence until the first buffers have filled it.
    state.recentSamples = new (std::nothrow) int16_t[ANALYSIS_SAMPLES]{};

    if (state.captureBlock != nullptr && state.captureHeaders != nullptr &&
        state.analysisBuffer != nullptr && state.recentSamples != nullptr) {
        layOutBuffers(s / 8);
        if (prepareBuffers()) {
            return 1;
        }
    }

    showErrorBox("Unable to prepare headers.");
    platform::captureClose(state.captureDevice);
    state.captureDevice = nullptr;
    releaseBuffers();
    return 0;
}

int startCapture() {
    if (state.captureDevice == nullptr) {
        return 1;
    }
    state.recording.store(1, std::memory_order_release);
    int queued = 1;
    for (uint32_t i = 0; i < settings.captureBuffers; ++i) {
        queued &= platform::captureQueue(state.captureDevice, &state.captureHeaders[i]);
    }
    const int started = platform::captureStart(state.captureDevice);
    if (!queued || !started) {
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
        int unprepared = 1;
        for (uint32_t i = 0; i < settings.captureBuffers; ++i) {
            unprepared &= platform::captureUnprepare(state.captureDevice, &state.captureHeaders[i]);
        }
        const int closed = platform::captureClose(state.captureDevice);
        if (!unprepared || !closed) {
            showErrorBox("Unable to close wave in device.");
        }
    }
    state.captureDevice = nullptr;
    releaseBuffers();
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
            const size_t heard =
                std::min(header->bytesRecorded, header->bufferLength) / sizeof(int16_t);
            keepNewest(header->data, heard);
            // A reading of the newest samples per buffer; while the last one is still being
            // worked out or taken, this one is skipped rather than kept waiting.
            if (heard > 0 && state.analysisIdle.load(std::memory_order_acquire) == 1) {
                state.analysisIdle.store(0, std::memory_order_release);
                std::memcpy(state.analysisBuffer, state.recentSamples,
                            ANALYSIS_SAMPLES * sizeof(int16_t));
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
