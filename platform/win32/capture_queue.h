// The buffers that a wave-in device holds and their hand-back, in order, on a delivery thread of
// the queue's own (one notification at a time), with the promises of reset and close. The device
// lends buffers and returns each one when it is full; the Windows backend turns what comes back
// into samples for the game. Any number of buffers of any length.
//
// Two kinds of device fit. One that holds buffers: each queued buffer is given to the device
// through `give`, and the backend reports each one the device returns with captureQueueReturned
// (wave-in). One that writes: recorded bytes are handed over with captureQueueWrite, which fills
// the queued buffers in turn (the queue's own tests).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace snowtone {

// The queue's notifications, in the order a device delivers them.
constexpr uint32_t CAPTURE_OPEN = 958;
constexpr uint32_t CAPTURE_CLOSE = 959;
constexpr uint32_t CAPTURE_DATA = 960;

// One buffer. Its owner keeps the header and its data at one address while the device holds
// them; the backend keeps what it needs of its own in `backend`.
struct CaptureHeader {
    char* data;
    uint32_t bufferLength;   // bytes
    uint32_t bytesRecorded;  // set by the device when the buffer comes back
    uint32_t flags;
    void* backend;
};

// (device, code, instance, param1, param2); for CAPTURE_DATA param1 is the CaptureHeader*.
using QueueCallback = void (*)(platform::CaptureDevice* device, uint32_t code, uintptr_t instance,
                               uintptr_t param1, uintptr_t param2);

struct CaptureQueue;

// Gives a queued buffer to a device that holds buffers; 1 when the device took it. Never called
// while the queue's lock is held, nor once a reset or close has begun.
using CaptureGive = int (*)(void* backend, CaptureHeader* header);
// Stops the device for a reset or a close: when it returns, no captureQueueWrite is under way or
// will come until captureQueueSetRecording(1), and a device that holds buffers has been told to
// return them all (through captureQueueReturned, now or soon after).
using CaptureStop = void (*)(void* backend);

// A queue for `device`, whose notifications go to `callback` with `instance`; `give` is null for a
// device that writes. Starts the delivery thread; null when it cannot be started.
CaptureQueue* newCaptureQueue(platform::CaptureDevice* device, QueueCallback callback,
                              uintptr_t instance, CaptureGive give, void* backend);
// Delivers CAPTURE_OPEN on the calling thread; the backend calls it once its device is open and
// before it returns from captureOpen.
void captureQueueOpened(CaptureQueue* queue);

// A header the device may hold from now on; 1 also when it was prepared already.
int captureQueuePrepare(CaptureQueue* queue, CaptureHeader* header);
// Forgets a prepared header; 0 while the device holds it (queued, full, or not yet handed back).
int captureQueueUnprepare(CaptureQueue* queue, CaptureHeader* header);
// Queues a prepared header for filling, its bytesRecorded set to 0; callable from any thread,
// inside the callback too. 0 when it is not prepared, already held, or the queue is closing. A
// header queued while a reset runs comes back before that reset returns.
int captureQueueAdd(CaptureQueue* queue, CaptureHeader* header);
// Whether bytes written are kept (1 after the device started, 0 from a reset or close on).
void captureQueueSetRecording(CaptureQueue* queue, int recording);

// A device that writes: copies `count` recorded bytes (null: a gap, kept as silence) into the
// queued buffers in turn, handing each full one back. Bytes with no buffer queued, or while not
// recording, are dropped, as any device drops them. Returns the number of buffers that filled.
size_t captureQueueWrite(CaptureQueue* queue, const void* bytes, size_t count);
// A device that delivers in blocks of its own: writes up to `count` bytes into the buffer being
// filled and hands it back as far as it is filled. 0 when none is queued or while not recording.
int captureQueueWriteBuffer(CaptureQueue* queue, const void* bytes, size_t count);
// A device that holds buffers: `header` came back with `bytesRecorded` bytes. Any thread, until
// close has returned; one the device was not given is ignored.
void captureQueueReturned(CaptureQueue* queue, CaptureHeader* header, uint32_t bytesRecorded);

// Stops recording and calls `stop`; then every buffer the device held, and any queued meanwhile
// by a notification under way, is handed back. Returns 1 once none is held and no notification
// runs; 0 from inside a notification, which cannot wait for itself.
int captureQueueReset(CaptureQueue* queue, CaptureStop stop);
// As the reset, then CAPTURE_CLOSE as the delivery thread's last notification; returns after it,
// with the thread ended and the queue freed. 0 from inside a notification (nothing is done).
int captureQueueClose(CaptureQueue* queue, CaptureStop stop);

// Waits until every full buffer has been handed back and no notification runs (for a device
// that hands buffers over one at a time and waits for each).
void captureQueueWaitIdle(CaptureQueue* queue);
// Buffers the device holds: queued for filling, given to the device, or full and not yet back.
size_t captureQueueHeld(CaptureQueue* queue);
// True on the queue's delivery thread (inside a notification).
bool onCaptureDeliveryThread(CaptureQueue* queue);

}  // namespace snowtone
