// How fast the reader loads a big song: tracks of notes in time order, merged through the
// list's insertion hint.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/game_state.h"
#include "song/midi_reader.h"
#include "song/song_events.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(v >> shift));
    }
}

// A format 1 song of `tracks` tracks with `notes` note on/off pairs each, 480 ticks a quarter.
Bytes bigSong(int tracks, int notes) {
    Bytes out = {'M', 'T', 'h', 'd'};
    put32(out, 6);
    out.insert(out.end(),
               {0, 1, static_cast<uint8_t>(tracks >> 8), static_cast<uint8_t>(tracks), 0x01, 0xE0});
    for (int t = 0; t < tracks; ++t) {
        Bytes events = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
        uint8_t channel = static_cast<uint8_t>(t % 16);
        for (int n = 0; n < notes; ++n) {
            uint8_t note = static_cast<uint8_t>(48 + (n * 7 + t) % 24);
            events.insert(events.end(), {0x00, static_cast<uint8_t>(0x90 | channel), note, 0x64});
            events.insert(events.end(),
                          {0x83, 0x60, static_cast<uint8_t>(0x80 | channel), note, 0});
        }
        events.insert(events.end(), {0x00, 0xFF, 0x2F, 0x00});
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        put32(out, static_cast<uint32_t>(events.size()));
        out.insert(out.end(), events.begin(), events.end());
    }
    return out;
}

void loadBigSong(benchmark::State& bench) {
    int tracks = static_cast<int>(bench.range(0));
    int notes = static_cast<int>(bench.range(1));
    std::string dir = (std::filesystem::temp_directory_path() / "snowtone-bench-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) {
        bench.SkipWithError("no temporary folder");
        return;
    }
    std::string path = dir + "/big.mid";
    Bytes song = bigSong(tracks, notes);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(song.data()),
               static_cast<std::streamsize>(song.size()));
    for (auto _ : bench) {
        benchmark::DoNotOptimize(snowtone::loadSong(path.c_str()));
    }
    bench.SetItemsProcessed(bench.iterations() * tracks * notes * 2);
    bench.SetBytesProcessed(bench.iterations() * static_cast<int64_t>(song.size()));
    snowtone::songEvents.clear();
    std::filesystem::remove_all(dir);
}

BENCHMARK(loadBigSong)
    ->Args({1, 20000})
    ->Args({8, 2500})
    ->Args({16, 5000})
    ->Unit(benchmark::kMillisecond);

}  // namespace
