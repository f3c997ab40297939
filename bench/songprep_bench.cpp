// What songprep's own work on a large file costs: finding and writing the tune of a file of many
// notes (without the game's load and play of it, which loadSong's and the timer's benchmarks
// measure), and the melody lead weighed from a played song.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/game_state.h"
#include "song/song_events.h"
#include "tools/common/song_playback.h"
#include "tools/songmaker/smf.h"
#include "tools/songprep/songprep.h"

namespace {

using namespace snowtone;
using songmaker::Bytes;

// A one-track file of `notes` notes on channel 1: one after another on a scale, or each held
// 5,000 ticks while a new one starts every 10, 500 sounding at once.
Bytes manyNotes(int notes, bool overlapping) {
    struct Timed {
        int64_t tick;
        uint8_t status, pitch, velocity;
    };
    std::vector<Timed> events;
    const uint8_t steps[] = {60, 62, 64, 65, 67, 65, 64, 62};
    for (int i = 0; i < notes; ++i) {
        if (overlapping) {
            events.push_back({10LL * i, 0x90, 60, 90});
        } else {
            events.push_back({100LL * i, 0x90, steps[i % 8], 90});
            events.push_back({100LL * i + 100, 0x80, steps[i % 8], 0});
        }
    }
    if (overlapping) {
        // The offs merged in, each before the note-on of its tick.
        std::vector<Timed> all;
        size_t off = 0;
        for (const Timed& on : events) {
            while (off < events.size() && events[off].tick + 5000 <= on.tick) {
                all.push_back({events[off++].tick + 5000, 0x80, 60, 0});
            }
            all.push_back(on);
        }
        for (; off < events.size(); ++off) {
            all.push_back({events[off].tick + 5000, 0x80, 60, 0});
        }
        events = all;
    }
    Bytes track;
    int64_t now = 0;
    for (const Timed& e : events) {
        songmaker::appendVariableLength(track, static_cast<uint32_t>(e.tick - now));
        track.insert(track.end(), {e.status, e.pitch, e.velocity});
        now = e.tick;
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    Bytes file = {'M', 'T', 'h', 'd',      0,          0,   0,   6,   0,
                  0,   0,   1,   480 >> 8, 480 & 0xFF, 'M', 'T', 'r', 'k'};
    const size_t n = track.size();
    file.insert(file.end(), {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                             static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

void prepareSong(benchmark::State& bench, bool overlapping) {
    const int notes = static_cast<int>(bench.range(0));
    const Bytes bytes = manyNotes(notes, overlapping);
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("songprep-bench-" + std::to_string(notes) + (overlapping ? "-o" : "-n") + ".mid");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    songprep::SmfFile file;
    std::string error;
    const int read = songprep::readSmf(path.string(), file, error);
    std::filesystem::remove(path);
    if (!read) {
        bench.SkipWithError(error.c_str());
        return;
    }
    const songprep::Timing timing;  // the game's first advance at the default tempo
    for (auto _ : bench) {
        songprep::Prepared prepared;
        if (!songprep::prepare(file, timing, songprep::Options{}, 128, prepared, error)) {
            bench.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(prepared.file.data());
    }
    bench.counters["bytes"] = static_cast<double>(bytes.size());
    bench.counters["notes"] = notes;
}

void prepareOrdinaryNotes(benchmark::State& bench) {
    prepareSong(bench, false);
}
BENCHMARK(prepareOrdinaryNotes)->Arg(100000)->Unit(benchmark::kMillisecond);

void prepareOverlappingNotes(benchmark::State& bench) {
    prepareSong(bench, true);
}
BENCHMARK(prepareOverlappingNotes)->Arg(100000)->Unit(benchmark::kMillisecond);

// A played song of `notes` melody notes a slot apart, each with a band note two slots later and
// the band's chord held under it: the lead is found, as it is for a song made ready.
void leadOfAPlayedSong(benchmark::State& bench) {
    settings = GameSettings{};
    const int notes = static_cast<int>(bench.range(0));
    const int64_t period = settings.timerPeriodMs;
    std::vector<SongEvent> played;
    std::vector<int64_t> ms;
    for (int i = 0; i < notes; ++i) {
        const uint8_t pitch = static_cast<uint8_t>(60 + i % 12);
        played.push_back({{0x90, static_cast<uint8_t>(pitch + 2), 90, 0}, 0, 1, nullptr});
        ms.push_back(period * (4 * i));
        played.push_back({{0x91, pitch, 80, 0}, 0, 0, nullptr});
        ms.push_back(period * (4 * i + 2));
        played.push_back({{0x81, pitch, 0, 0}, 0, 0, nullptr});
        ms.push_back(period * (4 * i + 4));
    }
    for (auto _ : bench) {
        songcheck::LeadMeter meter;
        for (size_t i = 0; i < played.size(); ++i) {
            meter.add(played[i], ms[i]);
        }
        const songcheck::Lead lead = meter.result();
        if (!lead.found) {
            bench.SkipWithError("no lead found");
            return;
        }
        benchmark::DoNotOptimize(lead.aheadMs);
    }
    bench.counters["notes"] = notes;
}
BENCHMARK(leadOfAPlayedSong)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
