// How long one frame of the play field takes with more and more falling sprites, against the
// floor of a frame: the field's fill, the keyboard copy and the present, on the same pixels.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>

#include "app/game_state.h"
#include "draw/canvas.h"
#include "platform/fake/fake_platform.h"
#include "playfield/frame.h"
#include "playfield/sprite_list.h"

namespace {

using namespace snowtone;

void makePictures() {
    fake::reset();
    state.backBuffer.resize(640, 440);
    state.keyboardPicture.resize(640, 64);
    state.elfPicture.resize(64, 64);
    state.presentPicture.resize(64, 64);
    state.sackPicture.resize(64, 64);
}

void frameFloor(benchmark::State& bench) {
    makePictures();
    const int width = settings.fieldWidth;
    const int height = settings.fieldHeight;
    for (auto _ : bench) {
        draw::fillBlack(state.backBuffer, 0, 0, width, height);
        draw::copyBlit(state.backBuffer, 0, height - 64, width, 64, state.keyboardPicture, 0, 0);
        platform::presentFrame(state.mainWindow, state.backBuffer.pixels.data(), width, height,
                               {0, 0, width, height}, nullptr, -1);
        // The fake keeps a line for every call; forget them as the frame bench does.
        bench.PauseTiming();
        fake::clearCalls();
        bench.ResumeTiming();
    }
}
BENCHMARK(frameFloor)->Unit(benchmark::kMicrosecond);

// One frame after another over `sprites` sprites placed anew before each, half of them elves.
template <typename Place>
void framesOver(benchmark::State& bench, Place place) {
    makePictures();
    const int sprites = static_cast<int>(bench.range(0));
    uint32_t tick = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        elves.clear();
        presents.clear();
        for (int i = 0; i < sprites; ++i) {
            SpriteList& list = i % 2 ? elves : presents;
            auto [x, y] = place(i);
            list.add(x, y, 64, 64, 0, 150);
        }
        fake::clearCalls();
        tick += 16;
        fake::setTick(tick);
        bench.ResumeTiming();
        snowtone::renderFrame({0, 0, 640, 440});
    }
    elves.clear();
    presents.clear();
    bench.SetItemsProcessed(bench.iterations() * sprites);
}

// Sprites spread over every lane and height of the field, with the sack in one lane, so that
// each frame moves all of them and catches or drops a few.
void renderFrame(benchmark::State& bench) {
    state.sackX = state.sackTargetX = 192;
    framesOver(bench, [](int i) {
        return std::pair{static_cast<float>(32 * (i % 18)),
                         static_cast<float>(-64 + (i * 7) % 440)};
    });
}
BENCHMARK(renderFrame)->Arg(0)->Arg(20)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);

// Every sprite just below the band, so that the frame drops all of them at once: the removals
// must cost no more than a walk of the list.
void renderFrameDroppingAll(benchmark::State& bench) {
    framesOver(bench, [](int i) {
        return std::pair{static_cast<float>(32 * (i % 18)), static_cast<float>(380 + i % 50)};
    });
}
BENCHMARK(renderFrameDroppingAll)->Arg(1000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMicrosecond);

// A game as it plays: a few sprites falling through the field, frame after frame, each frame
// redrawing only where they moved; against the same frames drawn whole.
void fallingFrames(benchmark::State& bench, bool whole) {
    makePictures();
    state.sackX = state.sackTargetX = 192;
    const int sprites = static_cast<int>(bench.range(0));
    uint32_t tick = 0;
    for (auto _ : bench) {
        if (elves.head == nullptr && presents.head == nullptr) {
            bench.PauseTiming();
            for (int i = 0; i < sprites; ++i) {
                (i % 2 ? elves : presents)
                    .add(static_cast<float>(64 * i), -64 - 40 * i, 64, 64, 0, 150);
            }
            bench.ResumeTiming();
        }
        if (whole) {
            // A picture made again: the frame draws the whole field (the keyboard is black here).
            bench.PauseTiming();
            state.keyboardPicture.resize(640, 64);
            bench.ResumeTiming();
        }
        fake::clearCalls();
        tick += 16;
        fake::setTick(tick);
        snowtone::renderFrame({0, 0, 640, 440});
    }
    elves.clear();
    presents.clear();
}
void renderFallingFrameParts(benchmark::State& bench) {
    fallingFrames(bench, false);
}
void renderFallingFrameWhole(benchmark::State& bench) {
    fallingFrames(bench, true);
}
BENCHMARK(renderFallingFrameParts)->Arg(4)->Arg(12)->Unit(benchmark::kMicrosecond);
BENCHMARK(renderFallingFrameWhole)->Arg(4)->Arg(12)->Unit(benchmark::kMicrosecond);

}  // namespace
