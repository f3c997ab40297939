// The microphone through PulseAudio, which PipeWire desktops serve as well.
//
// Three threads meet here. PulseAudio's own loop thread reads the recording and fills the queued
// buffers; a delivery thread of the device's own hands each full buffer to the game, one
// notification at a time, so that a notification that requeues a buffer or waits a little never
// holds up the recording; the caller's thread opens, starts, resets and closes.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/linux/linux_backend.h"
#include "platform/platform.h"

namespace snowtone::platform {

namespace {

// How long to wait for a sound server that does not answer. One that is not there at all fails
// at once.
constexpr auto SERVER_TIMEOUT = std::chrono::seconds(5);
// Data arrives in pieces of this length, so that a buffer comes back soon after it is full.
constexpr uint32_t FRAGMENT_MS = 20;

struct Slot;

// Buffers in the order they were queued or filled, linked through the slots: queueing a buffer
// from inside a notification allocates nothing.
struct SlotQueue {
    Slot* head = nullptr;
    Slot* tail = nullptr;

    bool empty() const { return head == nullptr; }
    void push(Slot* slot);
    Slot* pop();
};

// What the device keeps of a prepared header.
struct Slot {
    CaptureHeader* header = nullptr;
    Slot* next = nullptr;
    bool held = false;  // queued for filling, or full and waiting to be handed back
};

void SlotQueue::push(Slot* slot) {
    slot->next = nullptr;
    if (tail == nullptr) {
        head = slot;
    } else {
        tail->next = slot;
    }
    tail = slot;
}

Slot* SlotQueue::pop() {
    Slot* slot = head;
    if (slot != nullptr) {
        head = slot->next;
        if (head == nullptr) {
            tail = nullptr;
        }
        slot->next = nullptr;
    }
    return slot;
}

// A connection to the sound server on a loop thread of its own; never starts a server.
struct Connection {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    pa_context_state_t state = PA_CONTEXT_UNCONNECTED;

    static void onContextState(pa_context* context, void* self) {
        auto* c = static_cast<Connection*>(self);
        pa_context_state_t now = pa_context_get_state(context);
        {
            std::lock_guard<std::mutex> hold(c->mutex);
            c->state = now;
        }
        c->changed.notify_all();
    }

    // True once connected; false at once when there is no server, or after the time-out.
    bool open(const char* name) {
        loop = pa_threaded_mainloop_new();
        if (loop == nullptr) {
            return false;
        }
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), name);
        if (context == nullptr) {
            return false;
        }
        pa_context_set_state_callback(context, onContextState, this);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            return false;
        }
        if (pa_threaded_mainloop_start(loop) < 0) {
            return false;
        }
        std::unique_lock<std::mutex> hold(mutex);
        changed.wait_for(hold, SERVER_TIMEOUT, [&] {
            return state == PA_CONTEXT_READY || state == PA_CONTEXT_FAILED ||
                   state == PA_CONTEXT_TERMINATED;
        });
        return state == PA_CONTEXT_READY;
    }

    // Ends the connection and the loop thread; the callbacks of what used it must be unset.
    void close() {
        if (context != nullptr) {
            if (loop != nullptr) {
                pa_threaded_mainloop_lock(loop);
            }
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
            if (loop != nullptr) {
                pa_threaded_mainloop_unlock(loop);
            }
        }
        if (loop != nullptr) {
            pa_threaded_mainloop_stop(loop);
            pa_threaded_mainloop_free(loop);
            loop = nullptr;
        }
    }

    ~Connection() { close(); }
};

}  // namespace

struct CaptureDevice {
    CaptureCallback callback = nullptr;
    uintptr_t instance = 0;
    size_t frameBytes = 1;

    Connection server;
    pa_stream* stream = nullptr;

    // Guards everything below; also the stream's state, which the loop thread reports.
    std::mutex mutex;
    std::condition_variable changed;
    pa_stream_state_t streamState = PA_STREAM_UNCONNECTED;
    std::vector<std::unique_ptr<Slot>> prepared;
    SlotQueue filling;  // queued; the first is being filled
    SlotQueue full;     // full, or handed back by a reset, waiting for the delivery thread
    bool recording = false;
    bool delivering = false;  // a data notification is running
    bool closing = false;     // the delivery thread hands back what is left, then says close

    std::thread delivery;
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

// Copies recorded bytes (null: a gap, heard as silence) into the queued buffers in turn; a full
// buffer goes to the delivery thread at once. With no buffer queued the bytes are lost, as they
// would be on any device. Called with the device's mutex held.
bool fillBuffers(CaptureDevice* device, const uint8_t* bytes, size_t count) {
    bool completed = false;
    while (count > 0 && !device->filling.empty()) {
        CaptureHeader* header = device->filling.head->header;
        size_t room = header->bufferLength - header->bytesRecorded;
        size_t n = std::min(room, count);
        if (bytes != nullptr) {
            std::memcpy(header->data + header->bytesRecorded, bytes, n);
            bytes += n;
        } else {
            std::memset(header->data + header->bytesRecorded, 0, n);
        }
        header->bytesRecorded += static_cast<uint32_t>(n);
        count -= n;
        if (header->bytesRecorded == header->bufferLength) {
            device->full.push(device->filling.pop());
            completed = true;
        }
    }
    return completed;
}

// On the loop thread, with its lock held.
void onStreamRead(pa_stream* stream, size_t, void* self) {
    auto* device = static_cast<CaptureDevice*>(self);
    bool completed = false;
    for (;;) {
        const void* data = nullptr;
        size_t count = 0;
        if (pa_stream_peek(stream, &data, &count) < 0 || count == 0) {
            break;
        }
        {
            std::lock_guard<std::mutex> hold(device->mutex);
            if (device->recording) {
                completed |= fillBuffers(device, static_cast<const uint8_t*>(data), count);
            }
        }
        pa_stream_drop(stream);
    }
    if (completed) {
        device->changed.notify_all();
    }
}

void deliveryLoop(CaptureDevice* device) {
    std::unique_lock<std::mutex> hold(device->mutex);
    for (;;) {
        device->changed.wait(hold, [&] { return !device->full.empty() || device->closing; });
        if (device->full.empty()) {
            break;  // closing, and nothing left to hand back
        }
        Slot* slot = device->full.pop();
        slot->held = false;
        // Handed back: from here on the caller may unprepare it, and the slot go.
        CaptureHeader* header = slot->header;
        device->delivering = true;
        hold.unlock();
        device->callback(device, CAPTURE_DATA, device->instance,
                         reinterpret_cast<uintptr_t>(header), 0);
        hold.lock();
        device->delivering = false;
        device->changed.notify_all();
    }
    hold.unlock();
    device->callback(device, CAPTURE_CLOSE, device->instance, 0, 0);
}

// Everything still queued goes back, partly filled buffers with what they hold. Called with the
// device's mutex held.
void handBackQueued(CaptureDevice* device) {
    while (!device->filling.empty()) {
        device->full.push(device->filling.pop());
    }
}

// Stops the stream and drops what the server still holds for it; does not wait, for nothing
// recorded from now on is kept.
void cork(CaptureDevice* device) {
    if (device->stream == nullptr) {
        return;
    }
    pa_threaded_mainloop_lock(device->server.loop);
    if (pa_stream_get_state(device->stream) == PA_STREAM_READY) {
        if (pa_operation* op = pa_stream_cork(device->stream, 1, nullptr, nullptr)) {
            pa_operation_unref(op);
        }
        if (pa_operation* op = pa_stream_flush(device->stream, nullptr, nullptr)) {
            pa_operation_unref(op);
        }
    }
    pa_threaded_mainloop_unlock(device->server.loop);
}

struct Uncorking {
    CaptureDevice* device;
    bool answered = false;
};

// On the loop thread, in order with the stream's data: what the server records from here on is
// what follows the start, so from here on it is kept.
void onUncorked(pa_stream*, int success, void* self) {
    auto* uncorking = static_cast<Uncorking*>(self);
    CaptureDevice* device = uncorking->device;
    {
        std::lock_guard<std::mutex> hold(device->mutex);
        uncorking->answered = true;
        device->recording = success != 0;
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
    return uncorking.answered && device->recording;
}

void disconnectStream(CaptureDevice* device) {
    if (device->stream != nullptr) {
        pa_threaded_mainloop_lock(device->server.loop);
        pa_stream_set_state_callback(device->stream, nullptr, nullptr);
        pa_stream_set_read_callback(device->stream, nullptr, nullptr);
        pa_stream_disconnect(device->stream);
        pa_stream_unref(device->stream);
        device->stream = nullptr;
        pa_threaded_mainloop_unlock(device->server.loop);
    }
    device->server.close();
}

bool onDeliveryThread(CaptureDevice* device) {
    return device->delivery.get_id() == std::this_thread::get_id();
}

// The slot of a header prepared on this device, or null. Looked up rather than read from the
// header, so that a header that was never prepared here cannot mislead. Called with the device's
// mutex held.
Slot* slotOf(CaptureDevice* device, CaptureHeader* header) {
    for (auto& slot : device->prepared) {
        if (slot->header == header) {
            return slot.get();
        }
    }
    return nullptr;
}

bool sampleSpecOf(const CaptureFormat& format, pa_sample_spec* sampleFormat) {
    if (format.formatTag != 1 || format.channels == 0 || format.samplesPerSec == 0) {
        return false;
    }
    if (format.bitsPerSample == 16) {
        sampleFormat->format = PA_SAMPLE_S16LE;
    } else if (format.bitsPerSample == 8) {
        sampleFormat->format = PA_SAMPLE_U8;
    } else {
        return false;
    }
    sampleFormat->rate = format.samplesPerSec;
    sampleFormat->channels = static_cast<uint8_t>(format.channels);
    return pa_sample_spec_valid(sampleFormat) != 0;
}

// Connects the recording stream, corked; true once it is ready.
bool connectStream(CaptureDevice* device, const pa_sample_spec& sampleFormat) {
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
        attr.fragsize =
            static_cast<uint32_t>(sampleFormat.rate * device->frameBytes * FRAGMENT_MS / 1000);
        auto flags =
            static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
        asked = pa_stream_connect_record(device->stream, nullptr, &attr, flags) == 0;
    }
    pa_threaded_mainloop_unlock(device->server.loop);
    if (!asked) {
        return false;
    }
    std::unique_lock<std::mutex> hold(device->mutex);
    device->changed.wait_for(hold, SERVER_TIMEOUT, [&] {
        pa_stream_state_t state = device->streamState;
        return state == PA_STREAM_READY || state == PA_STREAM_FAILED ||
               state == PA_STREAM_TERMINATED;
    });
    return device->streamState == PA_STREAM_READY;
}

}  // namespace

int captureOpen(CaptureDevice** device, const CaptureFormat& format, CaptureCallback callback,
                uintptr_t instance) {
    pa_sample_spec sampleFormat{};
    if (device == nullptr || callback == nullptr || !sampleSpecOf(format, &sampleFormat)) {
        return 0;
    }
    auto opened = std::make_unique<CaptureDevice>();
    opened->callback = callback;
    opened->instance = instance;
    opened->frameBytes = pa_frame_size(&sampleFormat);
    if (!opened->server.open("Snowtone") || !connectStream(opened.get(), sampleFormat)) {
        disconnectStream(opened.get());
        return 0;
    }
    bool started = true;
    {
        // Started under the lock, so that the thread finds itself in `delivery`.
        std::lock_guard<std::mutex> hold(opened->mutex);
        try {
            opened->delivery = std::thread(deliveryLoop, opened.get());
        } catch (const std::system_error&) {
            started = false;
        }
    }
    if (!started) {
        disconnectStream(opened.get());
        return 0;
    }
    CaptureDevice* d = opened.release();
    *device = d;
    // Nothing is recorded before captureStart, so no data notification can come before this one.
    callback(d, CAPTURE_OPEN, instance, 0, 0);
    return 1;
}

int capturePrepare(CaptureDevice* device, CaptureHeader* header) {
    if (device == nullptr || header == nullptr || header->data == nullptr ||
        header->bufferLength == 0) {
        return 0;
    }
    std::lock_guard<std::mutex> hold(device->mutex);
    if (slotOf(device, header) != nullptr) {
        return 1;  // prepared already
    }
    auto slot = std::make_unique<Slot>();
    slot->header = header;
    device->prepared.push_back(std::move(slot));
    return 1;
}

int captureUnprepare(CaptureDevice* device, CaptureHeader* header) {
    if (device == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> hold(device->mutex);
    Slot* slot = slotOf(device, header);
    if (slot == nullptr || slot->held) {
        return 0;  // not prepared here, or the device still holds it
    }
    std::erase_if(device->prepared,
                  [&](const std::unique_ptr<Slot>& s) { return s.get() == slot; });
    return 1;
}

int captureQueue(CaptureDevice* device, CaptureHeader* header) {
    if (device == nullptr) {
        return 0;
    }
    {
        std::lock_guard<std::mutex> hold(device->mutex);
        Slot* slot = slotOf(device, header);
        if (slot == nullptr || slot->held || device->closing) {
            return 0;
        }
        header->bytesRecorded = 0;
        slot->held = true;
        device->filling.push(slot);
    }
    return 1;
}

int captureStart(CaptureDevice* device) {
    if (device == nullptr) {
        return 0;
    }
    {
        std::lock_guard<std::mutex> hold(device->mutex);
        if (device->closing || device->streamState != PA_STREAM_READY) {
            return 0;
        }
        if (device->recording) {
            return 1;
        }
    }
    return uncork(device) ? 1 : 0;
}

namespace {

// From now on what arrives is not kept.
void stopRecording(CaptureDevice* device) {
    std::lock_guard<std::mutex> hold(device->mutex);
    device->recording = false;
}

}  // namespace

int captureReset(CaptureDevice* device) {
    // A notification cannot wait for itself to return.
    if (device == nullptr || onDeliveryThread(device)) {
        return 0;
    }
    stopRecording(device);
    cork(device);
    std::unique_lock<std::mutex> hold(device->mutex);
    // A buffer that a running notification queues meanwhile comes back too.
    for (;;) {
        handBackQueued(device);
        device->changed.notify_all();
        device->changed.wait(hold, [&] {
            return (device->full.empty() && !device->delivering) || !device->filling.empty();
        });
        if (device->filling.empty()) {
            return 1;
        }
    }
}

int captureClose(CaptureDevice* device) {
    if (device == nullptr || onDeliveryThread(device)) {
        return 0;
    }
    stopRecording(device);
    // No more data once the stream is gone; then every buffer still held goes back, and the
    // close notification is the delivery thread's last.
    disconnectStream(device);
    {
        std::lock_guard<std::mutex> hold(device->mutex);
        handBackQueued(device);
        device->closing = true;
    }
    device->changed.notify_all();
    device->delivery.join();
    delete device;
    return 1;
}

}  // namespace snowtone::platform

namespace snowtone::linux_backend {

bool soundServerAnswers() {
    platform::Connection probe;
    return probe.open("Snowtone");
}

}  // namespace snowtone::linux_backend
