// The songprep tool, run as its users run it, on MIDI files laid out as files found elsewhere
// are; what it writes is read back with the game's own reader and played on its own timer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/game_state.h"
#include "platform/fake/fake_platform.h"
#include "playfield/sprite_list.h"
#include "rules/game_rules.h"
#include "song/midi_reader.h"
#include "song/song_events.h"
#include "tests/support/fresh_game.h"
#include "tests/support/scratch.h"
#include "tools/common/song_playback.h"
#include "tools/songmaker/smf.h"
#include "tools/songprep/tracks.h"

namespace snowtone {
namespace {

using songmaker::Bytes;
using songmaker::Track;
using testing::ProgramRun;
using testing::runProgram;

constexpr int Q = 480;  // ticks per quarter in every fixture
constexpr int BAR = 4 * Q;

// A stepwise tune of 32 quarter notes, as sung, from D3 (50): within the lanes as it stands.
const int TUNE[32] = {50, 52, 54, 55, 57, 55, 54, 52, 50, 54, 57, 59, 57, 55, 54, 52,
                      54, 55, 57, 59, 61, 59, 57, 55, 54, 52, 50, 52, 54, 52, 50, 50};

struct TuneNote {
    int start, end, pitch;
};

// A fixture: the file's tracks, and the tune that songprep has to find in it.
struct Song {
    std::vector<Track> tracks;
    int tuneChannel = 0;  // from 0
    std::vector<TuneNote> tune;
    Bytes bytes;  // when set, the file as it is, instead of the tracks

    Bytes file() const { return bytes.empty() ? songmaker::writeSmf(tracks, Q, 0) : bytes; }
};

Bytes message(int status, int data1, int data2) {
    return {static_cast<uint8_t>(status), static_cast<uint8_t>(data1), static_cast<uint8_t>(data2)};
}

// A note whose note-off carries a release velocity, as many files have them.
void note(Track& track, int tick, int length, int channel, int pitch, int velocity) {
    track.events.push_back(
        {tick, songmaker::ORDER_NOTE_ON, message(0x90 | channel, pitch, velocity)});
    track.events.push_back(
        {tick + length, songmaker::ORDER_NOTE_OFF, message(0x80 | channel, pitch, 64)});
}

// The tune on `channel`, `above` semitones over the sung pitch, from bar `fromBar`; a note of
// `length` ticks every `step`.
Track tuneTrack(Song& song, int channel, int above, int fromBar, const char* name, int step = Q,
                int count = 32) {
    Track track;
    track.text(0, 0x03, name);
    track.program(0, channel, 73);
    for (int i = 0; i < count; ++i) {
        const int start = fromBar * BAR + i * step;
        const int pitch = TUNE[i % 32] + above;
        note(track, start, step - 20, channel, pitch, 90);
        song.tune.push_back({start, start + step - 20, pitch});
    }
    song.tuneChannel = channel;
    return track;
}

// Chords a bar long on `channel` that fit the tune from bar `tuneBar` on, and a bass note on
// every beat on `bassChannel`, root and fifth in turn.
Track bandTrack(int channel, int bassChannel, int bars, const char* name, int tuneBar = 2) {
    const int d[3] = {38, 42, 45}, g[3] = {43, 47, 50}, a[3] = {45, 49, 52};
    const int* chords[8] = {d, d, d, a, g, a, d, d};
    Track track;
    track.text(0, 0x03, name);
    track.program(0, channel, 0);
    track.controller(0, channel, 7, 100);
    track.controller(0, channel, 10, 40);
    for (int bar = 0; bar < bars; ++bar) {
        const int* chord = chords[((bar - tuneBar) % 8 + 8) % 8];
        for (int k = 0; k < 3; ++k) {
            note(track, bar * BAR, BAR - 10, channel, chord[k], 70);
        }
        for (int beat = 0; beat < 4; ++beat) {
            // Root and fifth in turn.
            note(track, bar * BAR + beat * Q, Q - 40, bassChannel, chord[0] - 12 + beat % 2 * 7,
                 80);
        }
    }
    return track;
}

Track conductor(std::vector<std::pair<int, uint32_t>> tempi = {{0, 500000}}) {
    Track track;
    track.timeSignature(0, 4);
    for (const auto& [tick, tempo] : tempi) {
        track.tempo(tick, tempo);
    }
    return track;
}

// What the game makes of a loaded file: each channel message with the millisecond it is played.
struct Heard {
    int time, status, data1, data2, melody;
    int64_t ms;
};

std::vector<Heard> hear(const std::string& path) {
    fake::reset();
    settings = GameSettings{};
    std::vector<Heard> out;
    if (!loadSong(path.c_str())) {
        ADD_FAILURE() << "the game does not load " << path;
        return out;
    }
    const songcheck::Playback playback =
        songcheck::play({fake::setTick, fake::tickTimer, fake::timerRunning});
    for (const songcheck::Played& p : playback.events) {
        const SongEvent& e = *p.event;
        if (e.message[0] != TEMPO_STATUS) {
            out.push_back({e.time, e.message[0], e.message[1], e.message[2], e.melody, p.ms});
        }
    }
    songEvents.clear();
    std::lock_guard<std::mutex> hold(spriteLock);
    elves.clear();
    presents.clear();
    return out;
}

class Songprep : public testing::FreshGame {
  protected:
    ProgramRun songprep(std::vector<std::string> arguments) {
        ProgramRun run = runProgram(SONGPREP_PATH, arguments, dir);
        EXPECT_NE(run.code, -1) << "songprep did not exit by itself";
        return run;
    }

    // Prepares `song` and checks the result through the game's own reader: one sprite per tune
    // note on its own pitch class, nothing else dropping, the band unchanged note for note and
    // in relative time, and the tune ahead of where it was by the lead, within one timer period.
    ProgramRun check(const Song& song, std::vector<std::string> extra = {}) {
        const std::string in = dir.write("in.mid", song.file());
        const std::string out = dir.path() + "/out.mid";
        std::vector<std::string> arguments = {in, out};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        ProgramRun run = songprep(arguments);
        EXPECT_EQ(run.code, 0) << run.err;
        if (run.code != 0) {
            return run;
        }
        const std::vector<Heard> before = hear(in), after = hear(out);

        // The input's tune notes (on and off), and the rest, its band. When channel 1 plays
        // nothing but the tune, its program goes with the tune.
        auto isTune = [&](const Heard& h) {
            const bool isOn = (h.status >> 4) == 0x9 && h.data2 != 0;
            const bool isOff = (h.status >> 4) == 0x8 || ((h.status >> 4) == 0x9 && h.data2 == 0);
            bool tune = false;
            for (const TuneNote& n : song.tune) {
                tune |= (h.status & 0x0F) == song.tuneChannel && h.data1 == n.pitch &&
                        ((isOn && h.time == n.start) || (isOff && h.time == n.end));
            }
            return tune;
        };
        const bool channelOneBand = std::any_of(before.begin(), before.end(), [&](const Heard& h) {
            return (h.status & 0x0F) == 0 && h.status != 0xC0 && !isTune(h);
        });
        std::vector<Heard> tuneOns, band;
        for (const Heard& h : before) {
            if (isTune(h) && h.data2 != 0 && (h.status >> 4) == 0x9) {
                tuneOns.push_back(h);
            } else if (!isTune(h) && (channelOneBand || h.status != 0xC0)) {
                band.push_back(h);
            }
        }
        EXPECT_EQ(tuneOns.size(), song.tune.size());

        std::vector<Heard> sprites, kept;
        for (const Heard& h : after) {
            if (h.melody != 0 && h.data2 != 0) {
                sprites.push_back(h);
            } else if (h.melody == 0) {
                kept.push_back(h);
            }
        }
        EXPECT_EQ(sprites.size(), song.tune.size()) << run.out;
        for (size_t i = 0; i < sprites.size() && i < song.tune.size(); ++i) {
            EXPECT_EQ(sprites[i].status, 0x90) << "only note-ons drop the tune's sprites";
            EXPECT_EQ(sprites[i].data1 % 12, (song.tune[i].pitch + MELODY_OFFSET) % 12) << i;
            EXPECT_GE(sprites[i].data1, 51);
            EXPECT_LE(sprites[i].data1, 66);
        }

        // The band: every message as it was, but channel 1's moved to one channel of its own,
        // all of them the same ticks and milliseconds later; a quiet copy of the tune when asked.
        const bool audible =
            std::find(extra.begin(), extra.end(), "--keep-tune-audible") != extra.end();
        const int64_t shiftMs = kept.empty() || band.empty() ? 0 : kept[0].ms - band[0].ms;
        const int shiftTicks = kept.empty() || band.empty() ? 0 : kept[0].time - band[0].time;
        std::vector<Heard> copies;
        if (audible) {
            std::vector<Heard> others;
            for (const Heard& h : kept) {
                bool copy = false;
                for (const TuneNote& n : song.tune) {
                    copy |= h.data1 == n.pitch && (h.status & 0x0F) != 0 &&
                            (h.time - shiftTicks == n.start || h.time - shiftTicks == n.end);
                }
                (copy ? copies : others).push_back(h);
            }
            kept = others;
            EXPECT_EQ(copies.size(), 2 * song.tune.size());
            for (const Heard& c : copies) {
                EXPECT_LT(c.data2, 90) << "the copy is quiet";
            }
        }
        EXPECT_EQ(kept.size(), band.size()) << run.out;
        int moved = -1;
        for (size_t i = 0; i < band.size() && i < kept.size(); ++i) {
            const Heard &b = band[i], &a = kept[i];
            int channel = a.status & 0x0F;
            if ((b.status & 0x0F) == 0) {
                EXPECT_NE(channel, 0);
                EXPECT_NE(channel, 9);
                EXPECT_TRUE(moved < 0 || moved == channel);
                moved = channel;
            } else {
                EXPECT_EQ(channel, b.status & 0x0F);
            }
            EXPECT_EQ(a.status >> 4, b.status >> 4) << "at " << b.time;
            EXPECT_EQ(a.data1, b.data1) << "at " << b.time;
            EXPECT_EQ(a.data2, b.data2) << "at " << b.time;
            EXPECT_EQ(a.time - b.time, shiftTicks) << "at " << b.time;
            EXPECT_EQ(a.ms - b.ms, shiftMs) << "at " << b.time;
        }
        const int period = static_cast<int>(settings.timerPeriodMs);
        for (size_t i = 0; i < sprites.size() && i < tuneOns.size(); ++i) {
            const int64_t ahead = tuneOns[i].ms + shiftMs - sprites[i].ms;
            EXPECT_LE(std::llabs(ahead - MELODY_LEAD_MS), period)
                << "tune note " << i << " is written " << ahead << " ms ahead";
        }
        return run;
    }

    testing::TempDir dir;
};

Song trackThreeChannelFour() {
    Song song;
    song.tracks.push_back(conductor());
    song.tracks.push_back(bandTrack(0, 1, 12, "Piano"));
    song.tracks.push_back(tuneTrack(song, 3, 12, 2, "Flute"));
    return song;
}

// Too quick in places: thirty-second notes in bars 4 and 6 (65 ms at the game's clock, less than
// any reading of the voice), quarters around them.
Song tooQuickInPlaces() {
    Song song;
    song.tracks.push_back(conductor());
    song.tracks.push_back(bandTrack(1, 2, 8, "Band"));
    Track tune;
    tune.text(0, 0x03, "Melody");
    const int steps[5] = {Q, Q / 8, Q, Q / 8, Q};
    int t = 2 * BAR, i = 0;
    for (int bar = 0; bar < 5; ++bar) {
        for (int k = 0; k < BAR / steps[bar]; ++k, ++i, t += steps[bar]) {
            note(tune, t, steps[bar] - 10, 0, TUNE[i % 32], 90);
            song.tune.push_back({t, t + steps[bar] - 10, TUNE[i % 32]});
        }
    }
    song.tracks.push_back(tune);
    return song;
}

// Every layout, made playable; some say in the report what was done about them.
TEST_F(Songprep, MakesEveryLayoutPlayable) {
    struct Case {
        const char* layout;
        Song song;
        std::vector<std::string> extra;
        std::vector<const char*> says;
    };
    std::vector<Case> cases;

    cases.push_back(
        {"tune on track 3, channel 4, an octave high, piano on channel 1",
         trackThreeChannelFour(),
         {},
         {"the tune: track 3 (\"Flute\"), channel 4: the line most like a sung tune",
          "moved 1 octave down", "channel 1's own part moved to channel 3",
          "folded into the lanes by single octaves: 0",
          "before: ", "(36 note-ons, 38 other channel-1 messages", "after: ", "drop a sprite: 32\n",
          "lanes used: 7 of 16", "in step: a player who sings each note with the band catches it",
          "pace: every tune note lasts at least the time a reading needs ("}});

    {
        // Format 0: one track, running status throughout, note-offs as note-ons of velocity 0,
        // and drums; the tune on channel 3, named by a channel prefix.
        Song song;
        std::vector<std::pair<int, Bytes>> events = {
            {0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}},
            {0, {0xFF, 0x20, 0x01, 0x02}},
            {0, {0xFF, 0x04, 0x06, 'V', 'o', 'c', 'a', 'l', 's'}}};
        for (int i = 0; i < 32; ++i) {
            const int t = BAR + i * Q;
            events.push_back({t, message(0x92, TUNE[i], 100)});
            events.push_back({t + Q - 30, message(0x92, TUNE[i], 0)});
            song.tune.push_back({t, t + Q - 30, TUNE[i]});
        }
        for (int beat = 0; beat < 40; ++beat) {
            events.push_back({beat * Q, message(0x91, 38, 90)});
            events.push_back({beat * Q + Q / 2, message(0x91, 38, 0)});
            events.push_back({beat * Q, message(0x99, 36, 90)});
            events.push_back({beat * Q + 60, message(0x99, 36, 0)});
        }
        std::stable_sort(events.begin(), events.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        Bytes data;
        int now = 0, running = 0;
        for (const auto& [tick, bytes] : events) {
            Bytes delta = songmaker::variableLength(static_cast<uint32_t>(tick - now));
            data.insert(data.end(), delta.begin(), delta.end());
            const bool same = bytes[0] == running && bytes[0] < 0xF0;
            data.insert(data.end(), bytes.begin() + (same ? 1 : 0), bytes.end());
            running = bytes[0] < 0xF0 ? bytes[0] : 0;
            now = tick;
        }
        data.insert(data.end(), {0x00, 0xFF, 0x2F, 0x00});
        Bytes file = {'M',
                      'T',
                      'h',
                      'd',
                      0,
                      0,
                      0,
                      6,
                      0,
                      0,
                      0,
                      1,
                      Q >> 8,
                      Q & 0xFF,
                      'M',
                      'T',
                      'r',
                      'k',
                      0,
                      0,
                      static_cast<uint8_t>(data.size() >> 8),
                      static_cast<uint8_t>(data.size())};
        file.insert(file.end(), data.begin(), data.end());
        song.bytes = file;
        song.tuneChannel = 2;
        cases.push_back({"format 0, running status",
                         song,
                         {},
                         {"channel 3: named like a tune", "in the octave it was written"}});
    }

    {
        // Chords under the tune, on the tune's own channel 1.
        Song song;
        song.tracks.push_back(conductor());
        Track tune = tuneTrack(song, 0, 0, 2, "Right hand");
        for (int i = 0; i < 32; i += 2) {
            const int t = 2 * BAR + i * Q;
            note(tune, t, Q - 20, 0, TUNE[i] - 5, 60);
            note(tune, t, Q - 20, 0, TUNE[i] - 9, 60);
        }
        song.tracks.push_back(tune);
        song.tracks.push_back(bandTrack(1, 2, 12, "Strings"));
        cases.push_back({"chords under the tune",
                         song,
                         {},
                         {"chords on the tune's channel: 16, each keeps its top note",
                          "channel 1's own part moved to channel 4"}});
    }

    {
        // Every channel but the tune's busy, piano on channel 1, the tune's track named in
        // Latin-1: channel 1's part takes the channel the tune leaves, and the name reads right.
        Song song = trackThreeChannelFour();
        // Its name and program go: nothing of the tune's track is left on its channel.
        song.tracks[2].events.erase(song.tracks[2].events.begin(),
                                    song.tracks[2].events.begin() + 2);
        song.tracks[2].text(0, 0x03, "Fl\xF6te \x01");
        for (int c = 1; c < 16; ++c) {
            if (c != 3) {
                Track filler;
                note(filler, 0, Q, c, 40, 60);
                song.tracks.push_back(filler);
            }
        }
        cases.push_back({"every channel but the tune's busy, a Latin-1 name",
                         song,
                         {},
                         {"the tune: track 3 (\"Fl\xC3\xB6te \\x01\"), channel 4",
                          "channel 1's own part moved to channel 4"}});
    }

    {
        // A busier counter-line below the tune, in eighths, stepwise.
        Song song;
        song.tracks.push_back(conductor());
        song.tracks.push_back(bandTrack(1, 2, 12, "Band"));
        Track counter;
        counter.text(0, 0x03, "Clarinet");
        for (int i = 0; i < 64; ++i) {
            note(counter, 2 * BAR + i * Q / 2, Q / 2 - 10, 4, TUNE[(i / 2) % 32] - 7 + i % 2, 70);
        }
        song.tracks.push_back(counter);
        song.tracks.push_back(tuneTrack(song, 3, 0, 2, "Oboe"));
        cases.push_back({"a busier counter-line below",
                         song,
                         {},
                         {"the tune: track 4 (\"Oboe\"), channel 4",
                          "next: track 3 (\"Clarinet\"), channel 5"}});
    }

    {
        // A tune wider than the lanes: the last eight notes an octave and more up.
        Song song;
        song.tracks.push_back(conductor());
        song.tracks.push_back(bandTrack(1, 2, 12, "Band"));
        Track tune = tuneTrack(song, 0, 0, 2, "Melody", Q, 24);
        for (int i = 0; i < 8; ++i) {
            const int t = 2 * BAR + (24 + i) * Q;
            note(tune, t, Q - 20, 0, TUNE[i] + 17, 90);
            song.tune.push_back({t, t + Q - 20, TUNE[i] + 17});
        }
        song.tracks.push_back(tune);
        cases.push_back(
            {"wider than the lanes", song, {}, {"folded into the lanes by single octaves: 8"}});
    }

    {
        // Tempo changes in the middle and a slowing at the end; the tune from the first beat,
        // so that the band needs a lead-in.
        Song song;
        song.tracks.push_back(conductor({{0, 600000},
                                         {4 * BAR, 428571},
                                         {8 * BAR + Q, 750000},
                                         {9 * BAR, 1000000},
                                         {9 * BAR + 2 * Q, 1500000}}));
        song.tracks.push_back(bandTrack(1, 2, 10, "Band", 0));
        song.tracks.push_back(tuneTrack(song, 5, 0, 0, "Lead", Q, 32));
        cases.push_back({"tempo changes and a slowing", song, {}, {"lead-in: the band starts "}});
    }

    {
        Song song = tooQuickInPlaces();
        cases.push_back({"too quick in places, every note kept",
                         song,
                         {"--keep-every-note"},
                         {"too fast for the game: 64 tune notes shorter than the time a reading "
                          "needs (",
                          "), in bars 4, 6\n"}});
    }

    {
        // Lyrics, markers, a key signature and a system exclusive message stay with the band.
        Song song = trackThreeChannelFour();
        song.tracks[0].text(0, 0x06, "Verse");
        song.tracks[0].keySignature(0, 2, false);
        song.tracks[0].events.push_back(
            {0, songmaker::ORDER_META, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}});
        for (size_t i = 0; i < song.tune.size(); ++i) {
            song.tracks[2].text(song.tune[i].start, 0x05, "la");
        }
        cases.push_back({"lyrics and other meta events",
                         song,
                         {"--keep-tune-audible"},
                         {"kept quietly on channel 4"}});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        ProgramRun run = check(c.song, c.extra);
        for (const char* expected : c.says) {
            EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
        }
        EXPECT_EQ(run.err, "");
    }
}

// The meta events and system exclusive messages come through as they were, at the band's times.
// Notes too short for the sack to be steered to lose their sprites, held on in the sprite before
// them; every note that keeps one is the tune's own, at its own time, and a singer with the band
// catches nearly all that drop. With --keep-every-note each note keeps its sprite.
TEST_F(Songprep, MergesTheNotesTooShortToSteerTo) {
    const Song song = tooQuickInPlaces();
    const std::string in = dir.write("in.mid", song.file());
    const std::string out = dir.path() + "/out.mid";
    ProgramRun run = songprep({in, out});
    ASSERT_EQ(run.code, 0) << run.err;
    std::vector<Heard> sprites;
    for (const Heard& h : hear(out)) {
        if (h.melody != 0 && h.data2 != 0) {
            sprites.push_back(h);
        }
    }
    const size_t notes = song.tune.size();
    ASSERT_GE(sprites.size(), 12u) << "the quarters keep theirs";
    ASSERT_LT(sprites.size(), notes);
    const std::string merged = std::to_string(notes - sprites.size());
    for (const std::string& says :
         {"singable: " + merged + " tune notes too short to steer to merged",
          std::to_string(sprites.size()) + " sprites for " + std::to_string(notes) + " notes"}) {
        EXPECT_NE(run.out.find(says), std::string::npos) << says << "\n" << run.out;
    }
    const size_t rate = run.out.find("% as written");
    ASSERT_NE(rate, std::string::npos) << run.out;
    EXPECT_GE(std::stoi(run.out.substr(run.out.rfind(' ', rate) + 1)), 90) << run.out;
    // At one tempo the lead moves every note by the same ticks: each sprite is a tune note at
    // its own time and pitch, and the quarters all keep theirs.
    const int moved = sprites.front().time - song.tune.front().start;
    size_t quarters = 0;
    for (const Heard& h : sprites) {
        auto note = std::find_if(song.tune.begin(), song.tune.end(),
                                 [&](const TuneNote& n) { return n.start + moved == h.time; });
        ASSERT_NE(note, song.tune.end()) << "a sprite at tick " << h.time << " is no tune note";
        EXPECT_EQ(h.data1 % 12, (note->pitch + MELODY_OFFSET) % 12);
        quarters += note->end - note->start > Q / 2 ? 1 : 0;
    }
    EXPECT_EQ(quarters, 12u);

    run = songprep({in, out, "--keep-every-note"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("every tune note drops a sprite of its own (--keep-every-note)"),
              std::string::npos)
        << run.out;
}

TEST_F(Songprep, KeepsTheMetaEventsAtTheBandsTimes) {
    Song song = trackThreeChannelFour();
    song.tracks[0].text(0, 0x06, "Verse");
    song.tracks[0].events.push_back(
        {BAR, songmaker::ORDER_META, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}});
    for (size_t i = 0; i < song.tune.size(); ++i) {
        song.tracks[2].text(song.tune[i].start, 0x05, "la" + std::to_string(i));
    }
    const std::string in = dir.write("in.mid", song.file());
    const std::string out = dir.path() + "/out.mid";
    ASSERT_EQ(songprep({in, out}).code, 0);
    auto others = [](const std::string& path) {
        songprep::SmfFile file;
        std::string error;
        EXPECT_TRUE(songprep::readSmf(path, file, error)) << error;
        std::vector<std::pair<int, Bytes>> kept;
        for (const songprep::SmfTrack& track : file.tracks) {
            for (const songprep::SmfEvent& e : file.events(track)) {
                const songprep::EventBytes b = e.bytes;
                if (!songprep::isChannelMessage(b) && !songprep::isMeta(b, 0x03)) {
                    kept.push_back({e.tick, Bytes(b.begin(), b.end())});
                }
            }
        }
        return kept;
    };
    const auto before = others(in), after = others(out);
    ASSERT_EQ(before.size(), after.size());
    const int shift = after.back().first - before.back().first;
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(before[i].second, after[i].second) << i;
        EXPECT_EQ(after[i].first - before[i].first, shift) << i;
    }
}

// The tune found by itself is the one named like a tune; asked for, another line is taken.
TEST_F(Songprep, TakesTheTrackOrChannelAskedFor) {
    Song song;
    song.tracks.push_back(conductor());
    song.tracks.push_back(bandTrack(1, 2, 12, "Band"));
    song.tracks.push_back(tuneTrack(song, 3, 0, 2, "Melody"));
    const std::string in = dir.write("in.mid", song.file());
    const std::string out = dir.path() + "/out.mid";
    const struct {
        std::vector<std::string> extra;
        const char* says;
    } cases[] = {
        {{}, "the tune: track 3 (\"Melody\"), channel 4: named like a tune"},
        {{"--track", "2"}, "the tune: track 2 (\"Band\"), channel "},
        {{"--channel", "3"}, "the tune: track 2 (\"Band\"), channel 3: asked for with --channel"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {in, out};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        ProgramRun run = songprep(arguments);
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << c.says << "\n" << run.out;
    }
}

// The bundled songs with every track name taken away: their tune is still found, above a
// bass, under and against a counter-melody and chords.
TEST_F(Songprep, FindsTheBundledSongsTunesWithoutTheirNames) {
    int songs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(SNOWTONE_SOURCE_DIR) / "songs")) {
        if (entry.path().extension() != ".mid") {
            continue;
        }
        std::string bytes = testing::readWhole(entry.path());
        for (size_t at = bytes.find("elody"); at != std::string::npos; at = bytes.find("elody")) {
            bytes.replace(at, 5, "xxxxx");
        }
        const std::string in = dir.write("in.mid", bytes);
        ProgramRun run = songprep({in, dir.path() + "/out.mid", "--dry-run"});
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_NE(run.out.find("the tune: track 2 (\"Mxxxxx\"), channel 1: the line most like"),
                  std::string::npos)
            << entry.path() << "\n"
            << run.out;
        ++songs;
    }
    EXPECT_GE(songs, 7);
}

// A song made ready, or made for the game, comes through again as it went in: its tune is
// already ahead of the band and above the sung pitch, and is not moved a second time.
TEST_F(Songprep, ASongMadeReadyComesThroughAsItWas) {
    const std::string in = dir.write("in.mid", trackThreeChannelFour().file());
    const std::string once = dir.path() + "/once.mid", twice = dir.path() + "/twice.mid";
    ASSERT_EQ(songprep({in, once}).code, 0);
    ProgramRun run = songprep({once, twice});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("is written for the game already"), std::string::npos) << run.out;
    auto played = [](const std::vector<Heard>& heard) {
        std::vector<std::vector<int64_t>> out;
        for (const Heard& h : heard) {
            out.push_back({h.status, h.data1, h.data2, h.melody, h.ms});
        }
        return out;
    };
    EXPECT_EQ(played(hear(once)), played(hear(twice)));
}

// What cannot be made a song ends with one clear line, exit 1, and nothing written; IN is
// never written over, and a dry run writes nothing.
TEST_F(Songprep, RefusesWithOneLineAndWritesNothing) {
    Song drums;
    drums.tracks.push_back(conductor());
    Track kit;
    for (int beat = 0; beat < 32; ++beat) {
        note(kit, beat * Q, 60, 9, 36 + beat % 3, 100);
    }
    drums.tracks.push_back(kit);
    Bytes format2 = trackThreeChannelFour().file();
    format2[9] = 2;
    const Bytes shortHeader = {'M', 'T', 'h', 'd', 0, 0, 0, 4, 0, 1, 0, 1};
    // The tune from the first beat, so that the band starts later by the lead, and a band
    // controller near the last tick the game counts to.
    Song far;
    far.tracks.push_back(conductor());
    far.tracks.push_back(bandTrack(1, 2, 4, "Band", 0));
    far.tracks.push_back(tuneTrack(far, 3, 0, 0, "Melody"));
    far.tracks[1].controller(INT32_MAX - 100, 1, 7, 90);
    const Bytes farFile = far.file();
    // Every channel busy, the tune's own too: a note under its first on channel 4.
    Song busy = trackThreeChannelFour();
    note(busy.tracks[2], 2 * BAR, Q - 20, 3, 30, 50);
    for (int c = 1; c < 16; ++c) {
        if (c != 3) {
            Track filler;
            note(filler, 0, Q, c, 40, 60);
            busy.tracks.push_back(filler);
        }
    }
    const Bytes busyFile = busy.file();
    const struct {
        const char* what;
        Bytes file;
        std::vector<std::string> extra;
        const char* says;
    } cases[] = {
        {"drums only", drums.file(), {}, "no tune found"},
        {"drums asked for", drums.file(), {"--channel", "10"}, "channel 10 holds the drums"},
        {"format 2", format2, {}, "format 2"},
        {"a header too short", shortHeader, {}, "header shorter than 6 bytes"},
        {"a good file, tried", trackThreeChannelFour().file(), {"--dry-run"}, ""},
        {"too long once the band waits for the tune's lead",
         farFile,
         {},
         "too long for the game: "},
        {"no channel left for channel 1's part",
         busyFile,
         {},
         "no free channel for what channel 1 plays beside the tune: the band keeps every other "
         "one, 2 (track 2 \"Piano\"), 3 (track 5), 4 (track 3 \"Flute\"), 5 (track 6), "
         "6 (track 7), 7 (track 8), 8 (track 9), 9 (track 10), 10 (the drums, track 11), 11 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = dir.write("in.mid", c.file);
        const std::string out = dir.path() + "/out.mid";
        std::vector<std::string> arguments = {in, out};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        ProgramRun run = songprep(arguments);
        if (c.says[0] != '\0') {
            EXPECT_EQ(run.code, 1);
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.code, 0) << run.err;
            EXPECT_NE(run.out.find("after: "), std::string::npos) << run.out;
        }
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                std::filesystem::directory_iterator()),
                  3)
            << "only in.mid and the program's output are in the folder";
        EXPECT_EQ(testing::readWhole(in), std::string(c.file.begin(), c.file.end()));
    }

    const std::string in = dir.write("in.mid", trackThreeChannelFour().file());
    ProgramRun run = songprep({in, dir.path() + "/./in.mid"});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("never writes over the file it reads"), std::string::npos) << run.err;
}

// songprep reads every file as the game does: the same channel messages at the same times, and
// the same files refused. The tricky public files, the bundled songs, and a small song cut short
// at every length and with each byte made a status, a data byte or a meta.
TEST_F(Songprep, ReadsWhatTheGameReads) {
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes
    auto add = [&](const std::filesystem::path& folder) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            files.push_back({entry.path().filename().string(), testing::readWhole(entry.path())});
        }
    };
    if (std::filesystem::is_directory(SNOWTONE_CORPUS_DIR)) {
        add(SNOWTONE_CORPUS_DIR);
    } else {
        std::printf("the public MIDI corpus is not there (%s): only our own files\n",
                    SNOWTONE_CORPUS_DIR);
    }
    add(std::filesystem::path(SNOWTONE_SOURCE_DIR) / "songs");
    Song small = trackThreeChannelFour();
    small.tracks[0].text(0, 0x05, "la");
    small.tracks[0].events.push_back({0, songmaker::ORDER_META, {0xF0, 0x02, 0x7E, 0xF7}});
    const Bytes base = songmaker::writeSmf({small.tracks[0], small.tracks[1]}, Q, 0);
    const std::string whole(base.begin(), base.end());
    for (size_t n = 0; n < whole.size(); n += 3) {
        files.push_back({"cut at " + std::to_string(n), whole.substr(0, n)});
    }
    for (size_t i = 0; i < 200 && i < whole.size(); ++i) {
        for (char b : {'\x00', '\x7F', '\x90', '\xFF', '\xF0'}) {
            std::string changed = whole;
            changed[i] = b;
            files.push_back({"byte " + std::to_string(i), changed});
        }
    }
    int agreed = 0;
    for (const auto& [name, bytes] : files) {
        const std::string path = dir.write("song.mid", bytes);
        fake::reset();
        settings = GameSettings{};
        const int loads = loadSong(path.c_str());
        songprep::SmfFile file;
        std::string error;
        const int reads = songprep::readSmf(path, file, error);
        EXPECT_EQ(reads, loads) << name << ": " << error;
        if (reads && loads) {
            EXPECT_TRUE(songprep::readsAsTheGame(file)) << name;
            agreed += songprep::readsAsTheGame(file) ? 1 : 0;
        }
        songEvents.clear();
    }
    EXPECT_GT(agreed, 500);
}

// A format 1 file of raw tracks: each a run of events, deltas and all, given End of Track.
Bytes rawSmf(const std::vector<Bytes>& tracks) {
    Bytes out = {'M',    'T',     'h', 'd', 0, 0,
                 0,      6,       0,   1,   0, static_cast<uint8_t>(tracks.size()),
                 Q >> 8, Q & 0xFF};
    for (Bytes track : tracks) {
        track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
        const size_t n = track.size();
        out.insert(out.end(), {'M', 'T', 'r', 'k', static_cast<uint8_t>(n >> 24),
                               static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                               static_cast<uint8_t>(n)});
        out.insert(out.end(), track.begin(), track.end());
    }
    return out;
}

// A long way: four deltas of 2^28 - 1 ticks each, twice, come past 2^31 ticks, which the game
// reads as negative.
Bytes farTrack() {
    Bytes far;
    for (int i = 0; i < 9; ++i) {
        far.insert(far.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0xB2, 7, static_cast<uint8_t>(90 + i)});
    }
    return far;
}

Bytes changed(Bytes track, size_t at, uint8_t value) {
    track[at] = value;
    return track;
}

// A file the game loads, one songprep reads, and whether the two should be told the same.
struct SameSongCase {
    const char* name;
    Bytes loaded, read;
    bool same;
};

// Each case's `loaded` loaded by the game and its `read` read by songprep; `same` tells them
// apart while the game's list still holds what it loaded.
template <typename Same>
void expectTold(testing::TempDir& dir, std::initializer_list<SameSongCase> cases, Same same) {
    for (const SameSongCase& c : cases) {
        const std::string loaded = dir.write("loaded.mid", c.loaded);
        const std::string read = dir.write("read.mid", c.read);
        fake::reset();
        settings = GameSettings{};
        ASSERT_EQ(loadSong(loaded.c_str()), 1) << c.name;
        songprep::SmfFile file;
        std::string error;
        ASSERT_EQ(songprep::readSmf(read, file, error), 1) << c.name << ": " << error;
        EXPECT_EQ(same(file), c.same) << c.name;
        songEvents.clear();
    }
}

// What the game loaded is compared with what songprep read message for message, whatever order
// the tracks interleave in: a byte, a message or a tick otherwise tells them apart. Times past
// 2^31 ticks, which the game reads as negative, are compared as well.
TEST_F(Songprep, TellsWhenTheGameReadAnotherSong) {
    // Four notes a track at the same ticks in both tracks, and the second track's first note
    // before the first one's: the game's list keeps its first event first.
    const Bytes first = {0x60, 0x90, 60, 90, 0x60, 0x80, 60, 0,
                         0x00, 0x90, 62, 90, 0x60, 0x80, 62, 0};
    const Bytes second = {0x00, 0x91, 48, 80, 0x60, 0x81, 48, 0,
                          0x60, 0x91, 50, 80, 0x00, 0x81, 50, 0};
    const Bytes far = farTrack();
    expectTold(
        dir,
        {
            {"the same file", rawSmf({first, second}), rawSmf({first, second}), true},
            {"the tracks the other way round", rawSmf({first, second}), rawSmf({second, first}),
             true},
            {"a velocity", rawSmf({first, second}), rawSmf({first, changed(second, 3, 81)}), false},
            {"a note", rawSmf({first, second}), rawSmf({changed(first, 10, 63), second}), false},
            {"a tick", rawSmf({first, second}), rawSmf({first, changed(second, 8, 0x61)}), false},
            {"a message more", rawSmf({first, second}), rawSmf({first, second, {0x00, 0xC3, 5}}),
             false},
            {"a message less", rawSmf({first, second, {0x00, 0xC3, 5}}), rawSmf({first, second}),
             false},
            {"past 2^31 ticks", rawSmf({far, second}), rawSmf({far, second}), true},
            {"past 2^31 ticks, a value", rawSmf({far, second}),
             rawSmf({changed(far, 6 + 7 * 8, 1), second}), false},
        },
        [](const songprep::SmfFile& file) { return songprep::readsAsTheGame(file); });
}

// Each song summed up on its own tells the same: the same messages at the same times sum alike
// whatever order the tracks interleave in, and a byte, a message or a tick sums otherwise.
TEST_F(Songprep, SumsUpASongAsTheGameLoadedIt) {
    const Bytes first = {0x60, 0x90, 60, 90, 0x60, 0x80, 60, 0};
    const Bytes second = {0x00, 0x91, 48,   80, 0x60, 0x81, 48,  0,
                          0x00, 0xFF, 0x51, 3,  7,    0xA1, 0x20};
    const Bytes far = farTrack();
    // The same note twice is not the same as once, nor two messages that swap their bytes.
    const Bytes twice = {0x00, 0x90, 60, 90, 0x00, 0x90, 60, 90};
    expectTold(
        dir,
        {
            {"the same file", rawSmf({first, second}), rawSmf({first, second}), true},
            {"the tracks the other way round", rawSmf({first, second}), rawSmf({second, first}),
             true},
            {"past 2^31 ticks", rawSmf({far, second}), rawSmf({far, second}), true},
            {"a velocity", rawSmf({first, second}), rawSmf({first, changed(second, 3, 81)}), false},
            {"a tick", rawSmf({first, second}), rawSmf({first, changed(second, 4, 0x61)}), false},
            {"a message more", rawSmf({first, second}), rawSmf({first, second, {0x00, 0xC3, 5}}),
             false},
            {"a note twice", rawSmf({twice}), rawSmf({{0x00, 0x90, 60, 90}}), false},
            {"past 2^31 ticks, a value", rawSmf({far, second}),
             rawSmf({changed(far, 6 + 7 * 8, 1), second}), false},
        },
        [](const songprep::SmfFile& file) {
            return songprep::digestOf(file) == songprep::digestOfTheGame();
        });
}

// A song whose band plays on long after its tune: every track still ends in a number a file can
// hold, so the output reads back event for event.
TEST_F(Songprep, AShortTrackOfALongSongEndsInAFileReadably) {
    Song song;
    song.tracks.push_back(conductor());
    song.tracks.push_back(bandTrack(1, 2, 4, "Band", 0));
    song.tracks.push_back(tuneTrack(song, 3, 0, 0, "Melody"));
    // Each step of the band within what a delta holds, the whole far past it.
    song.tracks[1].controller((1 << 28) - 1000, 1, 7, 90);
    song.tracks[1].controller((1 << 29) - 2000, 1, 7, 80);
    const std::string in = dir.write("in.mid", song.file());
    const std::string out = dir.path() + "/out.mid";
    ProgramRun run = songprep({in, out, "--keep-every-note"});
    ASSERT_EQ(run.code, 0) << run.err;

    songprep::SmfFile written;
    std::string error;
    ASSERT_EQ(songprep::readSmf(out, written, error), 1) << error;
    ASSERT_FALSE(written.tracks.empty());
    // Every track as written: the tune's with its name, its program and a note on and off for
    // each of its 32 notes, and nothing read where a track's end was written.
    EXPECT_EQ(written.tracks[0].count, 2u + 2 * 32);
    for (const auto& track : written.tracks) {
        ASSERT_GT(track.count, 0u);
        int last = 0;
        for (const songprep::SmfEvent& e : written.events(track)) {
            last = e.tick;
        }
        EXPECT_LE(track.endTick - last, (1 << 28) - 1);
    }
}

}  // namespace
}  // namespace snowtone
