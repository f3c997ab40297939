// The songcheck tool, run as its users run it, on song files that the test writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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
             "352 (note 60 C4): 1\n",
             "448 (note 62 D4): 1\n",
             "0 (outside the note table): 1\n",
             "note 40 (E2): 1\n",
             "tempo changes: 1\n",
             "tick 0 (played at 25 ms): 23 ticks per period",
         }) {
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
    }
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
