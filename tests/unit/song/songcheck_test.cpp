// The songcheck tool, run as its users run it, on song files that the test writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "rules/game_rules.h"
#include "tests/support/scratch.h"
#include "tests/unit/song/song_fixtures.h"

namespace snowtone {
namespace {

using testing::Bytes;
using testing::concat;
using testing::END_OF_TRACK;
using testing::header;
using testing::ProgramRun;
using testing::quarterHeader;
using testing::runProgram;
using testing::setTempo;
using testing::track;

// Milliseconds as songcheck writes them: "1.00 s".
std::string seconds(int ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", ms / 1000.0);
    return text;
}

// A track of messages at absolute ticks, in time order, ended.
Bytes timedTrack(std::vector<std::pair<int, Bytes>> messages) {
    std::stable_sort(messages.begin(), messages.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    Bytes out;
    int now = 0;
    for (const auto& [tick, message] : messages) {
        uint32_t delta = static_cast<uint32_t>(tick - now);
        Bytes length = {static_cast<uint8_t>(delta & 0x7F)};
        for (delta >>= 7; delta != 0; delta >>= 7) {
            length.insert(length.begin(), static_cast<uint8_t>(0x80 | (delta & 0x7F)));
        }
        out.insert(out.end(), length.begin(), length.end());
        out.insert(out.end(), message.begin(), message.end());
        now = tick;
    }
    out.insert(out.end(), END_OF_TRACK.begin(), END_OF_TRACK.end());
    return track(out);
}

// Eight bars of chords (C F G C Am Dm G C) held by one channel over a bass on every beat, and
// from the third bar a tune of chord tones, a quarter note a beat, written `above` semitones
// over what is sung and `leadTicks` ahead of its beat. At 480 ticks a quarter and 500,000 us a
// quarter the game's clock runs 23 ticks a period.
Bytes chordSong(int leadTicks, int above) {
    const int chords[8][3] = {{48, 52, 55}, {53, 57, 60}, {55, 59, 62}, {48, 52, 55},
                              {57, 60, 64}, {50, 53, 57}, {55, 59, 62}, {48, 52, 55}};
    std::vector<std::pair<int, Bytes>> band, tune;
    for (int bar = 0; bar < 8; ++bar) {
        const int* c = chords[bar];
        for (int k = 0; k < 3; ++k) {
            uint8_t pitch = static_cast<uint8_t>(c[k] + 12);
            band.push_back({bar * 1920, {0x91, pitch, 0x50}});
            band.push_back({bar * 1920 + 1920, {0x81, pitch, 0x00}});
        }
        for (int beat = 0; beat < 4; ++beat) {
            const int t = bar * 1920 + beat * 480;
            band.push_back({t, {0x92, static_cast<uint8_t>(c[0] - 12), 0x60}});
            band.push_back({t + 400, {0x82, static_cast<uint8_t>(c[0] - 12), 0x00}});
            if (bar >= 2) {
                static const int tones[4] = {0, 1, 2, 1};
                int sung = c[tones[beat]] + (c[tones[beat]] < 52 ? 12 : 0);
                uint8_t written = static_cast<uint8_t>(sung + above);
                tune.push_back({t - leadTicks, {0x90, written, 0x60}});
                tune.push_back({t - leadTicks + 480, {0x80, written, 0x00}});
            }
        }
    }
    Bytes conductor = concat({setTempo(0, 500000), END_OF_TRACK});
    return concat({quarterHeader(1, 3, 480), track(conductor), timedTrack(tune), timedTrack(band)});
}

class Songcheck : public ::testing::Test {
  protected:
    ProgramRun songcheck(const std::vector<std::string>& arguments) {
        ProgramRun run = runProgram(SONGCHECK_PATH, arguments, dir);
        EXPECT_NE(run.code, -1) << "songcheck did not exit by itself";
        return run;
    }

    std::string file(const Bytes& bytes) { return dir.write("song.mid", bytes); }

    // A conductor track at 480 ticks per quarter, a melody track and an accompaniment.
    Bytes smallSong() {
        Bytes conductor = concat({setTempo(0, 500000), END_OF_TRACK});
        Bytes melody = concat({{0x00, 0x90, 0x3C, 0x64},
                               {0x83, 0x60, 0x80, 0x3C, 0x00},
                               {0x00, 0x90, 0x3E, 0x64},
                               {0x83, 0x60, 0x80, 0x3E, 0x00},
                               END_OF_TRACK});
        Bytes bass =
            concat({{0x00, 0x91, 0x30, 0x50}, {0x87, 0x40, 0x81, 0x30, 0x00}, END_OF_TRACK});
        return concat({quarterHeader(1, 3, 480), track(conductor), track(melody), track(bass)});
    }

    testing::TempDir dir;
};

// The first tick (25 ms) plays time 0 and takes the tempo 23; the clock then passes 480 at the
// 21st tick (25 + 20 x 23 = 485) and 960 at the 42nd (968).
TEST_F(Songcheck, EventsListsEveryEventWithTheMillisecondItIsPlayed) {
    ProgramRun run = songcheck({"--events", file(smallSong())});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out,
              "0 ff 51 17 0 25\n"
              "0 91 30 50 0 25\n"
              "0 90 3c 64 1 25\n"
              "480 80 3c 00 1 525\n"
              "480 90 3e 64 1 525\n"
              "960 81 30 00 0 1050\n"
              "960 80 3e 00 1 1050\n"
              "load 1 ticksPerPeriod 25\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(Songcheck, EventsOfATimecodeSongAndOfAnEmptySong) {
    Bytes smpte =
        concat({header(0, 1, 0xE8, 0x28), track({0x00, 0x91, 0x3C, 0x64, 0x17, 0x81, 0x3C, 0x00})});
    ProgramRun run = songcheck({file(smpte), "--events"});
    EXPECT_EQ(run.code, 0);
    // 23 ticks a period: 0 is played at the first tick, 23 waits for the second.
    EXPECT_EQ(run.out, "0 91 3c 64 0 25\n23 81 3c 00 0 50\nload 1 ticksPerPeriod 23\n");

    run = songcheck({"--events", file(quarterHeader(0, 0, 96))});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "load 1 ticksPerPeriod 25\n");
}

TEST_F(Songcheck, TheReportTellsLengthLanesStrayNotesAndTempo) {
    Bytes song = smallSong();
    // One more melody note, below the note table.
    Bytes stray = concat({{0x00, 0x90, 0x28, 0x50}, {0x10, 0x80, 0x28, 0x00}, END_OF_TRACK});
    song = concat({song, track(stray)});
    ProgramRun run = songcheck({file(song)});
    EXPECT_EQ(run.code, 0) << run.err;
    for (const char* expected : {
             "loads: yes",
             "00:01 (1050 ms",
             "drop a sprite: 3\n",
             // Each lane names the key the keyboard shows there and the pitch to sing: the
             // melody's note n falls on the key of note n - 2, from C#3 to E4; and the pitch
             // that reaches it in each voice's own octave, as far as the game hears voices.
             "     32  key C#3 138.6 Hz; note 51 (D#3): 0; sing C#2 69.3 Hz (too low), C#3 138.6 "
             "Hz, C#4 277.2 Hz or C#5 554.4 Hz\n",
             "    128  key E3  164.8 Hz; note 54 (F#3): 0; sing E2 82.4 Hz,",
             "    192  key F3  174.6 Hz; note 55 (G3): 0; sing",
             "    352  key A#3 233.1 Hz; note 60 (C4): 1; sing",
             "    384  key B3  246.9 Hz; note 61 (C#4): 0; sing",
             "    448  key C4  261.6 Hz; note 62 (D4): 1; sing C3 130.8 Hz, C4 261.6 Hz, C5 523.3 Hz "
             "or C6 1046.5 Hz\n",
             "    576  key E4  329.6 Hz; note 66 (F#4): 0; sing E3 164.8 Hz, E4 329.6 Hz, E5 659.3 Hz "
             "or E6 1318.5 Hz (too high)\n",
             "0 (outside the note table): 1\n",
             "note 40 (E2): 1\n",
             "tempo changes: 1\n",
             "tick 0 (played at 25 ms): 23 ticks per period",
         }) {
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
    }
}

// How far ahead of the band the melody is written, against what the game needs. A period of 23
// ticks is 25 ms at the game's clock.
TEST_F(Songcheck, TellsHowFarAheadTheMelodyIsWrittenAndWhatTheGameNeeds) {
    const int inStep = MELODY_LEAD_MS / SONG_PERIOD_MS * 23;
    const std::string needs = seconds(MELODY_LEAD_MS);
    const std::string late1s = seconds(MELODY_LEAD_MS - 1000);
    const struct {
        int leadTicks;
        int above;
        std::vector<std::string> says;
    } cases[] = {
        {0,
         2,
         {"melody lead: written 0.00 s ahead of the other channels (the median, over 24 melody\n",
          "the game needs " + needs,
          "is " + needs + " late for its sprite:\n    write the melody channel " + needs +
              " earlier",
          "), 100% of the\n"}},
        {inStep,
         2,
         {"melody lead: written " + needs + " ahead of the other channels",
          "    in step: a player who sings each note with the band catches it\n",
          "), 100% of the\n"}},
        {40 * 23, 2, {"written 1.00 s ahead", "is " + late1s + " late", late1s + " earlier"}},
        {-12 * 23,
         2,
         {"written 0.30 s behind the other channels",
          "is " + seconds(MELODY_LEAD_MS + 300) + " late"}},
        // Written at the pitch that is sung, the tune is two semitones flat of the band.
        {inStep,
         0,
         {"in step", "), 0% of the\n", "fits the band best written 0 semitones above it"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.leadTicks << " ticks ahead, " << c.above << " above");
        ProgramRun run = songcheck({file(chordSong(c.leadTicks, c.above))});
        EXPECT_EQ(run.code, 0) << run.err;
        for (const std::string& expected : c.says) {
            EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
        }
        EXPECT_EQ(run.out.find("fits the band best") == std::string::npos, c.above == 2);
    }
}

// Without other channels there is nothing to line the melody up with; without a melody, nothing
// to tell.
TEST_F(Songcheck, TheLeadNeedsAMelodyAndABand) {
    Bytes melodyOnly =
        concat({quarterHeader(1, 2, 480), track(concat({setTempo(0, 500000), END_OF_TRACK})),
                timedTrack({{0, {0x90, 0x3C, 0x64}}, {480, {0x80, 0x3C, 0x00}}})});
    ProgramRun run = songcheck({file(melodyOnly)});
    EXPECT_NE(run.out.find("melody lead: no other channel to line the melody up with\n"
                           "    the game needs " +
                           seconds(MELODY_LEAD_MS)),
              std::string::npos)
        << run.out;
    Bytes bandOnly = concat({quarterHeader(0, 1, 480),
                             timedTrack({{0, {0x91, 0x3C, 0x64}}, {480, {0x81, 0x3C, 0x00}}})});
    run = songcheck({file(bandOnly)});
    EXPECT_EQ(run.out.find("melody lead"), std::string::npos) << run.out;
}

TEST_F(Songcheck, ARejectedSongExitsWith2) {
    std::string song = file(concat({quarterHeader(2, 1, 96), track({0x00, 0x90, 0x3C, 0x64})}));
    for (bool events : {true, false}) {
        SCOPED_TRACE(events ? "--events" : "report");
        ProgramRun run = events ? songcheck({"--events", song}) : songcheck({song});
        EXPECT_EQ(run.code, 2);
        EXPECT_EQ(run.out, "load 0 ticksPerPeriod 25\n");
    }
}

TEST_F(Songcheck, AMissingOrUnreadableFileExitsWith1) {
    std::filesystem::create_directory(dir.path() + "/folder.mid");
    for (std::string path : {dir.path() + "/missing.mid", dir.path() + "/folder.mid"}) {
        SCOPED_TRACE(path);
        for (bool events : {true, false}) {
            ProgramRun run = events ? songcheck({"--events", path}) : songcheck({path});
            EXPECT_EQ(run.code, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_NE(run.err.find(path), std::string::npos) << run.err;
        }
    }
    EXPECT_EQ(songcheck({}).code, 1);
}

}  // namespace
}  // namespace snowtone
