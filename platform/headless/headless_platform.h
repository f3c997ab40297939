// The headless platform: the game's core without a window, a sound or a microphone, for the
// tools that read and play songs by the game's own code (songcheck, songprep, voicecheck). The
// clock is the tool's to set and the song timer ticks when the tool says; MIDI goes nowhere;
// an error box is printed to the standard error; there is no picture and no microphone.
#pragma once

#include <cstdint>

namespace snowtone::headless {

// Forget the timer and the clock: a fresh start for the next song.
void reset();

// The millisecond that tickCount() and systemTimeMs() give from now on.
void setTick(uint32_t ms);

// Calls the running timer's callback once, on this thread; false if no timer runs.
bool tickTimer();
bool timerRunning();

}  // namespace snowtone::headless
