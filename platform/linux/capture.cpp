// The microphone through PulseAudio, which PipeWire desktops serve as well.
//
// PulseAudio's own loop thread reads the recording and hands the samples to the game as they
// come, with the loop's lock held: a stop or close that takes the lock knows that no callback
// runs, and once it has cleared `recording` none will.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/linux/echo_canceller.h"
#include "platform/linux/linux_backend.h"
#include "platform/linux/pulse_connection.h"
#include "platform/platform.h"

namespace snowtone::platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long File > Start may wait for a sound server that does not answer, for the open and again
// for the start; one that answers does within a few milliseconds, and one that is not there at
// all fails at once. The window does not paint while it waits.
constexpr auto SERVER_TIMEOUT = std::chrono::milliseconds(400);
// Data arrives in pieces of this length, so that a buffer comes back soon after it is full.
constexpr uint32_t FRAGMENT_MS = 20;

}  // namespace

struct CaptureDevice {
    linux_backend::PulseConnection server;
    pa_stream* stream = nullptr;
    CaptureCallback callback = nullptr;
    void* user = nullptr;
    // Samples go to the game while set; written and read with the loop's lock held.
    bool recording = false;
    // The band taken out of what is recorded, when the recording is one the canceller reads;
    // the loop thread's own.
    linux_backend::EchoCanceller* echo = nullptr;
    std::vector<int16_t> cancelled;

    // Guards the stream's state, which the loop thread reports.
    std::mutex mutex;
    std::condition_variable changed;
    pa_stream_state_t streamState = PA_STREAM_UNCONNECTED;
};

namespace {

void onStreamState(pa_stream* stream, void* self) {
    auto* device = static_cast<CaptureDevice*>(self);
    pa_stream_state_t now = pa_stream_get_state(stream);
    {
        std::lock_guard<std::mutex> hold(device->mutex);
        device->streamState = now;
    }
    device->changed.notify_all();
}

// Every recorded sample reaches the game here, in order: on the loop thread, with its lock held.
// What the speakers played and the microphone heard back is taken out first.
void deliverSamples(CaptureDevice* device, const int16_t* samples, size_t count) {
    if (!device->recording || count == 0) {
        return;
    }
    if (device->echo == nullptr) {
        device->callback(samples, count, device->user);
        return;
    }
    size_t room = count + linux_backend::echoFrameSamples(device->echo);
    if (device->cancelled.size() < room) {
        device->cancelled.resize(room);
    }
    size_t done = linux_backend::echoProcess(
        device->echo, samples, count, linux_backend::EchoClock::now(), device->cancelled.data());
    if (done > 0) {
        device->callback(device->cancelled.data(), done, device->user);
    }
}

// On the loop thread, with its lock held. A gap in the recording (no data) is kept as silence.
void onStreamRead(pa_stream* stream, size_t, void* self) {
    auto* device = static_cast<CaptureDevice*>(self);
    static const int16_t silence[256] = {};
    for (;;) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) {
            break;
        }
        size_t count = bytes / sizeof(int16_t);
        if (data != nullptr) {
            deliverSamples(device, static_cast<const int16_t*>(data), count);
        } else {
            while (count > 0) {
                const size_t n = std::min(count, std::size(silence));
                deliverSamples(device, silence, n);
                count -= n;
            }
        }
        pa_stream_drop(stream);
    }
}

struct Uncorking {
    CaptureDevice* device;
    bool answered = false;
    bool started = false;
};

// On the loop thread, in order with the stream's data: what the server records from here on is
// what follows the start, so from here on it is kept.
void onUncorked(pa_stream*, int success, void* self) {
    auto* uncorking = static_cast<Uncorking*>(self);
    CaptureDevice* device = uncorking->device;
    linux_backend::echoRestartRecording(device->echo);
    device->recording = success != 0;
    {
        std::lock_guard<std::mutex> hold(device->mutex);
        uncorking->answered = true;
        uncorking->started = success != 0;
    }
    device->changed.notify_all();
}

// Starts the stream, leaving out anything recorded before; true once the server has started it.
bool uncork(CaptureDevice* device) {
    Uncorking uncorking{device};
    pa_operation* op = nullptr;
    pa_threaded_mainloop_lock(device->server.loop);
    if (pa_stream_get_state(device->stream) == PA_STREAM_READY) {
        if (pa_operation* flush = pa_stream_flush(device->stream, nullptr, nullptr)) {
            pa_operation_unref(flush);
        }
        op = pa_stream_cork(device->stream, 0, onUncorked, &uncorking);
    }
    pa_threaded_mainloop_unlock(device->server.loop);
    if (op == nullptr) {
        return false;
    }
    bool answered;
    {
        std::unique_lock<std::mutex> hold(device->mutex);
        device->changed.wait_for(hold, SERVER_TIMEOUT, [&] {
            return uncorking.answered || !PA_STREAM_IS_GOOD(device->streamState);
        });
        answered = uncorking.answered;
    }
    pa_threaded_mainloop_lock(device->server.loop);
    if (!answered) {
        pa_operation_cancel(op);  // its answer, should it come, finds nobody waiting
    }
    pa_operation_unref(op);
    pa_threaded_mainloop_unlock(device->server.loop);
    std::lock_guard<std::mutex> hold(device->mutex);
    return uncorking.started;
}

// Stops the stream and drops what the server still holds for it; does not wait for the server,
// for nothing recorded from now on is kept.
void cork(CaptureDevice* device) {
    pa_threaded_mainloop_lock(device->server.loop);
    device->recording = false;
    if (device->stream != nullptr && pa_stream_get_state(device->stream) == PA_STREAM_READY) {
        if (pa_operation* op = pa_stream_cork(device->stream, 1, nullptr, nullptr)) {
            pa_operation_unref(op);
        }
        if (pa_operation* op = pa_stream_flush(device->stream, nullptr, nullptr)) {
            pa_operation_unref(op);
        }
    }
    pa_threaded_mainloop_unlock(device->server.loop);
}

void disconnectStream(CaptureDevice* device) {
    if (device->stream != nullptr) {
        pa_threaded_mainloop_lock(device->server.loop);
        device->recording = false;
        pa_stream_set_state_callback(device->stream, nullptr, nullptr);
        pa_stream_set_read_callback(device->stream, nullptr, nullptr);
        pa_stream_disconnect(device->stream);
        pa_stream_unref(device->stream);
        device->stream = nullptr;
        pa_threaded_mainloop_unlock(device->server.loop);
    }
    device->server.close();
}

// Connects the recording stream, corked; true once it is ready.
bool connectStream(CaptureDevice* device, const pa_sample_spec& sampleFormat,
                   Clock::time_point deadline) {
    pa_threaded_mainloop_lock(device->server.loop);
    device->stream = pa_stream_new(device->server.context, "Microphone", &sampleFormat, nullptr);
    bool asked = false;
    if (device->stream != nullptr) {
        pa_stream_set_state_callback(device->stream, onStreamState, device);
        pa_stream_set_read_callback(device->stream, onStreamRead, device);
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(-1);
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(FRAGMENT_MS * 1000, &sampleFormat));
        auto flags =
            static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
        asked = pa_stream_connect_record(device->stream, nullptr, &attr, flags) == 0;
    }
    pa_threaded_mainloop_unlock(device->server.loop);
    if (!asked) {
        return false;
    }
    std::unique_lock<std::mutex> hold(device->mutex);
    device->changed.wait_until(hold, deadline, [&] {
        pa_stream_state_t state = device->streamState;
        return state == PA_STREAM_READY || state == PA_STREAM_FAILED ||
               state == PA_STREAM_TERMINATED;
    });
    return device->streamState == PA_STREAM_READY;
}

// A stop or close from inside the callback would wait for itself.
bool onLoopThread(CaptureDevice* device) {
    return pa_threaded_mainloop_in_thread(device->server.loop) != 0;
}

}  // namespace

int captureOpen(CaptureDevice** device, uint32_t rate, CaptureCallback callback, void* user) {
    const pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, rate, 1};
    if (device == nullptr || callback == nullptr || pa_sample_spec_valid(&sampleFormat) == 0) {
        return 0;
    }
    auto opened = std::make_unique<CaptureDevice>();
    opened->callback = callback;
    opened->user = user;
    if (rate == 8000) {  // the rate the canceller knows the band at
        opened->echo = linux_backend::roomEcho();
        opened->cancelled.resize(sampleFormat.rate / 10);
    }
    const Clock::time_point deadline = Clock::now() + SERVER_TIMEOUT;
    if (!opened->server.open("Snowtone", deadline) ||
        !connectStream(opened.get(), sampleFormat, deadline)) {
        disconnectStream(opened.get());
        return 0;
    }
    *device = opened.release();
    return 1;
}

int captureStart(CaptureDevice* device) {
    if (device == nullptr || onLoopThread(device)) {
        return 0;
    }
    {
        std::lock_guard<std::mutex> hold(device->mutex);
        if (device->streamState != PA_STREAM_READY) {
            return 0;
        }
    }
    return uncork(device) ? 1 : 0;
}

int captureStop(CaptureDevice* device) {
    if (device == nullptr || onLoopThread(device)) {
        return 0;
    }
    cork(device);
    return 1;
}

int captureClose(CaptureDevice* device) {
    if (device == nullptr || onLoopThread(device)) {
        return 0;
    }
    disconnectStream(device);
    delete device;
    return 1;
}

}  // namespace snowtone::platform

namespace snowtone::linux_backend {

bool soundServerAnswers(std::chrono::milliseconds patience) {
    PulseConnection probe;
    return probe.open("Snowtone", platform::Clock::now() + patience);
}

}  // namespace snowtone::linux_backend
