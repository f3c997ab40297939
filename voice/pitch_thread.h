// The pitch thread, which turns each handed-over block of voice into a lane.
#pragma once

#include <atomic>
#include <cstdint>

#include "voice/singer_register.h"

namespace snowtone {

// Set to make the pitch thread end at its next wake-up.
extern std::atomic<bool> pitchStopRequested;

// The pitch thread's singer; back to register 0 whenever the thread starts, with each song.
extern SingerRegister singerRegister;

// Where sprites fall near the sack, both sets taken at one moment of the field.
struct SpritesNear {
    // The lanes where a sprite falls within reach of the sack: from just above the catch band
    // until it drops out below it.
    LaneSet withinReach;
    // The lanes where a sprite within reach is still above the catch band.
    LaneSet arriving;
};
SpritesNear spritesNear();

// The thread body: wait for bufferReady, estimate, follow the singer, publish the lane heard
// in detectedLane, post NOTIFY_PITCH; returns only when asked to stop.
void pitchThreadMain();

// Creates bufferReady and starts the thread. When either cannot be made, nothing runs and
// nothing is reported.
void startPitchThread();

// Ends the thread, waiting for an estimate under way, and releases bufferReady. Does nothing
// more when no thread runs.
void stopPitchThread();

}  // namespace snowtone
