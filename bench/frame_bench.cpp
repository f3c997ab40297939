// How long one frame of the play field takes, with the field full of falling sprites.
#include <benchmark/benchmark.h>

#include "app/game_state.h"
#include "platform/fake/fake_platform.h"
#include "playfield/frame.h"
#include "playfield/sprite_list.h"

namespace {

using namespace snowtone;

void BM_RenderFrame(benchmark::State& bench) {
    fake::reset();
    state.backDc = fake::makeSurface("back", 640, 440);
    state.keyboardDc = fake::makeSurface("keyboard", 640, 64);
    state.elfDc = fake::makeSurface("elf", 64, 64);
    state.presentDc = fake::makeSurface("present", 64, 64);
    state.sackDc = fake::makeSurface("sack", 64, 64);
    state.scoreFont = platform::createScoreFont(20);
    platform::Surface* window = fake::makeSurface("window", 640, 440);
    const int sprites = static_cast<int>(bench.range(0));
    uint32_t tick = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        elves.clear();
        presents.clear();
        for (int i = 0; i < sprites; ++i) {
            SpriteList& list = i % 2 ? elves : presents;
            list.add(static_cast<float>(32 * (i % 18)), static_cast<float>(-64 + (i * 7) % 440), 64,
                     64, 0, 150);
        }
        fake::clearCalls();
        tick += 16;
        fake::setTick(tick);
        bench.ResumeTiming();
        renderFrame({window, 0, 0, 640, 440});
    }
    elves.clear();
    presents.clear();
}
BENCHMARK(BM_RenderFrame)->Arg(0)->Arg(16)->Arg(64);

}  // namespace
