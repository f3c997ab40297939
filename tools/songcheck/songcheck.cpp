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
#include "platform/fake/fake_platform.h"
#include "playfield/sprite_list.h"
#include "song/midi_reader.h"
#include "song/song_events.h"
#include "song/song_timer.h"
#include "tools/songmaker/melody_channel.h"
#include "voice/pitch_thread.h"

using namespace snowtone;
using snowtone::songmaker::MELODY_LEAD_MS;
using snowtone::songmaker::MELODY_OFFSET;

namespace {

// A song that has not ended after a day of play will not end in any game.
constexpr int64_t MAX_PLAY_MS = 24LL * 60 * 60 * 1000;

// The melody's lead is looked for this far behind and ahead of the other channels.
constexpr int64_t LEAD_SEARCH_BEHIND_MS = 2000;
constexpr int64_t LEAD_SEARCH_AHEAD_MS = 5000;
// A lead this close to the one the game needs keeps the catch well inside the third of a second
// that it has to spare either way.
constexpr int64_t IN_STEP_MS = 100;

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

double hertz(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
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

bool isNoteOn(const SongEvent& e) {
    return (e.message[0] >> 4) == 0x9 && e.message[2] != 0;
}

bool isNoteOff(const SongEvent& e) {
    return (e.message[0] >> 4) == 0x8 || ((e.message[0] >> 4) == 0x9 && e.message[2] == 0);
}

// How the melody lines up with the other channels, in the game's own play times.
struct Lead {
    int notes = 0;             // melody notes compared
    bool accompanied = false;  // other channels have notes to compare with
    bool found = false;        // the melody lines up with them at some offset
    int64_t aheadMs = 0;       // the median time from a melody note to its accompaniment note
    int fitsAbove = 0;         // semitones above the band at which the tune fits it best
    int sungInChord = 0;       // percent of sung notes (written - MELODY_OFFSET) in the band's
                               // sounding notes at the moment they line up with
};

// Every event is played at the end of a timer period, so the times are compared period by
// period. For each offset the melody might be written ahead by, two shares are added: of melody
// notes that fall with a note of another channel, and of melody notes whose pitch (at the best
// transposition) sounds in the other channels then. Onsets alone would fit at every beat; the
// pitches tell the beats apart.
Lead measureLead(const Playback& playback) {
    Lead lead;
    const int64_t period = settings.timerPeriodMs;
    int64_t lastSlot = 0;
    std::vector<std::pair<int64_t, int>> melody;  // slot, note
    for (const Played& p : playback.events) {
        if (p.ms < 0 || p.event->message[0] == TEMPO_STATUS) {
            continue;
        }
        lastSlot = std::max(lastSlot, p.ms / period);
        if (p.event->melody != 0 && isNoteOn(*p.event)) {
            melody.push_back({p.ms / period, p.event->message[1]});
        }
    }
    lead.notes = static_cast<int>(melody.size());
    std::vector<uint8_t> onset(static_cast<size_t>(lastSlot) + 1, 0);
    std::vector<uint16_t> sounding(static_cast<size_t>(lastSlot) + 1, 0);  // pitch classes
    std::map<std::pair<int, int>, int64_t> open;                           // channel, note
    for (const Played& p : playback.events) {
        const SongEvent& e = *p.event;
        if (p.ms < 0 || e.melody != 0 || e.message[0] == TEMPO_STATUS) {
            continue;
        }
        const int channel = e.message[0] & 0x0F;
        const int64_t slot = p.ms / period;
        std::pair<int, int> key{channel, e.message[1]};
        if (isNoteOn(e)) {
            onset[static_cast<size_t>(slot)] = 1;
            lead.accompanied = true;
            // The drums (channel 10) keep time but have no pitch.
            if (channel != 9 && open.count(key) == 0) {
                open[key] = slot;
            }
        } else if (isNoteOff(e) && open.count(key) != 0) {
            for (int64_t t = open[key]; t < slot; ++t) {
                sounding[static_cast<size_t>(t)] |= static_cast<uint16_t>(1u << (key.second % 12));
            }
            open.erase(key);
        }
    }
    for (const auto& [key, from] : open) {
        for (int64_t t = from; t <= lastSlot; ++t) {
            sounding[static_cast<size_t>(t)] |= static_cast<uint16_t>(1u << (key.second % 12));
        }
    }
    if (melody.empty() || !lead.accompanied) {
        return lead;
    }

    auto inRange = [&](int64_t slot) { return slot >= 0 && slot <= lastSlot; };
    const int64_t behind = LEAD_SEARCH_BEHIND_MS / period, ahead = LEAD_SEARCH_AHEAD_MS / period;
    int bestScore = -1, bestOnsets = 0, bestShift = 0;
    int64_t best = 0;
    // Nearest to no lead first, so that of equal fits the smaller lead wins.
    for (int64_t step = 0; step <= std::max(behind, ahead) * 2; ++step) {
        const int64_t d = step % 2 == 0 ? step / 2 : -(step + 1) / 2;
        if (d > ahead || -d > behind) {
            continue;
        }
        int onsets = 0;
        int fit[12] = {};
        for (const auto& [slot, note] : melody) {
            const int64_t at = slot + d;
            if (!inRange(at)) {
                continue;
            }
            onsets += onset[static_cast<size_t>(at)];
            for (int shift = 0; shift < 12; ++shift) {
                fit[shift] += (sounding[static_cast<size_t>(at)] >> ((note - shift + 12) % 12)) & 1;
            }
        }
        const int shift = static_cast<int>(std::max_element(fit, fit + 12) - fit);
        if (onsets + fit[shift] > bestScore) {
            bestScore = onsets + fit[shift];
            bestOnsets = onsets;
            bestShift = shift;
            best = d;
        }
    }
    if (2 * bestOnsets < lead.notes) {
        return lead;
    }
    lead.found = true;
    lead.fitsAbove = bestShift;

    std::vector<int64_t> offsets;
    int sung = 0;
    for (const auto& [slot, note] : melody) {
        const int64_t at = slot + best;
        // The accompaniment note nearest to where the melody note lines up.
        for (int64_t k = 0; k <= behind + ahead; ++k) {
            if (inRange(at - k) && onset[static_cast<size_t>(at - k)] != 0) {
                offsets.push_back(best - k);
                break;
            }
            if (inRange(at + k) && onset[static_cast<size_t>(at + k)] != 0) {
                offsets.push_back(best + k);
                break;
            }
        }
        if (inRange(at)) {
            sung += (sounding[static_cast<size_t>(at)] >> ((note - MELODY_OFFSET + 12) % 12)) & 1;
        }
    }
    std::sort(offsets.begin(), offsets.end());
    lead.aheadMs = offsets[offsets.size() / 2] * period;
    lead.sungInChord = (100 * sung + lead.notes / 2) / lead.notes;
    return lead;
}

std::string seconds(int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(ms) / 1000.0);
    return text;
}

void printLead(const Lead& lead) {
    if (lead.notes == 0) {
        return;
    }
    const std::string needed = "    the game needs " + seconds(MELODY_LEAD_MS) +
                               ": the time a sprite takes to fall within reach of the sack,\n"
                               "    less the time a sung note takes to move the sack there\n";
    if (!lead.accompanied) {
        std::printf("  melody lead: no other channel to line the melody up with\n%s",
                    needed.c_str());
        return;
    }
    if (!lead.found) {
        std::printf(
            "  melody lead: the melody's notes do not fall with the other channels' notes\n"
            "    at any offset from %s behind to %s ahead\n%s",
            seconds(LEAD_SEARCH_BEHIND_MS).c_str(), seconds(LEAD_SEARCH_AHEAD_MS).c_str(),
            needed.c_str());
        return;
    }
    std::printf(
        "  melody lead: written %s %s the other channels (the median, over %d melody\n"
        "    notes, of the time to the accompaniment note each lines up with)\n%s",
        seconds(std::llabs(lead.aheadMs)).c_str(), lead.aheadMs < 0 ? "behind" : "ahead of",
        lead.notes, needed.c_str());
    const int64_t late = MELODY_LEAD_MS - lead.aheadMs;
    if (std::llabs(late) <= IN_STEP_MS) {
        std::printf("    in step: a player who sings each note with the band catches it\n");
    } else {
        std::printf(
            "    a player who sings each note with the band is %s %s for its sprite:\n"
            "    write the melody channel %s %s, through the tempo changes\n",
            seconds(std::llabs(late)).c_str(), late > 0 ? "late" : "early",
            seconds(std::llabs(late)).c_str(), late > 0 ? "earlier" : "later");
    }
    std::printf(
        "  sung as the keyboard shows (%d semitones below the written notes), %d%% of the\n"
        "    melody notes are notes that the band sounds where they line up\n",
        MELODY_OFFSET, lead.sungInChord);
    if (lead.fitsAbove != MELODY_OFFSET) {
        std::printf(
            "    the tune fits the band best written %d semitones above it; the keyboard shows\n"
            "    note n on the key of n - %d, so write it %d above what is sung\n",
            lead.fitsAbove, MELODY_OFFSET, MELODY_OFFSET);
    }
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
        std::printf(
            "  notes per lane (lane x: the key the keyboard shows and its pitch; the melody note\n"
            "    that falls there: count; then what reaches the lane, in the singer's own octave:\n"
            "    a bass one down, a low voice the key itself, a woman one up, a child two up):\n");
        for (int note = 51; note <= 66; ++note) {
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
        std::printf("  melody notes outside the note table (51 to 66): none\n");
    } else {
        std::printf("  melody notes outside the note table (51 to 66), dropped in lane 0:\n");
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
