// Test signals: blocks of 16-bit samples at 8,000 Hz.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace snowtone::testing {

constexpr double PI = 3.141592653589793;

// `amplitude` x (cos(2 pi f t + phase) + second x cos(2 pi 2f t + 2 phase)), rounded to 16 bits.
inline std::vector<int16_t> tone(double hz, double phase, double amplitude, size_t count = 1024,
                                 double second = 0.0) {
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / 8000.0;
        const double v =
            std::cos(2 * PI * hz * t + phase) + second * std::cos(2 * PI * 2 * hz * t + 2 * phase);
        samples[i] = static_cast<int16_t>(std::lround(amplitude * v));
    }
    return samples;
}

}  // namespace snowtone::testing
