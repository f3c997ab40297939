// songprep: makes a MIDI file found anywhere into a song the game plays as it plays its own.
//
//   songprep IN.mid OUT.mid [--track N | --channel N] [--keep-tune-audible] [--keep-every-note]
//            [--dry-run]
//
// Finds the tune (or takes the track or channel given), puts it on channel 1 in the lanes'
// octaves and ahead of the band by the lead the game needs, moves whatever else played on channel
// 1 to a free channel and leaves the rest of the band as it was. Reports what it did, and what
// the game makes of the song before and after, in songcheck's words.
//
// Exit codes: 0 written (or, with --dry-run, reported); 1 a wrong command line, a file the game
// does not read, a format 2 file, no tune, or an output that cannot be written. IN is never
// changed, and OUT is written whole or not at all.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "app/game_state.h"
#include "platform/headless/headless_platform.h"
#include "playfield/sprite_list.h"
#include "rules/game_rules.h"
#include "song/midi_reader.h"
#include "song/song_events.h"
#include "tools/common/song_playback.h"
#include "tools/songprep/command.h"
#include "tools/songprep/songprep.h"
#include "voice/pitch_detector.h"

namespace snowtone::songprep {

namespace fs = std::filesystem;

namespace {

const songcheck::HandTimer HEADLESS_TIMER = {headless::setTick, headless::tickTimer,
                                             headless::timerRunning};

void usage(std::FILE* out) {
    std::fputs(
        "usage: songprep IN.mid OUT.mid [--track N | --channel N] [--keep-tune-audible] "
        "[--keep-every-note] [--dry-run]\n"
        "  Writes OUT.mid: IN.mid's tune on channel 1, in the lanes and ahead of the band, as\n"
        "  the game plays its own songs; the band as it was. Then drop OUT.mid beside the game.\n"
        "  --track N            the tune is on track N (1-based, as the file holds them)\n"
        "  --channel N          the tune is on channel N (1 to 16)\n"
        "  --keep-tune-audible  the band keeps a quiet copy of the tune on its old channel\n"
        "  --keep-every-note    a sprite for every tune note, even those too short to steer to\n"
        "  --dry-run            reports what it would do and writes nothing\n",
        out);
}

int fail(const std::string& line) {
    std::fprintf(stderr, "songprep: %s\n", line.c_str());
    return 1;
}

// Loads a file as the game loads it, from a fresh game: 1 when the game would play it.
int loadFresh(const std::string& path) {
    headless::reset();
    settings = GameSettings{};
    return loadSong(path.c_str());
}

void clearGame() {
    songEvents.clear();
    std::lock_guard<std::mutex> hold(spriteLock);
    elves.clear();
    presents.clear();
}

// What the game made of a played song, kept so that the song itself can be let go.
struct Heard {
    songcheck::Sprites sprites;
    int64_t endMs = -1;
    size_t events = 0;
    songcheck::Lead lead;
};

// Plays the loaded song through, weighing each event as it is played.
Heard hear() {
    Heard heard;
    size_t noteOns[2] = {};  // of the other channels, of the melody
    for (const SongEvent* e = songEvents.head; e != nullptr; e = e->next) {
        ++heard.events;
        noteOns[e->melody != 0 ? 1 : 0] += songcheck::isNoteOn(*e) ? 1 : 0;
    }
    songcheck::LeadMeter lead;
    lead.expect(noteOns[1], noteOns[0]);
    heard.endMs = songcheck::playThrough(HEADLESS_TIMER, [&](const SongEvent& e, int64_t ms) {
        songcheck::countSprite(heard.sprites, e, ms);
        lead.add(e, ms);
    });
    heard.lead = lead.result();
    return heard;
}

// What the game makes of a played song, in songcheck's words.
void report(const char* heading, const std::string& path, const Heard& heard) {
    const songcheck::Sprites& sprites = heard.sprites;
    std::printf("%s %s\n", heading, path.c_str());
    songcheck::printPlayLength(heard.endMs, heard.events, sprites);
    songcheck::printDrops(sprites);
    int lanes = 0, outside = 0;
    for (const auto& [lane, count] : sprites.perLane) {
        (lane == 0 ? outside : lanes) += lane == 0 ? count : 1;
    }
    std::printf("  lanes used: %d of %d; melody notes outside the note table (%d to %d): %d\n",
                lanes, LANE_COUNT, FIRST_LANE_NOTE, LAST_LANE_NOTE, outside);
    songcheck::printLead(heard.lead);
}

std::string octaveText(int octaves) {
    if (octaves == 0) {
        return "in the octave it was written";
    }
    const int n = std::abs(octaves);
    return "moved " + std::to_string(n) + (n == 1 ? " octave " : " octaves ") +
           (octaves > 0 ? "up" : "down");
}

std::string barList(const std::vector<int>& bars) {
    std::string text;
    for (size_t i = 0; i < bars.size();) {
        size_t j = i;
        while (j + 1 < bars.size() && bars[j + 1] == bars[j] + 1) {
            ++j;
        }
        text += (text.empty() ? "" : ", ") + std::to_string(bars[i]);
        if (j > i) {
            text += "-" + std::to_string(bars[j]);
        }
        i = j + 1;
    }
    return text;
}

void describe(const Prepared& p, const Options& options, int readingMs) {
    std::printf("  the tune: %s: %s\n", lineName(p.tune).c_str(), p.why.c_str());
    for (const Line& line : p.runnersUp) {
        std::printf("    next: %s (%s)\n", lineName(line).c_str(), traits(line).c_str());
    }
    if (p.tune.chords > 0) {
        std::printf("    chords on the tune's channel: %d, each keeps its top note as the tune\n",
                    p.tune.chords);
    }
    if (p.merged == 0) {
        std::printf("  on channel 1: %zu tune notes, one sprite each, %s", p.tune.tune.size(),
                    octaveText(p.octaves).c_str());
    } else {
        std::printf("  on channel 1: %zu tune notes as %zu sprites, %s", p.tune.tune.size(),
                    p.tune.tune.size() - static_cast<size_t>(p.merged),
                    octaveText(p.octaves).c_str());
    }
    if (!p.alreadyForTheGame) {
        std::printf(" and written %d semitones above\n    the sung pitch, as the keyboard shows it",
                    MELODY_OFFSET);
    }
    std::printf(": notes %d (%s) to %d (%s)\n", p.lowest, songcheck::noteName(p.lowest).c_str(),
                p.highest, songcheck::noteName(p.highest).c_str());
    std::printf("  notes folded into the lanes by single octaves: %d\n", p.folded);
    if (p.movedTo >= 0) {
        std::printf(
            "  channel 1's own part moved to channel %d, with its program and controllers\n",
            p.movedTo + 1);
    }
    if (options.keepTuneAudible) {
        std::printf("  the tune's own sound: kept quietly on channel %d\n",
                    (p.tune.channel == 0 ? p.movedTo : p.tune.channel) + 1);
    } else {
        std::printf("  the tune's own sound: dropped from the band, the player sings it\n");
    }
    if (p.alreadyForTheGame) {
        std::printf(
            "  lead: the tune on channel 1 is written for the game already, %s ahead of the\n"
            "    band: it keeps its place and its pitch\n",
            songcheck::seconds(MELODY_LEAD_MS).c_str());
    } else {
        std::printf(
            "  lead: the tune written %s (%d periods of the game's clock) ahead of the band\n",
            songcheck::seconds(MELODY_LEAD_MS).c_str(), p.leadPeriods);
    }
    if (p.leadInMs > 0) {
        std::printf("    lead-in: the band starts %s later, for the first tune note\n",
                    songcheck::seconds(p.leadInMs).c_str());
    }
    if (p.shortNotes > 0) {
        std::printf(
            "  too fast for the game: %d tune notes shorter than the time a reading needs "
            "(%s)%s%s\n",
            p.shortNotes, songcheck::seconds(readingMs).c_str(),
            p.shortBars.front() > 0 ? ", in bars " : "",
            p.shortBars.front() > 0 ? barList(p.shortBars).c_str() : "");
    } else {
        std::printf("  pace: every tune note lasts at least the time a reading needs (%s)\n",
                    songcheck::seconds(readingMs).c_str());
    }
    auto percent = [](double share) { return static_cast<int>(std::lround(100 * share)); };
    if (p.merged > 0) {
        std::printf(
            "  singable: %d tune notes too short to steer to merged into the sprite before them;\n"
            "    %zu sprites for %zu notes, %d%% of the tune's length keeps a sprite of its own\n",
            p.merged, p.tune.tune.size() - static_cast<size_t>(p.merged), p.tune.tune.size(),
            percent(p.keptShare));
    } else {
        std::printf("  singable: every tune note drops a sprite of its own%s\n",
                    options.keepEveryNote ? " (--keep-every-note)" : "");
    }
    std::printf(
        "  a player who sings with the band catches %d%% of what drops with a sprite for every\n"
        "    note, %d%% as written (simulated by the game's rules)\n",
        percent(p.rateBefore), percent(p.rateAfter));
}

int writeFile(const std::string& path, const songmaker::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    return out ? 1 : 0;
}

// A name beside `near` that nothing has yet.
std::string freshName(const fs::path& near) {
    std::random_device random;
    for (;;) {
        fs::path name = near;
        name += ".songprep-" + std::to_string(random() % 1000000000u);
        std::error_code ignored;
        if (!fs::exists(name, ignored)) {
            return name.string();
        }
    }
}

int readNumber(const char* text, int low, int high, int& out) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < low || value > high) {
        return 0;
    }
    out = static_cast<int>(value);
    return 1;
}

}  // namespace

int runSongprep(int argc, char** argv) {
    Options options;
    bool dryRun = false;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--track" || arg == "--channel") && i + 1 < argc) {
            const bool track = arg == "--track";
            if (!readNumber(argv[++i], 1, track ? 65535 : 16,
                            track ? options.track : options.channel)) {
                return fail(arg + " takes a number " + (track ? "from 1" : "from 1 to 16"));
            }
        } else if (arg == "--keep-tune-audible") {
            options.keepTuneAudible = true;
        } else if (arg == "--keep-every-note") {
            options.keepEveryNote = true;
        } else if (arg == "--dry-run") {
            dryRun = true;
        } else if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else if (arg.empty() || arg[0] != '-' || arg == "-") {
            paths.push_back(arg);
        } else {
            usage(stderr);
            return fail("unexpected argument " + arg);
        }
    }
    if (paths.size() != 2) {
        usage(stderr);
        return fail("give IN.mid and OUT.mid");
    }
    if (options.track != 0 && options.channel != 0) {
        return fail("give --track or --channel, not both");
    }
    const std::string& in = paths[0];
    const std::string& out = paths[1];
    std::error_code same;
    if (fs::absolute(in) == fs::absolute(out) || fs::equivalent(in, out, same)) {
        return fail("OUT is IN: songprep never writes over the file it reads");
    }

    // The game's load and play of the file come first, and songprep's own reading of it after:
    // the two copies of a large song are held together only while they are compared.
    SmfFile file;
    std::string error;
    if (!loadFresh(in)) {
        clearGame();
        if (!readSmf(in, file, error)) {
            return fail(error);
        }
        return fail("the game does not load " + in +
                    " (a header shorter than 6 bytes, or a file "
                    "that cannot be read): nothing written");
    }
    // A reading of the voice comes once a capture buffer and looks at the newest ANALYSIS_SAMPLES:
    // a shorter note never fills a reading of its own.
    const uint32_t readingSamples =
        std::max<uint32_t>(ANALYSIS_SAMPLES, settings.captureSamples / settings.captureBuffers);
    const int readingMs = static_cast<int>(readingSamples * 1000 / settings.sampleRate);
    Timing timing;
    timing.firstTicksPerPeriod = static_cast<int>(settings.ticksPerPeriod);
    timing.periodMs = static_cast<int>(settings.timerPeriodMs);
    for (const SongEvent* e = songEvents.head; e != nullptr; e = e->next) {
        if (e->message[0] == TEMPO_STATUS) {
            timing.tempi.push_back({e->time, e->message[2]});
        }
    }
    const Heard before = hear();
    options.writtenForTheGame = songcheck::inStep(before.lead);
    // The game's copy of the song goes before songprep reads its own: each is summed up on its
    // own, and only when the sums differ are the two held together to be compared in full.
    const SongDigest loaded = digestOfTheGame();
    clearGame();
    if (!readSmf(in, file, error)) {
        return fail(error);
    }
    if (digestOf(file) != loaded) {
        const bool same = loadFresh(in) && readsAsTheGame(file);
        clearGame();
        if (!same) {
            return fail("the game reads " + in + " otherwise than songprep does: nothing written");
        }
    }
    Prepared prepared;
    if (!prepare(file, timing, options, readingMs, prepared, error)) {
        clearGame();
        return fail(in + ": " + error + ": nothing written");
    }
    std::printf("songprep: %s -> %s%s\n", in.c_str(), out.c_str(),
                dryRun ? " (a dry run: nothing written)" : "");
    describe(prepared, options, readingMs);
    report("before:", in, before);
    clearGame();
    // What was read is done with: only the new file is needed from here on.
    file = SmfFile{};
    prepared.tune = Line{};

    // Written beside OUT and renamed over it, so that OUT is whole or untouched; a dry run tries
    // its result in a temporary folder instead.
    const std::string made =
        dryRun ? freshName(fs::temp_directory_path() / "songprep") : freshName(fs::path(out));
    if (!writeFile(made, prepared.file)) {
        std::error_code ignored;
        fs::remove(made, ignored);
        return fail("cannot write " + (dryRun ? made : out));
    }
    songmaker::Bytes().swap(prepared.file);  // the game reads it from the file, as it will
    const bool loads = loadFresh(made) != 0;
    if (loads) {
        report("after:", dryRun ? out + " (not written)" : out, hear());
    }
    clearGame();
    std::error_code renamed;
    if (!loads || dryRun) {
        fs::remove(made, renamed);
        return loads ? 0 : fail("the game does not load what songprep made: nothing written");
    }
    fs::rename(made, out, renamed);
    if (renamed) {
        std::error_code ignored;
        fs::remove(made, ignored);
        return fail("cannot write " + out + ": " + renamed.message());
    }
    return 0;
}

}  // namespace snowtone::songprep
