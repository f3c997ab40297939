// singer [--voice VOICE] [--octave N] [--semitones N] [--extra SECONDS] [--with-band 1]
//        EVENTS OUT.raw
//
// Reads a song's events at the game's timing (the output of songcheck --events) and writes the
// voice that catches its sprites: 16-bit mono samples at 8000 Hz, raw, from the moment of
// File > Start. VOICE is pure, oo, ah, woman-oo, woman-ah, child-oo or child-ah; --octave sings
// the tune that many octaves up (down when negative), --semitones moves it further (a wrong
// tune); --with-band 1 sings each note when the band plays it, as a player does, rather than a
// little ahead of its sprite. Prints how many sprites the song drops and how many notes are sung.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "tools/singer/singer.h"

using namespace snowtone::singer;

int main(int argc, char** argv) {
    Voice voice = Voice::Pure;
    double extra = 1.0;
    double semitones = 0.0;
    bool withBand = false;
    int i = 1;
    for (; i + 1 < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
        if (std::strcmp(argv[i], "--voice") == 0 && voiceByName(argv[i + 1], voice)) {
            continue;
        }
        if (std::strcmp(argv[i], "--octave") == 0) {
            semitones += 12.0 * std::atof(argv[i + 1]);
            continue;
        }
        if (std::strcmp(argv[i], "--semitones") == 0) {
            semitones += std::atof(argv[i + 1]);
            continue;
        }
        if (std::strcmp(argv[i], "--with-band") == 0) {
            withBand = std::atoi(argv[i + 1]) != 0;
            continue;
        }
        if (std::strcmp(argv[i], "--extra") == 0) {
            extra = std::atof(argv[i + 1]);
            continue;
        }
        break;
    }
    if (argc - i != 2) {
        std::fputs(
            "usage: singer [--voice pure|oo|ah|woman-oo|woman-ah|child-oo|child-ah] [--octave N]\n"
            "              [--semitones N] [--extra SECONDS] [--with-band 1] EVENTS OUT.raw\n",
            stderr);
        return 1;
    }
    std::ifstream events(argv[i]);
    if (!events) {
        std::fprintf(stderr, "singer: cannot read %s\n", argv[i]);
        return 1;
    }
    const auto drops = readDrops(events);
    auto notes = withBand ? scheduleWithBand(drops) : schedule(drops);
    transpose(notes, semitones);
    double length = extra;
    if (!drops.empty()) {
        length += drops.back().playedMs / 1000.0 + BAND_EXIT_S;
    }
    const auto samples = sing(notes, voice, length);
    std::ofstream out(argv[i + 1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * sizeof(int16_t)));
    if (!out) {
        std::fprintf(stderr, "singer: cannot write %s\n", argv[i + 1]);
        return 1;
    }
    std::printf("drops %zu notes %zu seconds %.2f\n", drops.size(), notes.size(), length);
    return 0;
}
