// Pitch estimation: one block of captured voice in, one pitch in whole hertz out. Pure
// computation on the caller's stack; no platform calls, no heap.
#pragma once

#include <cstdint>

namespace snowtone {

// Samples in one analysed block (128 ms at 8,000 Hz).
constexpr int32_t ANALYSIS_SAMPLES = 1024;

// The periodic Hann window that weighs each analysed block: ANALYSIS_SAMPLES values,
// 0.5 - 0.5 cos(2 pi i / ANALYSIS_SAMPLES), 0 at the first sample and 1 at the middle one.
const double* analysisWindow();

// In-place radix-2 complex FFT of n interleaved (re, im) pairs, n a power of two of at least 2;
// `sign` is the sign of the exponent (-1 forward, +1 inverse). Unscaled.
void fftInPlace(float* data, int32_t n, int32_t sign);

// E2: a bass an octave under the lanes.
constexpr double LOWEST_PITCH = 80.0;

// The pitch of `samples` (ANALYSIS_SAMPLES of them) in whole hertz at settings.sampleRate: the
// strongest spectral peak between `lowest` and 1,100 Hz, read at the fundamental when that peak
// is one of its harmonics (a pitch beyond the range, whose flank is the strongest there, is read
// outside it); 0 for a quiet block (root mean square below 50) and when the range holds no
// energy at all.
int32_t detectPitchOf(const int16_t* samples, double lowest = LOWEST_PITCH);

// detectPitchOf(state.analysisBuffer, lowest); 0 while there is no buffer.
int32_t detectPitch(double lowest = LOWEST_PITCH);

}  // namespace snowtone
