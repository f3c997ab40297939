// Test signals: blocks of 16-bit samples at 8,000 Hz.
#pragma once

#include <algorithm>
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

// A reproducible block of anything a microphone might deliver, chosen by `seed`: a fundamental
// between 60 and 600 Hz with up to eight harmonics of random strength and phase, a little or a lot
// of noise, a peak level from near silence to full scale, and now and then clipping. The random
// numbers are drawn here, not from the library's distributions, so every build sees the same
// blocks.
inline std::vector<int16_t> variedBlock(uint64_t seed, size_t count = 1024) {
    uint64_t s = seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull;
    auto next = [&s] {  // splitmix64, as a double in [0, 1)
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<double>((z ^ (z >> 31)) >> 11) / 9007199254740992.0;
    };
    const double hz = 60.0 * std::pow(10.0, next());
    const int overtones = 1 + static_cast<int>(next() * 8);
    double strength[8], phase[8];
    for (int h = 0; h < overtones; ++h) {
        strength[h] = next() * next();
        phase[h] = 2 * PI * next();
    }
    const double hiss = next() < 0.2 ? next() * 2.0 : next() * 0.1;
    const double level = 30.0 * std::pow(10.0, 3.0 * next());
    const double overdrive = next() < 0.125 ? 3.0 : 1.0;

    std::vector<double> raw(count);
    double peak = 1e-9;
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / 8000.0;
        double v = hiss * (2.0 * next() - 1.0);
        for (int h = 0; h < overtones; ++h) {
            v += strength[h] * std::cos(2 * PI * (h + 1) * hz * t + phase[h]);
        }
        raw[i] = v;
        peak = std::max(peak, std::abs(v));
    }
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i) {
        const double v = std::clamp(overdrive * level * raw[i] / peak, -32768.0, 32767.0);
        samples[i] = static_cast<int16_t>(std::lround(v));
    }
    return samples;
}

}  // namespace snowtone::testing
