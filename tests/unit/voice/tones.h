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

// The sum of two blocks of the same length.
inline std::vector<int16_t> mixed(std::vector<int16_t> a, const std::vector<int16_t>& b) {
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = static_cast<int16_t>(a[i] + b[i]);
    }
    return a;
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

// Reproducible random numbers in [0, 1), the same in every build (splitmix64).
struct Draws {
    uint64_t s;
    double operator()() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<double>((z ^ (z >> 31)) >> 11) / 9007199254740992.0;
    }
};

// A reproducible block of anything a microphone might deliver, chosen by `seed`: a fundamental
// between 60 and 600 Hz with up to eight harmonics of random strength and phase, a little or a lot
// of noise, a peak level from near silence to full scale, and now and then clipping. The random
// numbers are drawn here, not from the library's distributions, so every build sees the same
// blocks.
inline std::vector<int16_t> variedBlock(uint64_t seed, size_t count = 1024) {
    Draws next(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull);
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

// Three formants of a vowel, in hertz, each with its bandwidth.
struct Vowel {
    double hz[3];
    double bandwidth[3];
};

// A man's, a woman's and a child's "oo" and "ah".
constexpr Vowel MAN_OO = {{300, 870, 2240}, {60, 90, 120}};
constexpr Vowel MAN_AH = {{730, 1090, 2440}, {80, 90, 120}};
constexpr Vowel WOMAN_OO = {{400, 900, 2700}, {70, 100, 140}};
constexpr Vowel WOMAN_AH = {{800, 1200, 2800}, {90, 110, 140}};
constexpr Vowel CHILD_OO = {{450, 1000, 3000}, {80, 110, 160}};
constexpr Vowel CHILD_AH = {{1000, 1400, 3200}, {100, 120, 160}};

// A sung block: the harmonics of `hz` below 3,800 Hz, each weighed by the vowel's formants and
// falling as 1 / h^tilt (a child's voice, with tilt 2, has few strong ones), a vibrato of 12 cents
// at 5.5 Hz from `phase` on, breath noise at `breath` of the voice's level, scaled to `peak`.
inline std::vector<int16_t> sung(double hz, const Vowel& vowel, double tilt, double phase,
                                 double peak, double breath, uint32_t seed, size_t count = 1024) {
    std::vector<double> weights;
    for (int h = 1; h * hz < 3800.0; ++h) {
        double w = 0.02;
        for (int f = 0; f < 3; ++f) {
            const double off = (h * hz - vowel.hz[f]) / (vowel.bandwidth[f] / 2.0);
            w += (f == 0 ? 1.0 : f == 1 ? 0.5 : 0.25) / std::sqrt(1.0 + off * off);
        }
        weights.push_back(w / std::pow(h, tilt));
    }
    std::vector<double> raw(count);
    double top = 1e-9;
    double angle = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / 8000.0;
        angle += 2 * PI * hz * std::pow(2.0, 0.01 * std::sin(2 * PI * 5.5 * t + phase)) / 8000.0;
        double v = 0.0;
        for (size_t h = 0; h < weights.size(); ++h) {
            v += weights[h] * std::sin((h + 1) * angle + h * phase);
        }
        seed = seed * 1664525u + 1013904223u;
        raw[i] = v;
        top = std::max(top, std::abs(v));
        raw[i] += breath * top * (static_cast<double>(seed >> 8) / 8388608.0 - 1.0);
    }
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i) {
        samples[i] =
            static_cast<int16_t>(std::lround(std::clamp(peak * raw[i] / top, -32767.0, 32767.0)));
    }
    return samples;
}

// A reproducible block sung inside one of the 17 pitch bands (C3 to E4, `bandLow` to `bandHigh`
// hertz apart from half a hertz at each edge), chosen by `seed`: a pure tone, or a low voice on
// "oo" or "ah" with a little breath, at any phase and level. `hz` receives the pitch sung.
inline std::vector<int16_t> inLaneBlock(uint64_t seed, const int32_t* bandEdges, double& hz) {
    Draws next(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull);
    const int band = static_cast<int>(next() * 17);
    const double low = bandEdges[band] + 0.5;
    const double high = bandEdges[band + 1] - 0.5;
    hz = low + (high - low) * next();
    const int kind = static_cast<int>(next() * 3);
    const double phase = 2 * PI * next();
    const double peak = 300.0 * std::pow(10.0, 2.0 * next());
    const uint32_t noiseSeed = static_cast<uint32_t>(next() * 4294967295.0);
    if (kind == 0) {
        return tone(hz, phase, peak);
    }
    return sung(hz, kind == 1 ? MAN_OO : MAN_AH, 1.0, phase, peak, 0.02 * next(), noiseSeed);
}

}  // namespace snowtone::testing
