// The microphone: short buffers that the device fills in turn, each handed back at once; as each
// comes back, the newest 1,024 samples heard (this buffer and those before it) are copied for the
// pitch thread whenever it is idle, so that a reading is never older than one buffer.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace snowtone {

// Opens the default input and prepares every buffer; 1 on success, 0 after a reported failure,
// which leaves nothing held.
int openCapture();
// Queues every buffer and starts recording (nothing without a device); returns 1.
int startCapture();
// Stops recording; the device hands back every buffer, which is then left alone. Returns 1.
int resetCapture();
// Unprepares and closes the device, then releases the buffers and ends the pitch thread.
// Returns 1.
int closeCapture();

// The device's notification callback (any thread of the audio system).
void onCaptureEvent(platform::CaptureDevice* device, uint32_t code, uintptr_t instance,
                    uintptr_t param1, uintptr_t param2);

}  // namespace snowtone
