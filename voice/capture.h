// The microphone: the device hands over samples as they are recorded, which fill the game's
// buffers in turn; as each buffer fills, the newest 1,024 samples heard (this buffer and those
// before it) are copied for the pitch thread whenever it is idle, so that a reading is never
// older than one buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace snowtone {

// Opens the default input, makes the buffers and starts the pitch thread; 1 on success, 0 after a
// reported failure, which leaves nothing held.
int openCapture();
// Starts recording (nothing without a device); returns 1.
int startCapture();
// Stops recording; once it returns no samples come. Returns 1.
int resetCapture();
// Closes the device, then releases the buffers and ends the pitch thread. Returns 1.
int closeCapture();

// The device's callback (a thread of the audio system): `count` samples, oldest first.
void onCaptureSamples(const int16_t* samples, size_t count, void* user);

}  // namespace snowtone
