// One frame of the play field: advance, draw, show, and ask for the next one.
#pragma once

#include "platform/platform.h"

namespace snowtone {

// The longest step a frame takes, in milliseconds. At the falling speed of 150 pixels per second
// a capped step moves a sprite 37.5 pixels, less than the 96-pixel catch band, so after a pause
// or a stall no sprite can cross the band without being tested.
constexpr uint32_t MAX_FRAME_STEP_MS = 250;

// The share of the way to its lane that the sack glides in a step of `dt` seconds: an eighth in
// a sixtieth of a second, and the same glide in the same time at any frame rate.
double glideFraction(double dt);

// The body of every paint of the main window; runs on the UI thread only.
void renderFrame(const platform::Paint& paint);

}  // namespace snowtone
