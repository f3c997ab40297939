// What the pieces of the Linux backend tell each other; the core never sees this.
#pragma once

#include <fluidsynth/types.h>

namespace snowtone::linux_backend {

// The whole program: the window, its message loop, and the exit code.
int runGame(int argc, char** argv);

// Starts loading the synthesizer and its SoundFont on a thread of its own, so that the window
// appears at once and the first song sounds at once. Called once, at launch.
void startSynthLoading();
// Ends the synthesizer at program exit (after the window is gone).
void shutDownSynth();
// The synthesizer with its SoundFont, once loaded (waits for the load); null when none could be
// had. For tests that look at what the MIDI output did to it.
fluid_synth_t* loadedSynth();
// How long loading the synthesizer and its SoundFont took, in milliseconds (waits for the load).
double synthLoadMs();

// True when a sound server answers (at once false when none runs; never starts one).
bool soundServerAnswers();

// True on the thread that runs the GTK main loop.
bool onUiThread();
// Runs `job` on the UI thread and waits until it has run; from the UI thread, runs it at once.
// Returns 1 when the job ran, 0 when it was refused (see refuseUiJobs).
int runOnUiThreadAndWait(void (*job)(void*), void* data);
// While refused, jobs asked for by other threads, waiting or new, are not run and their callers
// go on at once. The UI thread refuses them while it waits for another thread that may be asking
// for one (a timer tick's error box at teardown), so that neither waits for the other.
void refuseUiJobs(bool refuse);

}  // namespace snowtone::linux_backend
