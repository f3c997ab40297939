// songmaker: writes the bundled songs as Standard MIDI Files.
//
//   songmaker --out DIR   writes every song into DIR (the checked-in copies live in songs/)
//   songmaker --list      tells for each song its length at the game's timing, its number of
//                         tune notes, its pace, the written range of the tune and its lines of
//                         words
//
// The output depends on nothing but this program's sources: the same build writes the same bytes.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "tools/songmaker/arranger.h"
#include "tools/songmaker/tunes/tunes.h"

using namespace snowtone::songmaker;

namespace {

void usage(std::FILE* out) {
    std::fputs(
        "usage: songmaker --out DIR | --list\n"
        "  --out DIR  writes every bundled song into DIR as NAME.mid\n"
        "  --list     length at the game's timing, tune notes, pace and range of each song\n",
        out);
}

}  // namespace

int main(int argc, char** argv) {
    const char* outDir = nullptr;
    bool list = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            outDir = argv[++i];
        } else if (std::strcmp(argv[i], "--list") == 0) {
            list = true;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "songmaker: unexpected argument %s\n", argv[i]);
            usage(stderr);
            return 1;
        }
    }
    if (outDir == nullptr && !list) {
        usage(stderr);
        return 1;
    }
    int failures = 0;
    for (const Song& song : bundledSongs()) {
        Bytes file;
        Summary summary;
        std::string error;
        if (!arrange(song, file, summary, error)) {
            std::fprintf(stderr, "songmaker: %s: %s\n", song.file, error.c_str());
            ++failures;
            continue;
        }
        std::string name = std::string(song.file) + ".mid";
        if (outDir != nullptr) {
            std::string path = std::string(outDir) + "/" + name;
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(file.data()),
                      static_cast<std::streamsize>(file.size()));
            out.close();
            if (!out) {
                std::fprintf(stderr, "songmaker: cannot write %s\n", path.c_str());
                ++failures;
                continue;
            }
        }
        if (list) {
            double seconds = summary.lengthMs / 1000.0;
            std::printf(
                "%-36s %d:%02d (%6.1f s)  %3d bars  %3d tune notes  %.2f notes/s  "
                "notes %d..%d  %3d lines of words  %zu bytes\n",
                name.c_str(), summary.lengthMs / 60000, summary.lengthMs / 1000 % 60, seconds,
                summary.bars, summary.melodyNotes, summary.melodyNotes / seconds,
                summary.lowestNote, summary.highestNote, summary.lyricLines, file.size());
        }
    }
    return failures == 0 ? 0 : 1;
}
