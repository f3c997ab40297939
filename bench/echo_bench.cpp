// The echo canceller's cost: one second of a band played and recorded back, as the game feeds
// it (the synth's blocks at 44,100 a second, the recording's at 8,000), with the band heard, with
// nothing heard, and with a singer heard through headphones in short phrases (each of them starts
// the canceller looking for the band at every delay for a moment).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/linux/echo_canceller.h"

namespace snowtone::linux_backend {
namespace {

void bandHeardBack(benchmark::State& state) {
    const bool heard = state.range(0) == 1;
    const bool phrases = state.range(0) == 2;
    constexpr size_t SYNTH_BLOCK = 320, HEARD_BLOCK = 160;
    EchoCanceller* echo = newEchoCanceller(8000);
    std::vector<float> played(SYNTH_BLOCK);
    std::vector<int16_t> recorded(HEARD_BLOCK), out(HEARD_BLOCK + echoFrameSamples(echo));
    auto now = EchoClock::now();
    size_t synthAt = 0, heardAt = 0;
    for (auto _ : state) {
        // One second: the band rendered a little ahead of the recording.
        for (int block = 0; block < 50; ++block) {
            while (synthAt * 8000 < (heardAt + HEARD_BLOCK + 160) * 44100) {
                for (size_t i = 0; i < SYNTH_BLOCK; ++i) {
                    double t = static_cast<double>(synthAt + i) / 44100;
                    played[i] = static_cast<float>(0.1 * std::sin(2 * 3.14159265 * 196 * t) +
                                                   0.05 * std::sin(2 * 3.14159265 * 247 * t));
                }
                echoFeedReference(echo, played.data(), SYNTH_BLOCK, 44100,
                                  now + std::chrono::microseconds(synthAt * 1000000 / 44100));
                synthAt += SYNTH_BLOCK;
            }
            for (size_t i = 0; i < HEARD_BLOCK; ++i) {
                double t = static_cast<double>(heardAt + i) / 8000 - 0.06;
                const bool sung = phrases && std::fmod(t, 0.5) < 0.3;
                recorded[i] =
                    heard  ? static_cast<int16_t>(3000 * std::sin(2 * 3.14159265 * 196 * t))
                    : sung ? static_cast<int16_t>(3000 * std::sin(2 * 3.14159265 * 330 * t))
                           : 0;
            }
            heardAt += HEARD_BLOCK;
            benchmark::DoNotOptimize(
                echoProcess(echo, recorded.data(), HEARD_BLOCK,
                            now + std::chrono::microseconds(heardAt * 1000000 / 8000), out.data()));
        }
    }
    deleteEchoCanceller(echo);
}
// Each iteration is one second of sound: its time is the share of a core the canceller takes.
BENCHMARK(bandHeardBack)->Arg(1)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace snowtone::linux_backend
