#include "song/song_timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/game_state.h"
#include "platform/fake/fake_platform.h"
#include "playfield/sprite_list.h"
#include "song/song_events.h"
#include "tests/support/fresh_game.h"

namespace snowtone {
namespace {

struct Note {
    int32_t time;
    uint8_t status, data1, data2;
};

uint32_t packed(uint8_t status, uint8_t data1, uint8_t data2) {
    return uint32_t{status} | uint32_t{data1} << 8 | uint32_t{data2} << 16;
}

int countOf(const SpriteList& list) {
    int n = 0;
    for (const Sprite* s = list.head; s != nullptr; s = s->next) {
        ++n;
    }
    return n;
}

class SongTimer : public testing::FreshGame {
  protected:
    // Loads the events as the reader leaves them (cursor on the first) and starts the timer.
    void start(const std::vector<Note>& notes, uint32_t ticksPerPeriod = 25) {
        for (const Note& n : notes) {
            const uint8_t message[4] = {n.status, n.data1, n.data2, 0};
            songEvents.insert(message, n.time, (n.status & 0x0F) == 0 ? 1 : 0);
        }
        songEvents.cursor = songEvents.head;
        settings.ticksPerPeriod = ticksPerPeriod;
        ASSERT_EQ(startSongTimer(), 1);
        ASSERT_TRUE(fake::timerRunning());
        ASSERT_EQ(fake::timerPeriod(), 25u);
    }

    // One timer tick at the given millisecond; returns what it sent.
    std::vector<uint32_t> tickAt(uint32_t ms) {
        size_t before = fake::midiMessages().size();
        fake::setTick(ms);
        EXPECT_TRUE(fake::tickTimer());
        std::vector<uint32_t> all = fake::midiMessages();
        return std::vector<uint32_t>(all.begin() + static_cast<long>(before), all.end());
    }

    uint32_t ms = 0;
    std::vector<uint32_t> tick() { return tickAt(ms += 25); }
};

TEST_F(SongTimer, PlaysTheEventsEarlierThanTheClockAndEndsOnePeriodAfterTheLast) {
    start({{0, 0x91, 60, 100}, {25, 0x91, 62, 100}, {26, 0x91, 64, 100}, {50, 0x81, 60, 0}});
    EXPECT_TRUE(fake::midiIsOpen());
    EXPECT_EQ(state.songPlaying.load(), 1);

    // The first tick comes one period after the start with the clock already at 25.
    EXPECT_EQ(tick(), (std::vector<uint32_t>{packed(0x91, 60, 100)}));
    EXPECT_EQ(state.songClock.load(), 25);
    // An event at exactly the clock's time waits for the next tick.
    EXPECT_EQ(tick(), (std::vector<uint32_t>{packed(0x91, 62, 100), packed(0x91, 64, 100)}));
    EXPECT_EQ(tick(), (std::vector<uint32_t>{packed(0x81, 60, 0)}));
    EXPECT_EQ(state.songPlaying.load(), 0);
    EXPECT_TRUE(fake::timerRunning());
    EXPECT_TRUE(fake::notifications().empty());

    fake::clearCalls();
    EXPECT_TRUE(tick().empty());
    EXPECT_FALSE(fake::timerRunning());
    EXPECT_FALSE(fake::midiIsOpen());
    EXPECT_EQ(state.midiOut, nullptr);
    EXPECT_EQ(fake::notifications(), (std::vector<uintptr_t>{NOTIFY_SONG_END}));
    EXPECT_EQ(fake::callLines(), (std::vector<std::string>{"timerStop 1", "midiClose"}));
    EXPECT_TRUE(fake::errorBoxes().empty());
}

TEST_F(SongTimer, AnEmptySongEndsOnTheSecondTick) {
    start({});
    tick();
    EXPECT_EQ(state.songPlaying.load(), 0);
    EXPECT_TRUE(fake::notifications().empty());
    tick();
    EXPECT_EQ(fake::notifications(), (std::vector<uintptr_t>{NOTIFY_SONG_END}));
    EXPECT_FALSE(fake::timerRunning());
}

// The tick's budget is ticksPerPeriod / 2 + 1 milliseconds from its start, tested before each
// event; what is due beyond it is played by the next tick.
TEST_F(SongTimer, ATickStopsPlayingAtItsDeadline) {
    struct Case {
        uint32_t ticksPerPeriod;
        std::vector<uint32_t> clockReadings;  // the tick's start, then one before each event
        size_t playedInFirstTick;
    };
    for (const Case& c : {
             Case{25, {1000, 1000, 1012, 1013}, 2},  // deadline 1013
             Case{25, {1000, 1013}, 0},
             Case{100, {1000, 1000, 1050, 1051}, 2},  // deadline 1051: not timerPeriodMs based
             Case{1, {1000, 1000, 1001}, 1},          // deadline 1001
         }) {
        SCOPED_TRACE(::testing::Message() << "ticksPerPeriod " << c.ticksPerPeriod);
        testing::freshGame();
        start({{0, 0x91, 60, 1}, {0, 0x91, 61, 1}, {0, 0x91, 62, 1}}, c.ticksPerPeriod);
        fake::scriptTicks(c.clockReadings);
        fake::tickTimer();
        EXPECT_EQ(fake::midiMessages().size(), c.playedInFirstTick);
        // Without the clock moving on, the next tick plays the rest.
        fake::setTick(2000);
        fake::tickTimer();
        EXPECT_EQ(fake::midiMessages().size(), 3u);
    }
}

TEST_F(SongTimer, ATempoEventCountsFromTheNextTick) {
    start({{0, TEMPO_STATUS, TEMPO_TYPE, 10},
           {0, 0x91, 60, 1},
           {0, 0x91, 61, 1},
           {34, 0x91, 62, 1},
           {35, 0x91, 63, 1}});
    // The old 25 still sets this tick's deadline (1013): the reading 1012 lets both notes through.
    fake::scriptTicks({1000, 1000, 1012, 1012});
    EXPECT_EQ(tickAt(1000), (std::vector<uint32_t>{packed(0x91, 60, 1), packed(0x91, 61, 1)}));
    EXPECT_EQ(state.songClock.load(), 25);
    EXPECT_EQ(settings.ticksPerPeriod, 10u);
    // From now on 10 per tick: 35 plays 34 but not 35.
    EXPECT_EQ(tickAt(1025), (std::vector<uint32_t>{packed(0x91, 62, 1)}));
    EXPECT_EQ(state.songClock.load(), 35);
    EXPECT_EQ(tickAt(1050), (std::vector<uint32_t>{packed(0x91, 63, 1)}));
    EXPECT_EQ(state.songClock.load(), 45);
}

TEST_F(SongTimer, TheClockStandsStillWhilePausedAndTheSongStillEnds) {
    start({{0, 0x91, 60, 1}, {40, 0x91, 61, 1}});
    tick();
    state.paused.store(1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(tick().empty());
    }
    EXPECT_EQ(state.songClock.load(), 25);
    EXPECT_TRUE(songEvents.head->next == songEvents.cursor);
    state.paused.store(0);
    EXPECT_EQ(tick(), (std::vector<uint32_t>{packed(0x91, 61, 1)}));
    EXPECT_EQ(state.songPlaying.load(), 0);

    // The end of the song is not held back by a pause.
    state.paused.store(1);
    tick();
    EXPECT_EQ(fake::notifications(), (std::vector<uintptr_t>{NOTIFY_SONG_END}));
    EXPECT_FALSE(fake::timerRunning());
    EXPECT_FALSE(fake::midiIsOpen());
}

// Every melody-channel message with a non-zero second byte drops a sprite at the lane of its first
// byte; with the melody muted none of them is heard.
TEST_F(SongTimer, MutedMelodySpawnsWithoutBeingSent) {
    start({{0, 0x90, 60, 100},    // note on: lane 352
           {0, 0x90, 61, 0},      // velocity 0: nothing at all
           {0, 0x80, 62, 64},     // note off with a release velocity: lane 448
           {0, 0xB0, 7, 100},     // control change 7: lane 0
           {0, 0xC0, 60, 0},      // program change: never spawns
           {0, 0x90, 40, 90},     // outside the note table: lane 0
           {0, 0x91, 60, 100}});  // accompaniment: sent, no sprite
    EXPECT_EQ(tick(), (std::vector<uint32_t>{packed(0x91, 60, 100)}));

    std::vector<float> lanes;
    for (const SpriteList* list : {&elves, &presents}) {
        for (const Sprite* s = list->head; s != nullptr; s = s->next) {
            lanes.push_back(s->x);
            EXPECT_EQ(s->y, -64.0f);
            EXPECT_EQ(s->width, 64);
            EXPECT_EQ(s->height, 64);
            EXPECT_EQ(s->vx, 0.0f);
            EXPECT_EQ(s->vy, 150.0f);
        }
    }
    std::sort(lanes.begin(), lanes.end());
    EXPECT_EQ(lanes, (std::vector<float>{0, 0, 352, 448}));
}

TEST_F(SongTimer, UnmutedMelodyIsSentAndStillSpawns) {
    settings.muteMelody = 0;
    start({{0, 0x90, 60, 100}, {0, 0x90, 61, 0}});
    EXPECT_EQ(tick(), (std::vector<uint32_t>{packed(0x90, 60, 100), packed(0x90, 61, 0)}));
    EXPECT_EQ(countOf(elves) + countOf(presents), 1);
}

// The list is chosen by one draw of the runtime library's generator, seeded with the system time.
TEST_F(SongTimer, TheSystemTimeSeedChoosesTheList) {
    struct Case {
        uint32_t systemTime;
        bool elf;  // the first draw after that seed is odd
    };
    const std::vector<Case> cases = {{0, false}, {1, true},      {2, true},
                                     {3, false}, {12345, false}, {1001, true}};
    std::vector<Note> notes;
    for (size_t i = 0; i < cases.size(); ++i) {
        notes.push_back({static_cast<int32_t>(25 * i), 0x90, 60, 100});
    }
    start(notes);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "seed " << c.systemTime);
        int elvesBefore = countOf(elves), presentsBefore = countOf(presents);
        fake::setSystemTime(c.systemTime);
        tick();
        EXPECT_EQ(countOf(elves) - elvesBefore, c.elf ? 1 : 0);
        EXPECT_EQ(countOf(presents) - presentsBefore, c.elf ? 0 : 1);
    }
}

TEST_F(SongTimer, SpawnsOfOneMillisecondGoToOneList) {
    start({{0, 0x90, 55, 1}, {0, 0x90, 56, 1}, {0, 0x90, 57, 1}});
    fake::setSystemTime(1);
    tick();
    EXPECT_EQ(countOf(elves), 3);
    EXPECT_EQ(countOf(presents), 0);
}

// Notes 51 to 66 rise through the lanes left to right, 32 px a note but for the two keyboard gaps
// (no lane at 160 or 416); every other note falls at 0.
TEST(NoteToLane, SixteenNotesHaveALaneAndEveryOtherNoteFallsAtZero) {
    int32_t expected = 0;
    for (int note = 0; note < 256; ++note) {
        if (note >= 51 && note <= 66) {
            expected += expected == 128 || expected == 384 ? 64 : 32;
        }
        EXPECT_EQ(noteToLane(static_cast<uint8_t>(note)), note > 66 ? 0 : expected)
            << "note " << note;
        EXPECT_EQ(noteToLane(static_cast<uint8_t>(note)) % 32, 0);
    }
    EXPECT_EQ(noteToLane(66), 576);
    EXPECT_EQ(noteToLane(66) + SPRITE_SIZE, FIELD_WIDTH);
}

// A start that fails gives back what it took, says so with the paused bracket, and plays nothing.
TEST_F(SongTimer, AFailedStartReleasesWhatItTookAndTellsThePlayer) {
    struct Case {
        const char* name;
        fake::Op failing;
    };
    for (const Case& c :
         {Case{"MIDI output", fake::Op::MidiOpen}, Case{"periodic timer", fake::Op::TimerStart}}) {
        SCOPED_TRACE(c.name);
        testing::freshGame();
        fake::failAlways(c.failing);
        std::vector<int> pausedDuringBox;
        fake::onErrorBox([&](const char*) { pausedDuringBox.push_back(state.paused.load()); });
        const uint8_t message[4] = {0x90, 60, 100, 0};
        songEvents.insert(message, 0, 1);

        EXPECT_EQ(startSongTimer(), 0);
        EXPECT_EQ(fake::errorBoxes(), (std::vector<std::string>{"Unable to start midi timer."}));
        EXPECT_EQ(pausedDuringBox, (std::vector<int>{1}));
        EXPECT_EQ(state.paused.load(), 0);
        EXPECT_FALSE(fake::midiIsOpen());
        EXPECT_EQ(state.midiOut, nullptr);
        EXPECT_EQ(state.songPlaying.load(), 0);
        EXPECT_FALSE(fake::timerRunning());
    }
}

TEST_F(SongTimer, AFailedStopIsToldAndTheSongEndsAllTheSame) {
    for (fake::Op failing : {fake::Op::TimerStop, fake::Op::MidiClose}) {
        testing::freshGame();
        start({});
        fake::failAlways(failing);
        std::vector<int> pausedDuringBox;
        std::vector<size_t> notifiedDuringBox;
        fake::onErrorBox([&](const char*) {
            pausedDuringBox.push_back(state.paused.load());
            notifiedDuringBox.push_back(fake::notifications().size());
        });
        tick();
        tick();
        EXPECT_EQ(fake::errorBoxes(), (std::vector<std::string>{"Could not close Midi out."}));
        EXPECT_EQ(pausedDuringBox, (std::vector<int>{1}));
        EXPECT_EQ(state.paused.load(), 0);
        // The song's end is posted after the box has closed.
        EXPECT_EQ(notifiedDuringBox, (std::vector<size_t>{0}));
        EXPECT_EQ(fake::notifications(), (std::vector<uintptr_t>{NOTIFY_SONG_END}));
    }
}

TEST_F(SongTimer, TeardownStopsTheTimerBeforeClosingTheOutput) {
    start({{0, 0x91, 60, 100}, {500, 0x81, 60, 0}});
    tick();
    fake::clearCalls();
    stopSongTimerForTeardown();
    EXPECT_EQ(fake::callLines(), (std::vector<std::string>{"timerStopAndWait 1", "midiClose"}));
    EXPECT_FALSE(fake::timerRunning());
    EXPECT_FALSE(fake::midiIsOpen());
    EXPECT_EQ(state.midiOut, nullptr);
    EXPECT_TRUE(fake::notifications().empty());
    songEvents.clear();

    // Again, or with nothing playing: nothing more to close.
    fake::clearCalls();
    stopSongTimerForTeardown();
    EXPECT_EQ(fake::callLines(), (std::vector<std::string>{"timerStopAndWait 1"}));
}

TEST_F(SongTimer, TeardownAfterTheSongEndedClosesNothingTwice) {
    start({});
    tick();
    tick();
    fake::clearCalls();
    stopSongTimerForTeardown();
    EXPECT_EQ(fake::callLines(), (std::vector<std::string>{"timerStopAndWait 1"}));
}

// The timer's thread adds sprites while the window's thread passes over the lists; both hold
// spriteLock (the thread sanitizer build checks that nothing else is shared). Under the lock the
// window's thread always finds whole lists: every node a finished spawn (lane, place, size and
// speed as spawned), the tail last, and never fewer sprites than it found before.
TEST_F(SongTimer, SpawnsFromTheTimerThreadTakeTheSpriteLock) {
    std::vector<Note> notes;
    for (int i = 0; i < 400; ++i) {
        notes.push_back({i, 0x90, static_cast<uint8_t>(51 + i % 16), 100});
    }
    start(notes);
    std::atomic<bool> done{false};
    std::thread timerThread([&] {
        while (fake::timerRunning()) {
            fake::tickTimer();
        }
        done.store(true);
    });
    auto wholeList = [](const SpriteList& list) {
        int n = 0;
        const Sprite* last = nullptr;
        for (const Sprite* s = list.head; s != nullptr; s = s->next) {
            const bool lane = s->x >= 32.0f && s->x <= 576.0f && static_cast<int>(s->x) % 32 == 0 &&
                              s->x != 160.0f && s->x != 416.0f;
            EXPECT_TRUE(lane && s->y == -64.0f && s->width == 64 && s->height == 64 &&
                        s->vx == 0.0f && s->vy == 150.0f)
                << s->x << "," << s->y;
            last = s;
            ++n;
        }
        EXPECT_EQ(list.tail, last);
        return n;
    };
    int seen = 0;
    while (!done.load()) {
        std::lock_guard<std::mutex> hold(spriteLock);
        const int now = wholeList(elves) + wholeList(presents);
        EXPECT_GE(now, seen);
        seen = now;
        if (HasFailure()) {
            break;
        }
    }
    timerThread.join();
    EXPECT_EQ(countOf(elves) + countOf(presents), 400);
    EXPECT_EQ(fake::notifications(), (std::vector<uintptr_t>{NOTIFY_SONG_END}));
}

}  // namespace
}  // namespace snowtone
