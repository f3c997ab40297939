// The pitch thread, which turns each handed-over block of voice into a lane, and the table of
// pitch bands behind it.
#pragma once

#include <atomic>
#include <cstdint>

namespace snowtone {

// Set to make the pitch thread end at its next wake-up.
extern std::atomic<bool> pitchStopRequested;

// The lane x (left edge of a 64-pixel column) whose band holds pitch p in hertz; -1 for none.
int32_t pitchToLane(int32_t p);

// The thread body: wait for bufferReady, estimate, publish detectedLane, post NOTIFY_PITCH;
// returns only when asked to stop.
void pitchThreadMain();

// Creates bufferReady and starts the thread. When either cannot be made, nothing runs and
// nothing is reported.
void startPitchThread();

// Ends the thread, waiting for an estimate under way, and releases bufferReady. Does nothing
// more when no thread runs.
void stopPitchThread();

}  // namespace snowtone
