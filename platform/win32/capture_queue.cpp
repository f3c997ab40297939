/*
 * Tracks recording buffers from when they are queued until a callback is told about them. A buffer
 * waits in the queued list or is counted as with the device, then moves to the full list, from
 * which a single delivery thread takes it and runs the callback. One mutex guards this state, and
 * one condition variable signals both ways: work for the delivery thread, progress for callers
 * waiting in a reset, a close or the idle wait. The callback, give and stop run with the mutex
 * released, because they may call back into the queue. A successful captureQueueClose frees the
 * queue.
 */
#include "platform/win32/capture_queue.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace snowtone {

namespace {

// Queued and Full slots sit in the list of that name; InDevice slots are in neither list and are
// only counted. No means the owner may queue or unprepare the header.
enum class Held { No, Queued, InDevice, Full };

// What the queue keeps of a prepared header; linked into one of the two lists while held, so that
// queueing from inside a notification allocates nothing.
struct Slot {
    CaptureHeader* header = nullptr;
    Slot* next = nullptr;
    Held held = Held::No;
};

struct SlotList {
    Slot* head = nullptr;
    Slot* tail = nullptr;

    bool empty() const { return head == nullptr; }
    void push(Slot* slot) {
        slot->next = nullptr;
        (tail == nullptr ? head : tail->next) = slot;
        tail = slot;
    }
    // The list must not be empty: head is followed unchecked.
    Slot* pop() {
        Slot* slot = head;
        head = slot->next;
        if (head == nullptr) {
            // A stale tail would make the next push link behind the removed slot and leave head
            // null, losing the new one.
            tail = nullptr;
        }
        slot->next = nullptr;
        return slot;
    }
};

}  // namespace

struct CaptureQueue {
    platform::CaptureDevice* device = nullptr;
    QueueCallback callback = nullptr;
    uintptr_t instance = 0;
    CaptureGive give = nullptr;
    void* backend = nullptr;

    std::mutex mutex;
    std::condition_variable changed;
    // Slots are allocated one by one so that their addresses, which the lists link, survive growth
    // of the vector.
    std::vector<std::unique_ptr<Slot>> prepared;
    SlotList queued;  // in the order queued; a writing device fills the first
    SlotList full;    // waiting for the delivery thread, in the order they came back
    // Equals the number of slots marked InDevice; a reset or close waits for it to reach 0.
    size_t inDevice = 0;
    int giving = 0;  // gives under way outside the lock
    bool recording = false;
    bool resetting = false;  // buffers queued now come straight back
    bool closing = false;    // nothing more may be queued
    bool finished = false;   // the delivery thread says close once nothing is left
    bool delivering = false;
    std::thread delivery;
};

namespace {

// Called with the queue's mutex held.
Slot* slotOf(CaptureQueue* queue, CaptureHeader* header) {
    for (auto& slot : queue->prepared) {
        if (slot->header == header) {
            return slot.get();
        }
    }
    return nullptr;
}

// Called with the queue's mutex held.
void handBack(CaptureQueue* queue, Slot* slot) {
    // Does not wake the delivery thread; the caller must notify changed afterwards.
    slot->held = Held::Full;
    queue->full.push(slot);
}

void deliveryLoop(CaptureQueue* queue) {
    std::unique_lock<std::mutex> hold(queue->mutex);
    for (;;) {
        queue->changed.wait(hold, [&] { return !queue->full.empty() || queue->finished; });
        // Full buffers go first even when finished is set, so the close notification comes after
        // the last of them.
        if (queue->full.empty()) {
            break;
        }
        Slot* slot = queue->full.pop();
        // Handed back: from here on the game may unprepare or queue it again.
        slot->held = Held::No;
        // Copied while locked, since the slot may be freed by an unprepare once the lock is
        // released.
        CaptureHeader* header = slot->header;
        // Set under the same lock as the pop, so a waiter cannot see an empty full list and take
        // the queue for idle before the callback has run.
        queue->delivering = true;
        hold.unlock();
        queue->callback(queue->device, CAPTURE_DATA, queue->instance,
                        reinterpret_cast<uintptr_t>(header), 0);
        hold.lock();
        queue->delivering = false;
        queue->changed.notify_all();
    }
    hold.unlock();
    queue->callback(queue->device, CAPTURE_CLOSE, queue->instance, 0, 0);
}

// The common part of reset and close, on a thread other than the delivery thread.
void stopAndHandBackAll(CaptureQueue* queue, CaptureStop stop) {
    {
        std::unique_lock<std::mutex> hold(queue->mutex);
        queue->recording = false;
        queue->resetting = true;
        // A give under way reaches the device before the device is told to stop.
        queue->changed.wait(hold, [&] { return queue->giving == 0; });
    }
    if (stop != nullptr) {
        // Called unlocked because the device may return its buffers from inside stop, and
        // captureQueueReturned takes the mutex.
        stop(queue->backend);
    }
    std::unique_lock<std::mutex> hold(queue->mutex);
    for (;;) {
        while (!queue->queued.empty()) {
            // A partly filled buffer comes back with the bytesRecorded it has reached.
            handBack(queue, queue->queued.pop());
        }
        queue->changed.notify_all();
        // A notification under way may queue its buffer again: that one comes back as well.
        queue->changed.wait(hold, [&] {
            return !queue->queued.empty() ||
                   (queue->full.empty() && !queue->delivering && queue->inDevice == 0);
        });
        if (queue->queued.empty()) {
            break;
        }
    }
    queue->resetting = false;
}

}  // namespace

CaptureQueue* newCaptureQueue(platform::CaptureDevice* device, QueueCallback callback,
                              uintptr_t instance, CaptureGive give, void* backend) {
    auto queue = std::make_unique<CaptureQueue>();
    queue->device = device;
    queue->callback = callback;
    queue->instance = instance;
    queue->give = give;
    queue->backend = backend;
    // Started under the lock, so that `delivery` is set before the thread can look at it.
    std::lock_guard<std::mutex> hold(queue->mutex);
    try {
        queue->delivery = std::thread(deliveryLoop, queue.get());
    } catch (const std::system_error&) {
        // The unique_ptr frees the queue here; after a successful start, captureQueueClose does.
        return nullptr;
    }
    return queue.release();
}

void captureQueueOpened(CaptureQueue* queue) {
    queue->callback(queue->device, CAPTURE_OPEN, queue->instance, 0, 0);
}

int captureQueuePrepare(CaptureQueue* queue, CaptureHeader* header) {
    if (queue == nullptr || header == nullptr || header->data == nullptr ||
        header->bufferLength == 0) {
        return 0;
    }
    std::lock_guard<std::mutex> hold(queue->mutex);
    if (slotOf(queue, header) == nullptr) {
        auto slot = std::make_unique<Slot>();
        slot->header = header;
        queue->prepared.push_back(std::move(slot));
    }
    return 1;
}

int captureQueueUnprepare(CaptureQueue* queue, CaptureHeader* header) {
    if (queue == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> hold(queue->mutex);
    Slot* slot = slotOf(queue, header);
    if (slot == nullptr || slot->held != Held::No) {
        return 0;
    }
    // A slot with Held::No is in neither list, so freeing it leaves no dangling link.
    std::erase_if(queue->prepared, [&](const std::unique_ptr<Slot>& s) { return s.get() == slot; });
    return 1;
}

int captureQueueAdd(CaptureQueue* queue, CaptureHeader* header) {
    if (queue == nullptr) {
        return 0;
    }
    std::unique_lock<std::mutex> hold(queue->mutex);
    Slot* slot = slotOf(queue, header);
    if (slot == nullptr || slot->held != Held::No || queue->closing) {
        return 0;
    }
    header->bytesRecorded = 0;
    // During a reset even a device that holds buffers is bypassed: the buffer goes to the queued
    // list, which stopAndHandBackAll empties.
    if (queue->give == nullptr || queue->resetting) {
        slot->held = Held::Queued;
        queue->queued.push(slot);
        queue->changed.notify_all();
        return 1;
    }
    // Marked and counted before the call, because the device may return the buffer before give
    // itself returns.
    slot->held = Held::InDevice;
    ++queue->inDevice;
    ++queue->giving;
    hold.unlock();
    const int taken = queue->give(queue->backend, header);
    hold.lock();
    --queue->giving;
    // Only a refusal looks at the slot again; after a success it may already have been delivered
    // and unprepared.
    if (!taken && slot->held == Held::InDevice) {
        slot->held = Held::No;
        --queue->inDevice;
    }
    // A reset or close may be waiting for giving to drop to 0.
    queue->changed.notify_all();
    return taken ? 1 : 0;
}

void captureQueueSetRecording(CaptureQueue* queue, int recording) {
    std::lock_guard<std::mutex> hold(queue->mutex);
    queue->recording = recording != 0;
}

size_t captureQueueWrite(CaptureQueue* queue, const void* bytes, size_t count) {
    auto* from = static_cast<const char*>(bytes);
    size_t filled = 0;
    {
        std::lock_guard<std::mutex> hold(queue->mutex);
        while (queue->recording && count > 0 && !queue->queued.empty()) {
            CaptureHeader* header = queue->queued.head->header;
            // With 1000-byte buffers and 600 bytes already in the first, a write of 700 puts 400
            // there, hands it back, leaves 300 in the second and returns 1.
            const size_t n = std::min<size_t>(header->bufferLength - header->bytesRecorded, count);
            if (from != nullptr) {
                std::memcpy(header->data + header->bytesRecorded, from, n);
                from += n;
            } else {
                std::memset(header->data + header->bytesRecorded, 0, n);
            }
            header->bytesRecorded += static_cast<uint32_t>(n);
            count -= n;
            if (header->bytesRecorded == header->bufferLength) {
                handBack(queue, queue->queued.pop());
                ++filled;
            }
        }
    }
    if (filled > 0) {
        queue->changed.notify_all();
    }
    return filled;
}

int captureQueueWriteBuffer(CaptureQueue* queue, const void* bytes, size_t count) {
    {
        std::lock_guard<std::mutex> hold(queue->mutex);
        if (!queue->recording || queue->queued.empty()) {
            return 0;
        }
        CaptureHeader* header = queue->queued.head->header;
        const size_t n = std::min<size_t>(header->bufferLength - header->bytesRecorded, count);
        // Here bytes must not be null, unlike in captureQueueWrite. What exceeds the buffer is not
        // carried over: 1500 bytes into an empty 1000-byte buffer store 1000.
        std::memcpy(header->data + header->bytesRecorded, bytes, n);
        header->bytesRecorded += static_cast<uint32_t>(n);
        handBack(queue, queue->queued.pop());
    }
    queue->changed.notify_all();
    return 1;
}

void captureQueueReturned(CaptureQueue* queue, CaptureHeader* header, uint32_t bytesRecorded) {
    {
        std::lock_guard<std::mutex> hold(queue->mutex);
        Slot* slot = slotOf(queue, header);
        // A second return of the same buffer finds it Full or No and changes nothing, so inDevice
        // is not lowered twice.
        if (slot == nullptr || slot->held != Held::InDevice) {
            return;  // not one the device was given
        }
        header->bytesRecorded = bytesRecorded;
        --queue->inDevice;
        handBack(queue, slot);
    }
    queue->changed.notify_all();
}

int captureQueueReset(CaptureQueue* queue, CaptureStop stop) {
    if (queue == nullptr || onCaptureDeliveryThread(queue)) {
        return 0;
    }
    stopAndHandBackAll(queue, stop);
    return 1;
}

int captureQueueClose(CaptureQueue* queue, CaptureStop stop) {
    if (queue == nullptr || onCaptureDeliveryThread(queue)) {
        return 0;
    }
    {
        std::lock_guard<std::mutex> hold(queue->mutex);
        // Set before the hand-back, so a notification still running cannot queue its buffer again.
        queue->closing = true;
    }
    stopAndHandBackAll(queue, stop);
    {
        std::lock_guard<std::mutex> hold(queue->mutex);
        queue->finished = true;
    }
    queue->changed.notify_all();
    // The thread uses the queue until its close notification returns, so the delete must wait for
    // it.
    queue->delivery.join();
    delete queue;
    return 1;
}

// Must not be called from the callback: delivering stays true there and the wait would not end.
void captureQueueWaitIdle(CaptureQueue* queue) {
    std::unique_lock<std::mutex> hold(queue->mutex);
    queue->changed.wait(hold, [&] { return queue->full.empty() && !queue->delivering; });
}

size_t captureQueueHeld(CaptureQueue* queue) {
    std::lock_guard<std::mutex> hold(queue->mutex);
    // A buffer whose notification is running is no longer counted, as its slot was set to No
    // beforehand.
    return static_cast<size_t>(
        std::count_if(queue->prepared.begin(), queue->prepared.end(),
                      [](const std::unique_ptr<Slot>& slot) { return slot->held != Held::No; }));
}

bool onCaptureDeliveryThread(CaptureQueue* queue) {
    return queue->delivery.get_id() == std::this_thread::get_id();
}

}  // namespace snowtone
