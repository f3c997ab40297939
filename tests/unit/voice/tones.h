// Test signals: blocks of 16-bit samples at 8,000 Hz.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace snowtone::testing {

constexpr double PI = 3.141592653589793;

// `amplitude` x the sum over h of strengths[h-1] x cos(2 pi h f t + h phase): a fundamental and
// its harmonics, rounded to 16 bits.
inline std::vector<int16_t> harmonics(double hz, double phase, double amplitude,
                                      std::initializer_list<double> strengths,
                                      size_t count = 1024) {
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / 8000.0;
        double v = 0.0;
        double h = 1.0;
        for (double strength : strengths) {
            v += strength * std::cos(2 * PI * h * hz * t + h * phase);
            h += 1.0;
        }
        samples[i] = static_cast<int16_t>(std::lround(amplitude * v));
    }
    return samples;
}

// `amplitude` x (cos(2 pi f t + phase) + second x cos(2 pi 2f t + 2 phase)), rounded to 16 bits.
inline std::vector<int16_t> tone(double hz, double phase, double amplitude, size_t count = 1024,
                                 double second = 0.0) {
    return harmonics(hz, phase, amplitude, {1.0, second}, count);
}

// Whole samples drawn evenly from -amplitude to amplitude, reproducibly for each seed: breath
// and dither, a root mean square of about amplitude / sqrt(3).
inline std::vector<int16_t> noise(int amplitude, uint32_t seed, size_t count = 1024) {
    std::vector<int16_t> samples(count);
    for (int16_t& s : samples) {
        seed = seed * 1664525u + 1013904223u;
        s = static_cast<int16_t>(static_cast<int>((seed >> 8) % (2 * amplitude + 1)) - amplitude);
    }
    return samples;
}

}  // namespace snowtone::testing
