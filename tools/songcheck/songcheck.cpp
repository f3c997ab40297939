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
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/game_state.h"
#include "platform/fake/fake_platform.h"
#include "playfield/sprite_list.h"
#include "song/midi_reader.h"
#include "song/song_events.h"
#include "song/song_timer.h"

using namespace snowtone;

namespace {

// A song that has not ended after a day of play will not end in any game.
constexpr int64_t MAX_PLAY_MS = 24LL * 60 * 60 * 1000;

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
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "songcheck: cannot open %s: %s\n", path, std::strerror(errno));
        return 0;
    }
    errno = 0;
    int first = std::fgetc(file);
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

struct Played {
    const SongEvent* event;
    int64_t ms;  // -1: never played
};

struct Playback {
    std::vector<Played> events;  // in list order
    int64_t endMs = -1;          // the tick that stops the timer and ends the song; -1: never
};

// Runs the game's timer over the loaded list, tick by tick, and notes when each event is played.
Playback play() {
    Playback result;
    for (const SongEvent* e = songEvents.head; e != nullptr; e = e->next) {
        result.events.push_back({e, -1});
    }
    if (!startSongTimer()) {
        return result;
    }
    const uint32_t period = settings.timerPeriodMs;
    size_t next = 0;  // index of the event at the cursor
    int64_t ms = 0;
    while (fake::timerRunning() && ms + period <= MAX_PLAY_MS) {
        ms += period;
        fake::setTick(static_cast<uint32_t>(ms));
        const SongEvent* before = songEvents.cursor;
        fake::tickTimer();
        for (const SongEvent* e = before; e != nullptr && e != songEvents.cursor; e = e->next) {
            result.events[next++].ms = ms;
        }
        if (!fake::timerRunning()) {
            result.endMs = ms;
        }
    }
    stopSongTimerForTeardown();
    return result;
}

std::string clockText(int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(ms / 60000),
                  static_cast<long long>(ms / 1000 % 60));
    return text;
}

std::string noteName(int note) {
    static const char* names[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                    "F#", "G",  "G#", "A",  "A#", "B"};
    return std::string(names[note % 12]) + std::to_string(note / 12 - 1);
}

// What a melody-channel message that drops a sprite is, for the author.
std::string dropDescription(const SongEvent& e) {
    int data1 = e.message[1];
    switch (e.message[0] >> 4) {
        case 0x9:
            return "note " + std::to_string(data1) + " (" + noteName(data1) + ")";
        case 0x8:
            return "note off " + std::to_string(data1) + " (" + noteName(data1) +
                   ") with a release velocity";
        case 0xA:
            return "key pressure on note " + std::to_string(data1) + " (" + noteName(data1) + ")";
        case 0xB:
            return "control change " + std::to_string(data1);
        default:
            return "pitch bend (first data byte " + std::to_string(data1) + ")";
    }
}

void printEvents(const Playback& playback, uint32_t loadTicksPerPeriod) {
    for (const Played& p : playback.events) {
        const SongEvent& e = *p.event;
        std::printf("%d %02x %02x %02x %d %lld\n", e.time, e.message[0], e.message[1], e.message[2],
                    e.melody, static_cast<long long>(p.ms));
    }
    std::printf("load 1 ticksPerPeriod %u\n", loadTicksPerPeriod);
}

void printReport(const char* path, const Playback& playback, uint32_t loadTicksPerPeriod,
                 float ticksPerQuarter) {
    std::map<int32_t, int> perLane;
    std::map<std::string, int> outside;
    int drops = 0, noteOns = 0, played = 0;
    int64_t lastMs = -1;
    std::vector<const Played*> tempos;
    for (const Played& p : playback.events) {
        const SongEvent& e = *p.event;
        if (e.message[0] == TEMPO_STATUS) {
            tempos.push_back(&p);
        }
        if (p.ms < 0) {
            continue;
        }
        ++played;
        lastMs = p.ms > lastMs ? p.ms : lastMs;
        if (e.message[0] == TEMPO_STATUS || e.melody == 0 || e.message[2] == 0) {
            continue;
        }
        ++drops;
        noteOns += (e.message[0] >> 4) == 0x9;
        int32_t lane = noteToLane(e.message[1]);
        ++perLane[lane];
        if (lane == 0) {
            ++outside[dropDescription(e)];
        }
    }

    std::printf("%s\n", path);
    std::printf("  loads: yes, %zu events, %u ticks per period at the start\n",
                playback.events.size(), loadTicksPerPeriod);
    if (playback.endMs < 0) {
        std::printf("  play length: does not end within %lld hours of play at the game's timing\n",
                    static_cast<long long>(MAX_PLAY_MS / 3600000));
        std::printf("  played within that time: %d of %zu events\n", played,
                    playback.events.size());
    } else if (lastMs < 0) {
        std::printf("  play length: %s (%lld ms): no events, the song ends at once\n",
                    clockText(playback.endMs).c_str(), static_cast<long long>(playback.endMs));
    } else {
        std::printf("  play length: %s (%lld ms to the last event; the song ends at %lld ms)\n",
                    clockText(lastMs).c_str(), static_cast<long long>(lastMs),
                    static_cast<long long>(playback.endMs));
    }

    std::printf("  melody notes (channel 1) that drop a sprite: %d", drops);
    if (drops != noteOns) {
        std::printf(" (%d note-ons, %d other channel-1 messages with a non-zero second byte)",
                    noteOns, drops - noteOns);
    }
    std::printf("\n");
    if (drops == 0) {
        std::printf("    nothing falls: the melody belongs on the first MIDI channel\n");
    } else if (drops != noteOns) {
        std::printf(
            "    every channel-1 message with a non-zero second byte drops a sprite: end "
            "melody notes with velocity 0, keep controllers off channel 1\n");
    }
    if (!perLane.empty()) {
        std::printf("  notes per lane (lane x: count):\n");
        for (int note = 51; note <= 66; ++note) {
            int32_t lane = noteToLane(static_cast<uint8_t>(note));
            auto found = perLane.find(lane);
            std::printf("    %3d (note %d %s): %d\n", lane, note, noteName(note).c_str(),
                        found == perLane.end() ? 0 : found->second);
        }
        auto zero = perLane.find(0);
        if (zero != perLane.end()) {
            std::printf("      0 (outside the note table): %d\n", zero->second);
        }
    }
    if (outside.empty()) {
        std::printf("  melody notes outside the note table (51 to 66): none\n");
    } else {
        std::printf("  melody notes outside the note table (51 to 66), dropped in lane 0:\n");
        for (const auto& [what, count] : outside) {
            std::printf("    %s: %d\n", what.c_str(), count);
        }
    }
    if (tempos.empty()) {
        std::printf("  tempo changes: none\n");
    } else {
        std::printf("  tempo changes: %zu\n", tempos.size());
        for (const Played* p : tempos) {
            int value = p->event->message[2];
            std::printf("    tick %d", p->event->time);
            if (p->ms >= 0) {
                std::printf(" (played at %lld ms)", static_cast<long long>(p->ms));
            } else {
                std::printf(" (never played)");
            }
            std::printf(": %d ticks per period", value);
            if (ticksPerQuarter > 0.0f) {
                double bpm = 60000.0 * value / (settings.timerPeriodMs * double{ticksPerQuarter});
                std::printf(", the game plays %.1f quarter notes a minute", bpm);
            }
            std::printf("\n");
        }
    }
}

}  // namespace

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

    fake::reset();
    if (!loadSong(path)) {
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
    uint32_t loadTicksPerPeriod = settings.ticksPerPeriod;
    float ticksPerQuarter = settings.ticksPerQuarter;
    Playback playback = play();
    if (events) {
        printEvents(playback, loadTicksPerPeriod);
    } else {
        printReport(path, playback, loadTicksPerPeriod, ticksPerQuarter);
    }
    songEvents.clear();
    {
        std::lock_guard<std::mutex> hold(spriteLock);
        elves.clear();
        presents.clear();
    }
    return 0;
}
