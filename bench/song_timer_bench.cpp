// What one song timer tick costs when many events are due at once: sends, tempo changes and
// the sprites of melody notes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "app/game_state.h"
#include "platform/fake/fake_platform.h"
#include "playfield/sprite_list.h"
#include "song/song_events.h"
#include "song/song_timer.h"

namespace {

using namespace snowtone;

// `count` events all due in the first tick: one in four a sounding melody note, one in a
// hundred a tempo change that keeps the pace, the rest accompaniment.
void fillDueEvents(int count) {
    songEvents.clear();
    for (int i = 0; i < count; ++i) {
        uint8_t note = static_cast<uint8_t>(51 + i % 16);
        uint8_t message[4] = {static_cast<uint8_t>(0x90 | (1 + i % 15)), note, 0x40, 0};
        if (i % 4 == 0) {
            message[0] = 0x90;
        } else if (i % 100 == 1) {
            message[0] = TEMPO_STATUS;
            message[1] = TEMPO_TYPE;
            message[2] = 25;
        }
        songEvents.insert(message, i * 25 / count, message[0] == 0x90 ? 1 : 0);
    }
}

void onSongTimer(benchmark::State& bench) {
    fake::reset();
    const int due = static_cast<int>(bench.range(0));
    fillDueEvents(due);
    if (!startSongTimer()) {
        bench.SkipWithError("the timer did not start");
        return;
    }
    for (auto _ : bench) {
        songEvents.cursor = songEvents.head;
        state.songClock.store(0);
        state.songPlaying.store(1);
        settings.ticksPerPeriod = 25;
        auto begin = std::chrono::steady_clock::now();
        snowtone::onSongTimer(1);
        auto end = std::chrono::steady_clock::now();
        bench.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        if (songEvents.cursor != nullptr) {
            bench.SkipWithError("not every due event was played in the tick");
            break;
        }
        // Outside the timed part: the fake's record of the sends, and the spawned sprites.
        fake::clearCalls();
        elves.clear();
        presents.clear();
    }
    bench.SetItemsProcessed(bench.iterations() * due);
    stopSongTimerForTeardown();
    songEvents.clear();
}
BENCHMARK(onSongTimer)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
