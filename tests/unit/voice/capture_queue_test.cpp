// The Windows backend's capture queue on its own, with the two kinds of device it serves: one
// that holds the buffers itself and returns them (wave-in), here a device thread of the test's
// own, and one that writes bytes.
#include "platform/win32/capture_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

namespace snowtone {
namespace {

using std::chrono::milliseconds;

struct Record {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<uint32_t> codes;
    std::vector<CaptureHeader*> data;  // in the order handed back
    std::vector<std::vector<int16_t>> contents;
    CaptureQueue* queue = nullptr;
    bool requeue = false;
    std::atomic<bool> recording{true};  // as the game's flag, cleared before a reset
    milliseconds lateBy{0};             // between the check of `recording` and the queueing
    bool onDeliveryThread = true;

    bool waitForData(size_t count) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, std::chrono::seconds(20),
                                [&] { return data.size() >= count; });
    }
};

void onEvent(platform::CaptureDevice*, uint32_t code, uintptr_t instance, uintptr_t param1,
             uintptr_t) {
    auto* r = reinterpret_cast<Record*>(instance);
    auto* header = reinterpret_cast<CaptureHeader*>(param1);
    const bool recording = r->recording;
    bool requeue;
    milliseconds late;
    {
        std::lock_guard<std::mutex> hold(r->mutex);
        r->codes.push_back(code);
        if (code == CAPTURE_DATA) {
            r->data.push_back(header);
            auto* samples = reinterpret_cast<int16_t*>(header->data);
            r->contents.emplace_back(samples, samples + header->bytesRecorded / 2);
            r->onDeliveryThread = r->onDeliveryThread && onCaptureDeliveryThread(r->queue);
        }
        requeue = r->requeue;
        late = r->lateBy;
    }
    r->changed.notify_all();
    if (code == CAPTURE_DATA && requeue && recording) {
        std::this_thread::sleep_for(late);
        captureQueueAdd(r->queue, header);
    }
}

struct Buffers {
    std::vector<std::vector<int16_t>> data;
    std::vector<CaptureHeader> headers;

    Buffers(size_t count, uint32_t samples) : data(count), headers(count) {
        for (size_t i = 0; i < count; ++i) {
            data[i].assign(samples, 0);
            headers[i] =
                CaptureHeader{reinterpret_cast<char*>(data[i].data()), samples * 2, 0, 0, nullptr};
        }
    }
    CaptureHeader* at(size_t i) { return &headers[i]; }
};

// Bytes written in pieces of any size fill the buffers in the order queued, each handed back once
// full; bytes with no buffer queued are dropped.
TEST(CaptureQueue, WrittenBytesFillTheBuffersInTurnWhateverTheirNumberAndLength) {
    struct Shape {
        size_t buffers;
        uint32_t samples;
        size_t piece;  // samples written at a time
    };
    for (const Shape& shape :
         {Shape{2, 2048, 160}, Shape{8, 512, 160}, Shape{3, 301, 7}, Shape{1, 5, 1000}}) {
        SCOPED_TRACE(std::to_string(shape.buffers) + " x " + std::to_string(shape.samples));
        Record r;
        r.queue =
            newCaptureQueue(nullptr, onEvent, reinterpret_cast<uintptr_t>(&r), nullptr, nullptr);
        ASSERT_NE(r.queue, nullptr);
        captureQueueOpened(r.queue);
        Buffers buffers(shape.buffers, shape.samples);
        for (auto& header : buffers.headers) {
            ASSERT_EQ(captureQueuePrepare(r.queue, &header), 1);
            ASSERT_EQ(captureQueueAdd(r.queue, &header), 1);
            EXPECT_EQ(captureQueueAdd(r.queue, &header), 0) << "queued twice";
        }
        captureQueueSetRecording(r.queue, 1);
        const size_t total = shape.buffers * shape.samples + 3;  // three samples too many
        std::vector<int16_t> ramp(total);
        std::iota(ramp.begin(), ramp.end(), int16_t{1});
        for (size_t at = 0; at < total; at += shape.piece) {
            const size_t n = std::min(shape.piece, total - at);
            captureQueueWrite(r.queue, ramp.data() + at, 2 * n);
        }
        ASSERT_TRUE(r.waitForData(shape.buffers));
        captureQueueWaitIdle(r.queue);
        EXPECT_EQ(captureQueueHeld(r.queue), 0u);
        {
            std::lock_guard<std::mutex> hold(r.mutex);
            ASSERT_EQ(r.data.size(), shape.buffers);
            for (size_t i = 0; i < shape.buffers; ++i) {
                EXPECT_EQ(r.data[i], buffers.at(i));
                EXPECT_EQ(r.contents[i],
                          std::vector<int16_t>(ramp.begin() + i * shape.samples,
                                               ramp.begin() + (i + 1) * shape.samples));
            }
            EXPECT_TRUE(r.onDeliveryThread);
        }
        EXPECT_EQ(captureQueueClose(r.queue, nullptr), 1);
        EXPECT_EQ(r.codes.front(), CAPTURE_OPEN);
        EXPECT_EQ(r.codes.back(), CAPTURE_CLOSE);
    }
}

// A device that holds the buffers itself, returning each on a thread of its own.
struct HoldingDevice {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<CaptureHeader*> held;
    CaptureQueue* queue = nullptr;
    bool running = true;
    bool stopped = false;
    int given = 0;
    std::thread thread;

    static int give(void* self, CaptureHeader* header) {
        auto* d = static_cast<HoldingDevice*>(self);
        {
            std::lock_guard<std::mutex> hold(d->mutex);
            d->held.push_back(header);
            ++d->given;
        }
        d->changed.notify_all();
        return 1;
    }
    // As wave-in's reset: every buffer it holds comes back, now or a moment later.
    static void stop(void* self) {
        auto* d = static_cast<HoldingDevice*>(self);
        {
            std::lock_guard<std::mutex> hold(d->mutex);
            d->stopped = true;
        }
        d->changed.notify_all();
    }
    void run() {
        std::unique_lock<std::mutex> hold(mutex);
        for (;;) {
            changed.wait(hold, [&] { return !running || !held.empty(); });
            if (!running) {
                return;
            }
            CaptureHeader* header = held.front();
            held.pop_front();
            const bool recording = !stopped;
            const uint32_t bytes = recording ? header->bufferLength : 0;
            hold.unlock();
            if (recording) {
                std::this_thread::sleep_for(milliseconds(2));
            }
            captureQueueReturned(queue, header, bytes);
            hold.lock();
        }
    }
    void end() {
        {
            std::lock_guard<std::mutex> hold(mutex);
            running = false;
        }
        changed.notify_all();
        thread.join();
    }
};

// The reset races a notification that has passed its check and queues its buffer again after
// the device was told to stop: that buffer too is back before the reset returns, never left in
// the device.
TEST(CaptureQueue, AResetCatchesABufferQueuedAgainByANotificationUnderWay) {
    Record r;
    HoldingDevice device;
    r.queue = newCaptureQueue(nullptr, onEvent, reinterpret_cast<uintptr_t>(&r),
                              HoldingDevice::give, &device);
    ASSERT_NE(r.queue, nullptr);
    device.queue = r.queue;
    device.thread = std::thread(&HoldingDevice::run, &device);
    Buffers buffers(8, 64);
    for (auto& header : buffers.headers) {
        ASSERT_EQ(captureQueuePrepare(r.queue, &header), 1);
    }
    r.requeue = true;
    for (auto& header : buffers.headers) {
        ASSERT_EQ(captureQueueAdd(r.queue, &header), 1);
    }
    ASSERT_TRUE(r.waitForData(8));
    size_t seen;
    {
        std::lock_guard<std::mutex> hold(r.mutex);
        r.lateBy = milliseconds(30);  // the one under way queues its buffer after the stop
        seen = r.data.size();
    }
    ASSERT_TRUE(r.waitForData(seen + 2));
    r.recording = false;
    EXPECT_EQ(captureQueueReset(r.queue, HoldingDevice::stop), 1);
    EXPECT_EQ(captureQueueHeld(r.queue), 0u) << "a buffer is still queued or in the device";
    {
        std::lock_guard<std::mutex> hold(device.mutex);
        EXPECT_TRUE(device.held.empty());
    }
    for (auto& header : buffers.headers) {
        EXPECT_EQ(captureQueueUnprepare(r.queue, &header), 1);
    }
    device.end();
    EXPECT_EQ(captureQueueClose(r.queue, nullptr), 1);
}

// Inside a notification nothing can wait for the notifications to end; close is the last word,
// and nothing is queued after it has begun.
TEST(CaptureQueue, ResetAndCloseFromInsideANotificationAreRefused) {
    Record r;
    static std::vector<int> answers;
    answers.clear();
    auto inside = [](platform::CaptureDevice*, uint32_t code, uintptr_t instance, uintptr_t,
                     uintptr_t) {
        auto* rec = reinterpret_cast<Record*>(instance);
        if (code == CAPTURE_DATA) {
            answers.push_back(captureQueueReset(rec->queue, nullptr));
            answers.push_back(captureQueueClose(rec->queue, nullptr));
        }
    };
    r.queue = newCaptureQueue(nullptr, inside, reinterpret_cast<uintptr_t>(&r), nullptr, nullptr);
    Buffers buffers(1, 4);
    ASSERT_EQ(captureQueuePrepare(r.queue, buffers.at(0)), 1);
    ASSERT_EQ(captureQueueAdd(r.queue, buffers.at(0)), 1);
    EXPECT_EQ(captureQueueUnprepare(r.queue, buffers.at(0)), 0) << "the device holds it";
    captureQueueSetRecording(r.queue, 1);
    ASSERT_EQ(captureQueueWriteBuffer(r.queue, "ab", 2), 1);
    captureQueueWaitIdle(r.queue);
    EXPECT_EQ(answers, (std::vector<int>{0, 0}));
    EXPECT_EQ(captureQueueClose(r.queue, nullptr), 1);
}

}  // namespace
}  // namespace snowtone
