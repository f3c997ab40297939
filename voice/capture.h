// The microphone: two buffers that the device fills in turn, each handed back at once, and the
// first 1,024 samples of a buffer copied for the pitch thread whenever it is idle.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace snowtone {

// Opens the default input and prepares both buffers; 1 on success, 0 after a reported failure.
int openCapture();
// Queues both buffers and starts recording (nothing without a device); returns 1.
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
