#include "song/midi_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "app/game_state.h"
#include "song/song_events.h"
#include "tests/support/fresh_game.h"
#include "tests/unit/song/song_fixtures.h"

namespace snowtone {
namespace {

using testing::append;
using testing::Bytes;
using testing::concat;
using testing::END_OF_TRACK;
using testing::header;
using testing::quarterHeader;
using testing::setTempo;
using testing::track;

struct Ev {
    int32_t time;
    int status, data1, data2;
    int melody;
    bool operator==(const Ev&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Ev& e) {
    char text[64];
    std::snprintf(text, sizeof text, "{%d %02x %02x %02x m%d}", e.time, e.status, e.data1, e.data2,
                  e.melody);
    return out << text;
}

std::vector<Ev> listed() {
    std::vector<Ev> out;
    for (const SongEvent* e = songEvents.head; e != nullptr; e = e->next) {
        out.push_back({e->time, e->message[0], e->message[1], e->message[2], e->melody});
    }
    return out;
}

class MidiReader : public testing::FreshGame {
  protected:
    // Writes the bytes to a file of the test's own and loads it.
    int load(const Bytes& bytes) { return loadSong(dir.write("song.mid", bytes).c_str()); }

    testing::TempDir dir;
};

TEST_F(MidiReader, MergesTheTracksOfAFormat1FileByTime) {
    Bytes conductor = concat({setTempo(0, 500000), END_OF_TRACK});
    Bytes melody = concat({{0x00, 0x90, 0x3C, 0x64},
                           {0x83, 0x60, 0x80, 0x3C, 0x00},  // 480 ticks later
                           {0x00, 0x90, 0x3E, 0x64},
                           {0x83, 0x60, 0x80, 0x3E, 0x00},
                           END_OF_TRACK});
    Bytes bass = concat({{0x00, 0x91, 0x30, 0x50}, {0x87, 0x40, 0x81, 0x30, 0x00}, END_OF_TRACK});
    ASSERT_EQ(
        load(concat({quarterHeader(1, 3, 480), track(conductor), track(melody), track(bass)})), 1);

    std::vector<Ev> expected = {
        {0, 0xFF, 0x51, 23, 0},  {0, 0x91, 0x30, 0x50, 0},   {0, 0x90, 0x3C, 0x64, 1},
        {480, 0x80, 0x3C, 0, 1}, {480, 0x90, 0x3E, 0x64, 1}, {960, 0x81, 0x30, 0, 0},
        {960, 0x80, 0x3E, 0, 1},
    };
    EXPECT_EQ(listed(), expected);
    EXPECT_EQ(songEvents.cursor, songEvents.head);
    EXPECT_EQ(settings.ticksPerPeriod, 25u);
    EXPECT_EQ(settings.ticksPerQuarter, 480.0f);
}

// The same two track chunks: format 0 (and a file without a header) runs one clock through them,
// format 1 starts each track at 0.
TEST_F(MidiReader, TrackTimeCarriesOnAcrossChunksOnlyInFormat0) {
    Bytes chunks =
        concat({track(concat({{0x00, 0x90, 0x3C, 0x64}, {0x60, 0x80, 0x3C, 0x00}, END_OF_TRACK})),
                track({0x10, 0x91, 0x3E, 0x64})});
    struct Case {
        const char* name;
        Bytes head;
        int32_t secondChunkTime;
    };
    for (const Case& c :
         {Case{"format 0", quarterHeader(0, 2, 96), 96 + 16},
          Case{"format 1", quarterHeader(1, 2, 96), 16}, Case{"no header", {}, 96 + 16}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(load(concat({c.head, chunks})), 1);
        std::vector<Ev> events = listed();
        ASSERT_EQ(events.size(), 3u);
        auto second = std::find_if(events.begin(), events.end(),
                                   [](const Ev& e) { return e.status == 0x91; });
        ASSERT_NE(second, events.end());
        EXPECT_EQ(second->time, c.secondChunkTime);
    }
}

TEST_F(MidiReader, RunningStatusAlsoAfterMetaAndSystemExclusiveEvents) {
    Bytes events = concat({
        {0x00, 0x90, 0x3C, 0x64},
        {0x10, 0x3E, 0x64},              // running status: another note on
        {0x00, 0x3C, 0x00},              // note on with velocity 0 is stored as it is
        {0x00, 0xFF, 0x01, 0x00},        // an empty text event
        {0x00, 0x3C, 0x00},              // running status 0xFF: a meta event of type 0x3C
        {0x00, 0xC2, 0x05},              // program change: one data byte
        {0x00, 0x06},                    // ... and by running status
        {0x00, 0xF0, 0x02, 0x7E, 0xF7},  // system exclusive
        {0x00, 0x02, 0x40, 0x40},        // running status 0xF0: two more bytes skipped
        {0x00, 0x91, 0x45, 0x40},
        END_OF_TRACK,
        {0x00, 0x90, 0x50, 0x50},  // after the end of track: not read
    });
    ASSERT_EQ(load(concat({quarterHeader(0, 1, 96), track(events)})), 1);
    std::vector<Ev> expected = {
        {0, 0x90, 0x3C, 0x64, 1}, {16, 0x90, 0x3E, 0x64, 1}, {16, 0x90, 0x3C, 0x00, 1},
        {16, 0xC2, 0x05, 0, 0},   {16, 0xC2, 0x06, 0, 0},    {16, 0x91, 0x45, 0x40, 0},
    };
    EXPECT_EQ(listed(), expected);
}

TEST_F(MidiReader, DataBytesWithoutAnyStatusAreReadAsDeltaTimes) {
    // No status yet in this chunk: 0x3C and 0x64 are delta times, and the note follows them.
    ASSERT_EQ(load(concat({quarterHeader(0, 1, 96), track({0x00, 0x3C, 0x64, 0x90, 0x3C, 0x64})})),
              1);
    EXPECT_EQ(listed(), (std::vector<Ev>{{0x3C + 0x64, 0x90, 0x3C, 0x64, 1}}));
}

// Each chunk starts without a running status, whatever the chunk before it ended with.
TEST_F(MidiReader, RunningStatusDoesNotCarryIntoTheNextChunk) {
    Bytes second = {0x10, 0x3E, 0x64, 0x90, 0x40, 0x64};  // 0x3E and 0x64 are delta times here
    ASSERT_EQ(
        load(concat({quarterHeader(0, 2, 96), track({0x00, 0x90, 0x3C, 0x64}), track(second)})), 1);
    EXPECT_EQ(listed(), (std::vector<Ev>{{0, 0x90, 0x3C, 0x64, 1},
                                         {0x10 + 0x3E + 0x64, 0x90, 0x40, 0x64, 1}}));
}

// SMPTE Offset and Time Signature take six and five bytes after their type whatever their length
// byte says; other lengths are variable-length numbers kept in 32 bits, and one that comes out
// 0 or negative there skips nothing.
TEST_F(MidiReader, FixedMetaSkipsAndLengthsThatOverflow) {
    Bytes events = concat({
        {0x00, 0xFF, 0x58, 0x07, 4, 2, 24, 8},  // says 7: still five bytes
        {0x00, 0x90, 0x3C, 0x64},
        {0x00, 0xFF, 0x54, 0x00, 1, 2, 3, 4, 5},  // says 0: still six bytes
        {0x00, 0x91, 0x3E, 0x64},
        {0x00, 0xFF, 0x01, 0x88, 0x80, 0x80, 0x80, 0x00},  // 0x80000000: negative
        {0x00, 0x92, 0x40, 0x64},
        {0x00, 0xF0, 0x90, 0x80, 0x80, 0x80, 0x00},  // 2^32: 0 in 32 bits
        {0x00, 0x93, 0x41, 0x64},
        END_OF_TRACK,
    });
    ASSERT_EQ(load(concat({quarterHeader(0, 1, 96), track(events)})), 1);
    EXPECT_EQ(listed(), (std::vector<Ev>{{0, 0x90, 0x3C, 0x64, 1},
                                         {0, 0x91, 0x3E, 0x64, 0},
                                         {0, 0x92, 0x40, 0x64, 0},
                                         {0, 0x93, 0x41, 0x64, 0}}));
}

TEST_F(MidiReader, TempoEventsHoldTicksPerPeriodWithinOneToTwoHundredFiftyFive) {
    struct Case {
        uint16_t ticksPerQuarter;
        uint32_t tempo;
        int expected;
    };
    for (const Case& c : {
             Case{480, 500000, 23},  // 24 in exact arithmetic; the scale makes it 23.99...
             Case{96, 500000, 4},
             Case{960, 250000, 95},
             Case{24, 600000, 1},     // would be 0 and stop the song clock
             Case{480, 23000, 255},   // 521, whose low byte would be 9
             Case{1024, 99999, 255},  // 256, whose low byte would be 0
             Case{96, 1, 255},
         }) {
        SCOPED_TRACE(::testing::Message() << c.ticksPerQuarter << " at " << c.tempo);
        ASSERT_EQ(load(concat({quarterHeader(0, 1, c.ticksPerQuarter),
                               track(concat({setTempo(0, c.tempo), END_OF_TRACK}))})),
                  1);
        EXPECT_EQ(listed(), (std::vector<Ev>{{0, 0xFF, 0x51, c.expected, 0}}));
        EXPECT_EQ(settings.ticksPerPeriod, 25u);
    }
}

TEST_F(MidiReader, SetTempoTakesFourBytesWhateverItsLengthByteSays) {
    Bytes events = concat({{0x00, 0xFF, 0x51, 0x05, 0x07, 0xA1, 0x20},  // 500,000 us
                           {0x08, 0x90, 0x3C, 0x64},
                           {0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00},  // tempo 0: ignored
                           END_OF_TRACK});
    ASSERT_EQ(load(concat({quarterHeader(0, 1, 480), track(events)})), 1);
    EXPECT_EQ(listed(), (std::vector<Ev>{{0, 0xFF, 0x51, 23, 0}, {8, 0x90, 0x3C, 0x64, 1}}));
}

TEST_F(MidiReader, TimecodeDivisionSetsTicksPerPeriodAndIgnoresSetTempo) {
    struct Case {
        uint8_t division0, division1;
        uint32_t ticksPerPeriod;
    };
    for (const Case& c : {
             Case{0xE7, 0x28, 25},  // 25 frames x 40 ticks
             Case{0xE8, 0x28, 23},  // 24 x 40: 0.96 is held as 0.9599999785
             Case{0xE2, 0x50, 60},  // 30 x 80
             Case{0xE8, 0x01, 1},   // 24 ticks a second: would be 0 and never end
             Case{0xE8, 0x00, 1},
         }) {
        SCOPED_TRACE(::testing::Message()
                     << std::hex << int{c.division0} << " " << int{c.division1});
        settings.ticksPerQuarter = 96.0f;
        Bytes events = concat({setTempo(0, 500000), {0x00, 0x90, 0x3C, 0x64}, END_OF_TRACK});
        ASSERT_EQ(load(concat({header(0, 1, c.division0, c.division1), track(events)})), 1);
        EXPECT_EQ(settings.ticksPerPeriod, c.ticksPerPeriod);
        EXPECT_EQ(listed(), (std::vector<Ev>{{0, 0x90, 0x3C, 0x64, 1}}));
        EXPECT_EQ(settings.ticksPerQuarter, 96.0f);
    }
}

TEST_F(MidiReader, FindsTheHeaderAfterJunkAndSkipsExtraHeaderBytesAndIgnoredLengthBits) {
    Bytes junk = {'R', 'I', 'F', 'F', 0x40, 0,   0,    0, 'R', 'M',
                  'I', 'D', 'd', 'a', 't',  'a', 0x30, 0, 0,   0};
    Bytes note = {0x00, 0x90, 0x3C, 0x64};
    Bytes oddLength = track(note);
    oddLength[4] = 0x12;  // the length's top byte does not count
    ASSERT_EQ(load(concat({junk, header(0, 1, 0x01, 0xE0, 2), oddLength})), 1);
    EXPECT_EQ(listed(), (std::vector<Ev>{{0, 0x90, 0x3C, 0x64, 1}}));
    EXPECT_EQ(settings.ticksPerQuarter, 480.0f);
}

TEST_F(MidiReader, RejectsFormat2AndShortHeadersAndKeepsTicksPerPeriod) {
    struct Case {
        const char* name;
        Bytes head;
        int result;
    };
    Bytes shortHeader = header(0, 1, 0, 96);
    shortHeader[7] = 5;
    for (const Case& c :
         {Case{"format 2", quarterHeader(2, 1, 96), 0},
          Case{"format 0x0102", quarterHeader(0x0102, 1, 96), 0},
          Case{"header of 5 bytes", shortHeader, 0},
          Case{"format 0x0101: only the low byte counts", quarterHeader(0x0101, 1, 96), 1}}) {
        SCOPED_TRACE(c.name);
        settings.ticksPerPeriod = 7;
        EXPECT_EQ(load(concat({c.head, track({0x00, 0x90, 0x3C, 0x64})})), c.result);
        EXPECT_EQ(settings.ticksPerPeriod, c.result ? 25u : 7u);
    }
}

TEST_F(MidiReader, AFileWithOnlyAHeaderIsAnEmptySong) {
    settings.ticksPerPeriod = 7;
    ASSERT_EQ(load(quarterHeader(0, 0, 96)), 1);
    EXPECT_EQ(songEvents.head, nullptr);
    EXPECT_EQ(songEvents.cursor, nullptr);
    EXPECT_EQ(settings.ticksPerPeriod, 25u);
}

// Every cut of a file, wherever it falls, keeps the events that lie wholly before the cut.
TEST_F(MidiReader, ACutFileKeepsTheEventsBeforeTheCut) {
    Bytes events = concat({{0x00, 0x90, 0x3C, 0x64},
                           {0x81, 0x00, 0x80, 0x3C, 0x00},
                           {0x00, 0xFF, 0x03, 0x02, 'h', 'i'},
                           {0x00, 0xF0, 0x01, 0xF7},
                           {0x10, 0xC0, 0x05},
                           {0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08},
                           {0x00, 0xFF, 0x54, 0x05, 0x01, 0x02, 0x03, 0x04, 0x05},
                           {0x10, 0xE0, 0x00, 0x40},
                           {0x05, 0x3E, 0x64},
                           END_OF_TRACK});
    Bytes whole = concat({quarterHeader(0, 1, 96), track(events)});
    ASSERT_EQ(load(whole), 1);
    std::vector<Ev> all = listed();
    ASSERT_EQ(all.size(), 5u);
    // Where each stored event ends in the file.
    const size_t ends[5] = {14 + 8 + 4, 14 + 8 + 9, 14 + 8 + 22, 14 + 8 + 43, 14 + 8 + 46};
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(::testing::Message() << "cut at " << cut);
        ASSERT_EQ(load(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut))), 1);
        size_t kept = 0;
        while (kept < 5 && ends[kept] <= cut) {
            ++kept;
        }
        EXPECT_EQ(listed(), std::vector<Ev>(all.begin(), all.begin() + static_cast<long>(kept)));
    }
}

TEST_F(MidiReader, ATrackShorterThanItsLengthIsReadAsFarAsItGoes) {
    Bytes events = {0x00, 0x90, 0x3C, 0x64, 0x00, 0x90, 0x3E};
    ASSERT_EQ(load(concat({quarterHeader(0, 1, 96), track(events, 100)})), 1);
    EXPECT_EQ(listed(), (std::vector<Ev>{{0, 0x90, 0x3C, 0x64, 1}}));
}

// The file is read a buffer at a time: headers whose tail reaches past the buffer, chunks longer
// than it, chunks that straddle a refill, and a long chunk that the end of the file cuts.
TEST_F(MidiReader, ChunksAndHeaderTailsLongerThanTheReadBufferAreReadWhole) {
    struct Case {
        const char* name;
        uint32_t headerTail;  // bytes of header data beyond the six
        int notes;            // in the first track, a tick apart
        long cutNotes;        // the file ends this many notes into the first track; -1: no cut
    };
    for (const Case& c : {
             Case{"a header tail longer than the buffer", 200000, 3, -1},
             Case{"a track longer than the buffer", 0, 40000, -1},
             Case{"a track that ends past a refill", 65000, 200, -1},
             Case{"both, one after the other", 70000, 30000, -1},
             Case{"a long track cut by the end of the file", 0, 40000, 25000},
         }) {
        SCOPED_TRACE(c.name);
        Bytes notes;
        std::vector<Ev> expected;
        for (int i = 0; i < c.notes; ++i) {
            uint8_t note = static_cast<uint8_t>(40 + i % 30);
            append(notes, {0x01, 0x90, note, 0x64});
            expected.push_back({i + 1, 0x90, note, 0x64, 1});
        }
        Bytes file = concat(
            {header(0, 2, 0, 96, c.headerTail), track(notes), track({0x00, 0x91, 0x3E, 0x64})});
        if (c.cutNotes >= 0) {
            file.resize(14 + c.headerTail + 8 + 4 * static_cast<size_t>(c.cutNotes) + 2);
            expected.resize(static_cast<size_t>(c.cutNotes));
        } else {
            expected.push_back({c.notes, 0x91, 0x3E, 0x64, 0});
        }
        ASSERT_EQ(load(file), 1);
        EXPECT_EQ(listed(), expected);
    }
}

TEST_F(MidiReader, ASkipPastTheChunkEndsTheChunkOnly) {
    // A text event claiming 100 bytes inside a 12-byte chunk; the next chunk is read normally.
    Bytes first = {0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x01, 0x64, 'a', 'b', 'c', 'd'};
    Bytes second = {0x00, 0x91, 0x3E, 0x64};
    ASSERT_EQ(load(concat({quarterHeader(1, 2, 96), track(first), track(second)})), 1);
    EXPECT_EQ(listed(), (std::vector<Ev>{{0, 0x90, 0x3C, 0x64, 1}, {0, 0x91, 0x3E, 0x64, 0}}));
}

TEST_F(MidiReader, WhatCannotBeOpenedOrReadChangesNothing) {
    const uint8_t message[4] = {0x90, 0x3C, 0x64, 0};
    songEvents.insert(message, 5, 1);
    settings.ticksPerPeriod = 7;
    std::filesystem::create_directory(dir.path() + "/folder.mid");
    EXPECT_EQ(loadSong((dir.path() + "/missing.mid").c_str()), 0);
    EXPECT_EQ(loadSong((dir.path() + "/folder.mid").c_str()), 0);
    EXPECT_EQ(listed(), (std::vector<Ev>{{5, 0x90, 0x3C, 0x64, 1}}));
    EXPECT_EQ(settings.ticksPerPeriod, 7u);
}

// A song on a read-only install or medium plays: the reader never asks for write access. The
// check runs in a child that cannot override file permissions (the tests may run as root).
TEST_F(MidiReader, AWriteProtectedSongLoads) {
    std::string path =
        dir.write("locked.mid", concat({quarterHeader(0, 1, 96), track({0x00, 0x90, 0x3C, 0x64})}));
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(3);
        }
        if (std::FILE* readable = std::fopen(path.c_str(), "rb")) {
            std::fclose(readable);
        } else {
            _exit(3);  // the temporary folder is out of our reach (a private TMPDIR)
        }
        if (std::FILE* writable = std::fopen(path.c_str(), "r+b")) {
            std::fclose(writable);
            _exit(3);  // the file is not write-protected for us after all
        }
        _exit(loadSong(path.c_str()) == 1 && songEvents.head != nullptr ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) {
        GTEST_SKIP() << "this machine cannot make a file write-protected for the test";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The list stays well formed: head and tail agree, times never fall from the second node on, and
// the cursor is on the first event.
void expectWellFormedList() {
    if (songEvents.head == nullptr) {
        EXPECT_EQ(songEvents.tail, nullptr);
        return;
    }
    EXPECT_EQ(songEvents.cursor, songEvents.head);
    const SongEvent* last = songEvents.head;
    for (const SongEvent* e = songEvents.head->next; e != nullptr; e = e->next) {
        if (last != songEvents.head) {
            ASSERT_LE(last->time, e->time);
        }
        last = e;
    }
    EXPECT_EQ(last, songEvents.tail);
}

// Damaged files are read without a fault (the sanitizer builds make any stray read fatal).
TEST_F(MidiReader, DamagedFilesAreReadWithoutAFault) {
    Bytes events = concat({setTempo(0, 500000),
                           {0x00, 0x90, 0x3C, 0x64},
                           {0x10, 0x3E, 0x64},
                           {0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7},
                           {0x00, 0xFF, 0x03, 0x02, 'n', 'm'},
                           {0x83, 0x60, 0xB0, 0x07, 0x64},
                           {0x00, 0xFF, 0x54, 0x05, 1, 2, 3, 4, 5},
                           {0x00, 0xFF, 0x58, 0x04, 4, 2, 24, 8},
                           {0x10, 0x80, 0x3C, 0x00},
                           END_OF_TRACK});
    Bytes whole = concat({quarterHeader(1, 2, 480), track(events), track(events)});
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int round = 0; round < 1500; ++round) {
        Bytes damaged = whole;
        int changes = 1 + static_cast<int>(next() % 4);
        for (int i = 0; i < changes; ++i) {
            damaged[next() % damaged.size()] = static_cast<uint8_t>(next());
        }
        if (next() % 4 == 0) {
            damaged.resize(next() % damaged.size());
        }
        SCOPED_TRACE(::testing::Message() << "round " << round);
        if (load(damaged) == 1) {
            expectWellFormedList();
        }
        ASSERT_FALSE(HasFatalFailure());
    }
}

// A delta time or length as the file writes it: 7 bits a byte, high groups first.
void putNumber(Bytes& out, uint32_t value) {
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (n > 1) {
        out.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
    }
    out.push_back(groups[0]);
}

// A random song of many tracks, and beside it what the reader is to store, in file order: note
// and other channel messages written with and without running status, Set Tempo, names and
// system exclusive events that store nothing, runs of equal times, first events later than the
// other tracks' (so that those come before the head), and delta times large enough to run the
// track time past the top of the signed range. Sometimes format 0, and sometimes a format 2
// header part way, which ends the load with what was stored before it.
struct Stored {
    uint8_t message[4];
    int32_t time;
    int32_t melody;
};

struct RandomSong {
    Bytes file;
    std::vector<Stored> stored;
    int result = 1;
};

RandomSong randomSong(std::mt19937& random) {
    RandomSong song;
    const bool format0 = random() % 5 == 0;
    const int tracks = 1 + static_cast<int>(random() % 48);
    const int refuseAt = random() % 6 == 0 ? static_cast<int>(random() % tracks) : -1;
    song.file = quarterHeader(format0 ? 0 : 1, static_cast<uint16_t>(tracks), 480);
    uint32_t time = 0;
    for (int t = 0; t < tracks; ++t) {
        if (t == refuseAt) {
            append(song.file, quarterHeader(2, 1, 480));
            song.result = 0;
            break;
        }
        if (!format0) {
            time = 0;
        }
        Bytes events;
        uint8_t running = 0;
        const int count = static_cast<int>(random() % 60);
        for (int e = 0; e < count; ++e) {
            uint32_t delta = 0;
            switch (random() % 8) {
                case 0:
                    delta = random() % 500;
                    break;
                case 1:
                    delta = e == 0 ? 1000 + random() % 5000 : random() % 4;
                    break;
                case 2:
                    delta = random() % 50 == 0 ? 0x0FFFFFFF - random() % 1000 : 0;
                    break;
                default:
                    break;
            }
            time += delta;
            putNumber(events, delta);
            const uint32_t kind = random() % 20;
            if (kind == 0) {
                append(events, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});  // 500,000 us: 23
                running = 0xFF;
                song.stored.push_back(
                    {{TEMPO_STATUS, TEMPO_TYPE, 23, 0}, static_cast<int32_t>(time), 0});
                continue;
            }
            if (kind == 1) {
                append(events, {0xFF, 0x03, 0x02, 'n', 'm'});
                running = 0xFF;
                continue;
            }
            if (kind == 2) {
                append(events, {0xF0, 0x02, 0x7E, 0xF7});
                running = 0xF0;
                continue;
            }
            static constexpr uint8_t kinds[] = {0x80, 0x90, 0x90, 0x90, 0xA0,
                                                0xB0, 0xC0, 0xD0, 0xE0};
            const uint8_t status =
                static_cast<uint8_t>(kinds[random() % std::size(kinds)] | (random() % 3));
            if (status != running || random() % 4 == 0) {
                events.push_back(status);
                running = status;
            }
            const uint8_t data1 = static_cast<uint8_t>(random() % 128);
            const uint8_t data2 = static_cast<uint8_t>(random() % 128);
            const bool oneByte = (status >> 4) == 0xC || (status >> 4) == 0xD;
            events.push_back(data1);
            if (!oneByte) {
                events.push_back(data2);
            }
            song.stored.push_back({{status, data1, oneByte ? uint8_t{0} : data2, 0},
                                   static_cast<int32_t>(time),
                                   (status & 0x0F) == 0 ? 1 : 0});
        }
        append(events, END_OF_TRACK);
        append(song.file, track(events));
    }
    return song;
}

TEST_F(MidiReader, MergesManyTracksExactlyAsInsertingEachEventInFileOrderDoes) {
    std::mt19937 random(11);
    for (int round = 0; round < 300; ++round) {
        const RandomSong song = randomSong(random);
        SongEventList reference;
        for (const Stored& e : song.stored) {
            ASSERT_EQ(reference.insert(e.message, e.time, e.melody), 1);
        }
        if (song.result == 1 && reference.head != nullptr) {
            reference.cursor = reference.head;
        }

        SCOPED_TRACE(::testing::Message()
                     << "round " << round << ", " << song.stored.size() << " events");
        ASSERT_EQ(load(song.file), song.result);
        std::vector<Ev> expected;
        long expectedCursor = -1;
        for (const SongEvent* e = reference.head; e != nullptr; e = e->next) {
            if (e == reference.cursor) {
                expectedCursor = static_cast<long>(expected.size());
            }
            expected.push_back({e->time, e->message[0], e->message[1], e->message[2], e->melody});
        }
        ASSERT_EQ(listed(), expected);
        long cursor = 0;
        for (const SongEvent* e = songEvents.head; e != songEvents.cursor; e = e->next) {
            ++cursor;
        }
        EXPECT_EQ(songEvents.cursor == nullptr ? -1 : cursor, expectedCursor);
        EXPECT_EQ(songEvents.tail == nullptr, reference.tail == nullptr);
        if (songEvents.tail != nullptr) {
            EXPECT_EQ(songEvents.tail->next, nullptr);
            EXPECT_EQ(songEvents.tail->time, reference.tail->time);
            EXPECT_EQ(packMessage(songEvents.tail->message), packMessage(reference.tail->message));
        }
    }
}

TEST(MidiReaderCorpus, ReadsEveryFileOfThePublicCorpusWithoutAFault) {
    std::filesystem::path corpus = SNOWTONE_CORPUS_DIR;
    std::error_code error;
    if (!std::filesystem::is_directory(corpus, error)) {
        GTEST_SKIP() << "the MIDI corpus is not on this machine (" << corpus.string() << ")";
    }
    testing::freshGame();
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".mid") {
            continue;
        }
        SCOPED_TRACE(name);
        ++files;
        int result = loadSong(entry.path().c_str());
        // Format 2 is the one kind of song the game refuses outright.
        if (name == "test-2-tracks-type-2.mid") {
            EXPECT_EQ(result, 0);
        }
        if (result == 1) {
            expectWellFormedList();
            EXPECT_GE(settings.ticksPerPeriod, 1u);
            for (const SongEvent* e = songEvents.head; e != nullptr; e = e->next) {
                if (e->message[0] == TEMPO_STATUS) {
                    EXPECT_GE(e->message[2], 1);
                } else {
                    EXPECT_GE(e->message[0], 0x80);
                    EXPECT_LE(e->message[0], 0xEF);
                }
            }
        }
    }
    EXPECT_GT(files, 0);
    testing::freshGame();
}

}  // namespace
}  // namespace snowtone
