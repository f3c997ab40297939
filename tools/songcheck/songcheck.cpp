// songcheck: what the game makes of a song file.
//
//   songcheck FILE.mid            a report for the song's author
//   songcheck --events FILE.mid   one line per loaded event: time status data1 data2 melody
//                                 played_ms, then "load <0|1> ticksPerPeriod <n>"
//
// The file is read with the game's own reader and played by the game's own timer code on the
// fake platform, one tick every timerPeriodMs with the clock standing still inside a tick, so the
// times are the game's own (without the per-tick time budget, which a real machine rarely meets).
//
// Exit codes: 0 the song loads; 1 the file is missing or unreadable (or the command line is
// wrong); 2 the game's reader rejects the file.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/game_state.h"
#include "platform/headless/headless_platform.h"
#include "playfield/sprite_list.h"
#include "rules/game_rules.h"
#include "song/midi_reader.h"
#include "song/song_events.h"
#include "song/song_timer.h"
#include "song/song_words.h"
#include "tools/common/song_playback.h"
#include "voice/singer_register.h"

using namespace snowtone;
using namespace snowtone::songcheck;

namespace {

// Asking for help prints this on stdout; mistakes in the command line send it to stderr, so that
// stdout keeps nothing but results.
void usage(std::FILE* out) {
    std::fputs(
        "usage: songcheck [--events] FILE.mid\n"
        "  Reads FILE.mid with the game's own reader and plays it at the game's timing.\n"
        "  --events  one line per loaded event instead of the report:\n"
        "            <time> <status> <data1> <data2> <melody> <played_ms>\n"
        "            (played_ms -1: never played), then load <0|1> ticksPerPeriod <n>\n"
        "  exit codes: 0 loads, 1 missing or unreadable file, 2 rejected by the reader\n",
        out);
}

// 1 when the file opens and its first byte (if any) can be read; else a message on stderr.
int readable(const char* path) {
    // Opening the file here first lets main tell a missing or unreadable file (exit 1) from one
    // that the game's reader rejects (exit 2).
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "songcheck: cannot open %s: %s\n", path, std::strerror(errno));
        return 0;
    }
    errno = 0;
    // Reading a byte catches what opens but cannot be read, as a directory does on Linux. An empty
    // file gives EOF without an error and passes, which leaves the verdict to the reader.
    int first = std::fgetc(file);
    // Kept before fclose, which may change errno. If no cause was recorded, the message falls back
    // to EIO.
    int error = errno;
    bool failed = first == EOF && std::ferror(file);
    std::fclose(file);
    if (failed) {
        std::fprintf(stderr, "songcheck: cannot read %s: %s\n", path,
                     std::strerror(error != 0 ? error : EIO));
        return 0;
    }
    return 1;
}

// "sing C3 130.8 Hz, C4 261.6 Hz, C5 523.3 Hz or C6 1046.5 Hz": the key one octave down to two
// up, each marked when the game hears no voice there.
std::string pitchesToSing(int key) {
    std::string said = "sing";
    for (int octave = -1; octave <= 2; ++octave) {
        const int note = key + 12 * octave;
        const double hz = hertz(note);
        char text[48];
        std::snprintf(text, sizeof text, "%s %s %.1f Hz%s",
                      octave == -1  ? ""
                      : octave == 2 ? " or"
                                    : ",",
                      noteName(note).c_str(), hz,
                      hz < LOWEST_SUNG_PITCH    ? " (too low)"
                      : hz > HIGHEST_SUNG_PITCH ? " (too high)"
                                                : "");
        said += text;
    }
    return said;
}

// The format is the one the singer's readDrops parses: bytes in hexadecimal, the other numbers in
// decimal, and -1 for an event that was not played. The closing line is fixed at load 1, because
// main prints its own load 0 line for a rejected file.
void printEvents(const Playback& playback, uint32_t loadTicksPerPeriod) {
    for (const Played& p : playback.events) {
        const SongEvent& e = *p.event;
        std::printf("%d %02x %02x %02x %d %lld\n", e.time, e.message[0], e.message[1], e.message[2],
                    e.melody, static_cast<long long>(p.ms));
    }
    std::printf("load 1 ticksPerPeriod %u\n", loadTicksPerPeriod);
}

// Besides the playback it reads the globals songWords and settings, so main calls it before it
// clears the song. The tempo list holds pointers into playback.events, which stays unchanged for
// the whole report.
void printReport(const char* path, const Playback& playback, uint32_t loadTicksPerPeriod,
                 float ticksPerQuarter) {
    const Sprites sprites = countSprites(playback);
    const std::map<int32_t, int>& perLane = sprites.perLane;
    const std::map<std::string, int>& outside = sprites.outside;
    std::vector<const Played*> tempos;
    for (const Played& p : playback.events) {
        if (p.event->message[0] == TEMPO_STATUS) {
            tempos.push_back(&p);
        }
    }

    std::printf("%s\n", path);
    std::printf("  loads: yes, %zu events, %u ticks per period at the start\n",
                playback.events.size(), loadTicksPerPeriod);
    if (songWords.empty()) {
        std::printf("  words: none\n");
    } else {
        std::printf("  words: yes, %zu lines, %zu syllables\n", songWords.lines().size(),
                    songWords.syllables().size());
    }
    printPlayLength(playback, sprites);
    printDrops(sprites);
    if (!perLane.empty()) {
        std::printf(
            "  notes per lane (lane x: the key the keyboard shows and its pitch; the melody note\n"
            "    that falls there: count; then what reaches the lane, in the singer's own octave:\n"
            "    a bass one down, a low voice the key itself, a woman one up, a child two up):\n");
        // Walks the note table a semitone at a time and prints lanes without notes too, with a
        // count of 0. Subtracting MELODY_OFFSET turns a written melody note back into the key that
        // is sung for it.
        for (int note = FIRST_LANE_NOTE; note <= LAST_LANE_NOTE; ++note) {
            int32_t lane = noteToLane(static_cast<uint8_t>(note));
            auto found = perLane.find(lane);
            const int key = note - MELODY_OFFSET;
            std::printf("    %3d  key %-3s %5.1f Hz; note %d (%s): %d; %s\n", lane,
                        noteName(key).c_str(), hertz(key), note, noteName(note).c_str(),
                        found == perLane.end() ? 0 : found->second, pitchesToSing(key).c_str());
        }
        auto zero = perLane.find(0);
        if (zero != perLane.end()) {
            std::printf("      0 (outside the note table): %d\n", zero->second);
        }
    }
    if (outside.empty()) {
        std::printf("  melody notes outside the note table (%d to %d): none\n", FIRST_LANE_NOTE,
                    LAST_LANE_NOTE);
    } else {
        std::printf("  melody notes outside the note table (%d to %d), dropped in lane 0:\n",
                    FIRST_LANE_NOTE, LAST_LANE_NOTE);
        for (const auto& [what, count] : outside) {
            std::printf("    %s: %d\n", what.c_str(), count);
        }
    }
    printLead(measureLead(playback));
    if (tempos.empty()) {
        std::printf("  tempo changes: none\n");
    } else {
        std::printf("  tempo changes: %zu\n", tempos.size());
        for (const Played* p : tempos) {
            // The tempo event's third byte is the number of song ticks the game advances in a
            // timer period.
            int value = p->event->message[2];
            std::printf("    tick %d", p->event->time);
            if (p->ms >= 0) {
                std::printf(" (played at %lld ms)", static_cast<long long>(p->ms));
            } else {
                std::printf(" (never played)");
            }
            std::printf(": %d ticks per period", value);
            if (ticksPerQuarter > 0.0f) {
                // Periods a minute times ticks a period, over ticks a quarter. With a 50 ms
                // period, 40 ticks a period and 480 ticks a quarter this gives 100. The test above
                // keeps a file without ticks per quarter from dividing by zero.
                double bpm = 60000.0 * value / (settings.timerPeriodMs * double{ticksPerQuarter});
                std::printf(", the game plays %.1f quarter notes a minute", bpm);
            }
            std::printf("\n");
        }
    }
}

}  // namespace

// Checks the command line, then the file, then loads and plays it. A lone "-" counts as a file
// name; a second file name or an unknown option ends with exit code 1.
int main(int argc, char** argv) {
    bool events = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--events") == 0) {
            events = true;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage(stdout);
            return 0;
        } else if (path == nullptr && (argv[i][0] != '-' || argv[i][1] == '\0')) {
            path = argv[i];
        } else {
            std::fprintf(stderr, "songcheck: unexpected argument %s\n", argv[i]);
            usage(stderr);
            return 1;
        }
    }
    if (path == nullptr) {
        usage(stderr);
        return 1;
    }
    if (!readable(path)) {
        return 1;
    }

    headless::reset();
    if (!loadSong(path)) {
        // Only the explanation on stderr depends on the mode. The load 0 line goes to stdout
        // either way, so a program reading the events finds a closing line for a rejected song as
        // well.
        if (!events) {
            std::fprintf(stderr,
                         "songcheck: the game does not load %s (a header shorter than 6 bytes, "
                         "format 2, or a file that cannot be read)\n",
                         path);
        }
        std::printf("load 0 ticksPerPeriod %u\n", settings.ticksPerPeriod);
        songEvents.clear();
        return 2;
    }
    // Copied before play runs, so that the report gives the values at load and not those left by
    // tempo changes during the song.
    uint32_t loadTicksPerPeriod = settings.ticksPerPeriod;
    float ticksPerQuarter = settings.ticksPerQuarter;
    Playback playback = play({headless::setTick, headless::tickTimer, headless::timerRunning});
    if (events) {
        printEvents(playback, loadTicksPerPeriod);
    } else {
        printReport(path, playback, loadTicksPerPeriod, ticksPerQuarter);
    }
    // The output is finished by now. The playback refers to its events by pointer, so clearing the
    // song earlier could leave printEvents and printReport reading events that are gone.
    songEvents.clear();
    {
        // Both sprite lists are emptied under one hold of the lock, and the braces release it
        // before main returns.
        std::lock_guard<std::mutex> hold(spriteLock);
        elves.clear();
        presents.clear();
    }
    return 0;
}
