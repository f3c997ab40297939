// What one analysis costs on the pitch thread: the transform alone and the whole estimate.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "voice/pitch_detector.h"

namespace {

std::vector<int16_t> voiceLikeBlock() {
    std::vector<int16_t> samples(snowtone::ANALYSIS_SAMPLES);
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

void detectPitchOfOneBlock(benchmark::State& bench) {
    const std::vector<int16_t> samples = voiceLikeBlock();
    for (auto _ : bench) {
        benchmark::DoNotOptimize(snowtone::detectPitchOf(samples.data()));
    }
}
BENCHMARK(detectPitchOfOneBlock);

}  // namespace
