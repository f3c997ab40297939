// One frame of the play field: advance, draw, show, and ask for the next one while anything on
// the field can still change.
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

// The body of every paint of the main window; runs on the UI thread only. Shows `area` of the
// finished field in the window.
void renderFrame(const platform::PaintArea& area);

// Asks for a frame, from any thread: whatever changes the picture (a sprite added, a new lane for
// the sack, a new score, the pause ended) calls this, and a frame follows at the display's next
// refresh. Frames at rest cost nothing, so an idle game draws nothing.
void wantFrame();

}  // namespace snowtone
