// Takes the band out of what the microphone hears. Through speakers the microphone hears the
// game's own band as well as the singer; the game renders the band itself, so it knows what was
// played and when, and an adaptive filter learns the room between the two: how late, how loud and
// how coloured the band comes back.
//
// The synth's thread hands over each block as it renders it; the capture's thread processes each
// block it records. Neither waits for the other: a short lock guards the band's ring only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace snowtone::linux_backend {

using EchoClock = std::chrono::steady_clock;
struct EchoCanceller;

// A canceller for a microphone of `rate` samples a second; null when none can be made. Its
// samples are counted from `epoch`.
EchoCanceller* newEchoCanceller(uint32_t rate, EchoClock::time_point epoch = EchoClock::now());
void deleteEchoCanceller(EchoCanceller* echo);

// The band as played: `count` mono samples at `rate` (full scale 1.0), the first of them played
// at `playedAt`. Blocks come in order, from one thread at a time; a gap between them is silence.
void echoFeedReference(EchoCanceller* echo, const float* samples, size_t count, uint32_t rate,
                       EchoClock::time_point playedAt);

// Takes the band out of `count` recorded samples, the last of them heard at `heardAt`. Works in
// whole frames: returns how many processed samples are in `out` (room for `count` plus one
// frame), the rest being kept for the next call.
size_t echoProcess(EchoCanceller* echo, const int16_t* samples, size_t count,
                   EchoClock::time_point heardAt, int16_t* out);

// Forgets where the recording was, for one that starts again after a pause.
void echoRestartRecording(EchoCanceller* echo);

// Samples per frame; `out` of echoProcess needs room for this many more than it is given.
size_t echoFrameSamples(const EchoCanceller* echo);

// The one the game uses at the microphone's rate: the synth feeds it, the capture uses it.
EchoCanceller* roomEcho();

}  // namespace snowtone::linux_backend
