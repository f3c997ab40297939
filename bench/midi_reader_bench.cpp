// How fast the reader loads a song, against the floor of reading the same bytes into memory.
// The songs of one group have the same size but more tracks, so that the cost of merging the
// tracks shows apart from the cost of the bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "song/midi_reader.h"
#include "song/song_events.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(v >> shift));
    }
}

Bytes header(int tracks) {
    Bytes out = {'M', 'T', 'h', 'd'};
    put32(out, 6);
    out.insert(out.end(),
               {0, 1, static_cast<uint8_t>(tracks >> 8), static_cast<uint8_t>(tracks), 0x01, 0xE0});
    return out;
}

void appendTrack(Bytes& out, const Bytes& events) {
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    put32(out, static_cast<uint32_t>(events.size()));
    out.insert(out.end(), events.begin(), events.end());
    out.insert(out.end(), {0x00, 0xFF, 0x2F, 0x00});
}

// A format 1 song of `tracks` tracks that each play `notes` note on/off pairs over the same
// stretch of time, so that every track is merged all along the earlier ones.
Bytes spreadSong(int tracks, int notes) {
    Bytes out = header(tracks);
    for (int t = 0; t < tracks; ++t) {
        Bytes events = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
        uint8_t channel = static_cast<uint8_t>(t % 16);
        for (int n = 0; n < notes; ++n) {
            uint8_t note = static_cast<uint8_t>(48 + (n * 7 + t) % 24);
            events.insert(events.end(), {0x00, static_cast<uint8_t>(0x90 | channel), note, 0x64});
            events.insert(events.end(),
                          {0x83, 0x60, static_cast<uint8_t>(0x80 | channel), note, 0});
        }
        appendTrack(out, events);
    }
    return out;
}

// Tracks of one note each until the file holds about `bytes` bytes: the most tracks a file of
// that size can have.
Bytes oneNotePerTrack(size_t bytes) {
    Bytes out = header(0);
    for (int t = 0; out.size() < bytes; ++t) {
        uint8_t note = static_cast<uint8_t>(48 + t % 24);
        appendTrack(out, {0x00, static_cast<uint8_t>(0x90 | (t % 16)), note, 0x64, 0x60,
                          static_cast<uint8_t>(0x80 | (t % 16)), note, 0});
    }
    return out;
}

// A song written once into a private folder for the whole run.
class SongFile {
  public:
    explicit SongFile(const Bytes& bytes) : size_(bytes.size()) {
        std::string dir =
            (std::filesystem::temp_directory_path() / "snowtone-bench-XXXXXX").string();
        if (mkdtemp(dir.data()) == nullptr) {
            return;
        }
        dir_ = dir;
        path_ = dir + "/song.mid";
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    ~SongFile() {
        std::error_code ignored;
        if (!dir_.empty()) {
            std::filesystem::remove_all(dir_, ignored);
        }
    }
    const std::string& path() const { return path_; }
    size_t size() const { return size_; }

  private:
    std::string dir_;
    std::string path_;
    size_t size_;
};

// The floor: open the file, read all of its bytes into memory, close it.
void readBytes(benchmark::State& bench, const Bytes& song) {
    SongFile file(song);
    std::vector<uint8_t> buffer(file.size());
    for (auto _ : bench) {
        std::FILE* in = std::fopen(file.path().c_str(), "rb");
        if (in == nullptr) {
            bench.SkipWithError("cannot open the song");
            return;
        }
        benchmark::DoNotOptimize(std::fread(buffer.data(), 1, buffer.size(), in));
        std::fclose(in);
        benchmark::ClobberMemory();
    }
    bench.SetBytesProcessed(bench.iterations() * static_cast<int64_t>(file.size()));
}

void loadSong(benchmark::State& bench, const Bytes& song) {
    SongFile file(song);
    int64_t events = 0;
    for (auto _ : bench) {
        if (snowtone::loadSong(file.path().c_str()) != 1) {
            bench.SkipWithError("the song did not load");
            return;
        }
    }
    for (const snowtone::SongEvent* e = snowtone::songEvents.head; e != nullptr; e = e->next) {
        ++events;
    }
    snowtone::songEvents.clear();
    bench.SetBytesProcessed(bench.iterations() * static_cast<int64_t>(file.size()));
    bench.SetItemsProcessed(bench.iterations() * events);
    bench.counters["events"] = static_cast<double>(events);
    bench.counters["bytes"] = static_cast<double>(file.size());
}

// Each song is measured twice, as a load and as the plain read of its bytes, under the names
// "loadSong/<name>" and "readBytes/<name>".
void registerSong(const std::string& name, const Bytes& song) {
    benchmark::RegisterBenchmark(("readBytes/" + name).c_str(), readBytes, song)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("loadSong/" + name).c_str(), loadSong, song)
        ->Unit(benchmark::kMicrosecond);
}

const int registered = [] {
    // 192,000 events in all, however many tracks share them.
    for (int tracks : {1, 4, 16}) {
        registerSong("tracks:" + std::to_string(tracks), spreadSong(tracks, 96000 / tracks));
    }
    registerSong("tracks:64x10000", spreadSong(64, 5000));
    registerSong("oneNotePerTrack:352KB", oneNotePerTrack(352 * 1024));
    return 0;
}();

}  // namespace
