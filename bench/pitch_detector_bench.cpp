// What analysis costs on the pitch thread: the transform alone, the transform with the
// spectrum's magnitudes, the whole estimate for a low voice, a woman and a bass (whose strongest
// harmonic leaves the most fractions to try), and a second of readings as the game takes them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "voice/pitch_detector.h"

namespace {

// Harmonics 1 to `strengths.size()` of `hz`, 9,000 at most.
std::vector<int16_t> harmonicBlock(double hz, const std::vector<double>& strengths) {
    std::vector<int16_t> samples(snowtone::ANALYSIS_SAMPLES);
    double sum = 0.0;
    for (double s : strengths) {
        sum += s;
    }
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / 8000.0;
        double v = 0.0;
        for (size_t h = 0; h < strengths.size(); ++h) {
            v += strengths[h] * std::cos(2 * 3.141592653589793 * hz * (h + 1) * t + 0.3 * h);
        }
        samples[i] = static_cast<int16_t>(std::lround(9000.0 * v / sum));
    }
    return samples;
}

std::vector<int16_t> voiceLike(size_t count = snowtone::ANALYSIS_SAMPLES) {
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / 8000.0;
        const double v = 0.4 * std::cos(2 * 3.141592653589793 * 146.8 * t) +
                         std::cos(2 * 3.141592653589793 * 293.6 * t + 0.5);
        samples[i] = static_cast<int16_t>(std::lround(9000.0 * v));
    }
    return samples;
}

void fftOf1024Points(benchmark::State& bench) {
    std::vector<float> data(2 * 1024);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
    }
    std::vector<float> work(data.size());
    for (auto _ : bench) {
        // A fresh input each time, copied into memory made once: the transform of its own output
        // would grow without bound.
        std::copy(data.begin(), data.end(), work.begin());
        snowtone::fftInPlace(work.data(), 1024, -1);
        benchmark::DoNotOptimize(work.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(fftOf1024Points);

// The floor of any estimate from the spectrum: the transform of a block and one magnitude for
// each bin up to half the sample rate.
void fftAndMagnitudes(benchmark::State& bench) {
    std::vector<float> data(2 * 1024);
    for (size_t i = 0; i < data.size(); i += 2) {
        data[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
    }
    std::vector<float> work(data.size());
    std::vector<float> magnitudes(513);
    for (auto _ : bench) {
        std::copy(data.begin(), data.end(), work.begin());
        snowtone::fftInPlace(work.data(), 1024, -1);
        for (size_t k = 0; k < magnitudes.size(); ++k) {
            magnitudes[k] =
                std::sqrt(work[2 * k] * work[2 * k] + work[2 * k + 1] * work[2 * k + 1]);
        }
        benchmark::DoNotOptimize(magnitudes.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(fftAndMagnitudes);

void detectPitchOfOneBlock(benchmark::State& bench) {
    const std::vector<int16_t> samples = voiceLike();
    for (auto _ : bench) {
        benchmark::DoNotOptimize(snowtone::detectPitchOf(samples.data()));
    }
}
BENCHMARK(detectPitchOfOneBlock);

void detectPitchOfAWoman(benchmark::State& bench) {
    const std::vector<int16_t> samples = harmonicBlock(587.3, {0.6, 1.0, 0.4, 0.2});
    for (auto _ : bench) {
        benchmark::DoNotOptimize(snowtone::detectPitchOf(samples.data()));
    }
}
BENCHMARK(detectPitchOfAWoman);

void detectPitchOfABass(benchmark::State& bench) {
    const std::vector<int16_t> samples =
        harmonicBlock(82.4, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.8, 1.0, 0.7, 0.5, 0.3, 0.2});
    for (auto _ : bench) {
        benchmark::DoNotOptimize(snowtone::detectPitchOf(samples.data()));
    }
}
BENCHMARK(detectPitchOfABass);

// One reading per 512-sample buffer that comes back, each of the newest 1,024 samples: 16 a
// second at 8,000 Hz. Its time is the share of one core that the pitch thread takes.
void aSecondOfReadings(benchmark::State& bench) {
    constexpr size_t BUFFER = 512;
    constexpr size_t READINGS = 16;
    const std::vector<int16_t> voice =
        voiceLike(snowtone::ANALYSIS_SAMPLES + (READINGS - 1) * BUFFER);
    for (auto _ : bench) {
        for (size_t r = 0; r < READINGS; ++r) {
            benchmark::DoNotOptimize(snowtone::detectPitchOf(voice.data() + r * BUFFER));
        }
    }
    bench.counters["readings"] = READINGS;
}
BENCHMARK(aSecondOfReadings);

}  // namespace
