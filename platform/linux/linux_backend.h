// What the pieces of the Linux backend tell each other; the core never sees this.
#pragma once

#include <cairo.h>
#include <fluidsynth/types.h>

#include <chrono>
#include <cstddef>

#include "platform/platform.h"

namespace snowtone::linux_backend {

// The whole program: the window, its message loop, and the exit code.
int runGame(int argc, char** argv);

// Starts loading the synthesizer and its SoundFont on a thread of its own, so that the window
// appears at once and the first song sounds at once. Called once, at launch.
void startSynthLoading();
// Ends the synthesizer at program exit (after the window is gone), waiting a little at most: what
// a frozen sound server holds is left to the end of the process.
void shutDownSynth();
// The synthesizer with its SoundFont, once loaded (waits for the load); null when none could be
// had. For tests that look at what the MIDI output did to it.
fluid_synth_t* loadedSynth();
// Tells `tap` of each block of the band as the canceller is told of it: mono, at `rate`, and when
// its first frame plays at the speaker. On the band's thread; null stops it. For tests.
using BandTap = void (*)(const float* mono, size_t count, uint32_t rate,
                         std::chrono::steady_clock::time_point playedAt);
void tapBand(BandTap tap);
// How long loading the synthesizer and its SoundFont took, in milliseconds (waits for the load).
double synthLoadMs();

// True when a sound server answers within `patience` (at once false when none runs; never starts
// one).
bool soundServerAnswers(std::chrono::milliseconds patience);

// The window's cairo context while a paint of the field runs; null outside one.
cairo_t* paintTarget();

}  // namespace snowtone::linux_backend
