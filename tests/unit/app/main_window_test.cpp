#include "app/main_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/game_state.h"
#include "app/resource_ids.h"
#include "draw/canvas.h"
#include "platform/fake/fake_platform.h"
#include "playfield/sprite_list.h"
#include "song/song_events.h"
#include "tests/support/fresh_game.h"
#include "tests/unit/song/song_fixtures.h"
#include "tests/unit/voice/tones.h"
#include "voice/pitch_thread.h"

namespace snowtone {
namespace {

using namespace std::chrono_literals;
using fake::Op;
using testing::Bytes;

// One melody note and one accompaniment note, a quarter note long each, at 120 beats a minute.
Bytes shortSong() {
    using namespace testing;
    return concat(
        {quarterHeader(1, 1, 480), track(concat({setTempo(0, 500000),
                                                 {0x00, 0x90, 60, 100, 0x00, 0x91, 48, 90},
                                                 {0x83, 0x60, 0x80, 60, 0, 0x00, 0x81, 48, 0},
                                                 END_OF_TRACK}))});
}

size_t countOf(const SpriteList& list) {
    size_t n = 0;
    for (const Sprite* s = list.head; s != nullptr; s = s->next) {
        ++n;
    }
    return n;
}

size_t indexOf(const std::vector<std::string>& lines, const std::string& prefix) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(prefix, 0) == 0) {
            return i;
        }
    }
    return lines.size();
}

class MainWindow : public testing::FreshGame {
  protected:
    void SetUp() override {
        FreshGame::SetUp();
        ASSERT_FALSE(songs.path().empty());
        fake::setExecutablePath(songs.path() + "/snowtone");
        loadWindowTexts();
        createWindowResources();
        fake::clearCalls();
    }
    void TearDown() override {
        // Whatever a test left running ends as the window's destruction ends it.
        if (!state.backBuffer.empty() || state.captureDevice != nullptr ||
            state.pitchThread != nullptr) {
            onDestroy();
        }
        FreshGame::TearDown();
    }

    void addSong(const std::string& name = "carol.mid") { songs.write(name, shortSong()); }

    // Delivers what the other threads posted, as the backend does on the UI thread.
    void deliverNotifications() {
        for (uintptr_t code : fake::drainNotifications()) {
            onGameNotify(static_cast<uint32_t>(code));
        }
    }

    // Ticks the song timer until it stops itself.
    void playToTheEnd() {
        for (int i = 0; i < 1000 && fake::timerRunning(); ++i) {
            fake::setTick(static_cast<uint32_t>(i) * 25);
            fake::tickTimer();
        }
        ASSERT_FALSE(fake::timerRunning());
    }

    testing::TempDir songs;
};

TEST_F(MainWindow, StartUpLoadsTheTextsAndMakesEverythingInItsOrder) {
    testing::freshGame();
    fake::setExecutablePath("/opt/games/snowtone/snowtone");
    loadWindowTexts();
    createWindowResources();
    EXPECT_STREQ(state.windowTitle, "Snowtone");
    EXPECT_TRUE(fake::callLines().empty());
    // The back buffer and the four pictures, each at its own size, from inside the program.
    const struct {
        const draw::Canvas& canvas;
        int width, height;
    } made[] = {{state.backBuffer, 640, 440},
                {state.elfPicture, 64, 64},
                {state.keyboardPicture, 640, 64},
                {state.sackPicture, 64, 64},
                {state.presentPicture, 64, 64}};
    for (const auto& m : made) {
        EXPECT_EQ(m.canvas.width, m.width);
        EXPECT_EQ(m.canvas.height, m.height);
    }
    EXPECT_STREQ(state.songFolder, "/opt/games/snowtone");
    // Nothing plays until File > Start.
    EXPECT_FALSE(fake::timerRunning());
    EXPECT_FALSE(fake::captureIsOpen());
}

TEST_F(MainWindow, APaintShowsTheFieldAndAnIdleFieldAsksForNoMore) {
    onPaint({0, 0, 640, 440});
    // The keyboard strip stands at the bottom of the field; the sack rests above it.
    EXPECT_EQ(fake::windowPixel(5, 439), 0xFFFFFFu);
    EXPECT_EQ(fake::windowPixel(50, 439), 0x000000u);
    EXPECT_EQ(fake::windowPixel(30, 440 - 100), state.sackPicture.at(30, 440 - 100 - 312));
    EXPECT_NE(fake::windowPixel(30, 440 - 100), 0u);
    EXPECT_EQ(fake::frameRequests(), 0);
}

// Whatever changes the picture asks for a frame: a new game (its score), a new lane for the sack,
// a sprite; a song that plays keeps the frames coming.
TEST_F(MainWindow, WhatChangesThePictureAsksForAFrame) {
    addSong();
    onPaint({0, 0, 640, 440});
    ASSERT_EQ(fake::frameRequests(), 0);
    onCommand(CMD_START);
    EXPECT_EQ(fake::frameRequests(), 1);

    state.detectedLane.store(256);
    onGameNotify(NOTIFY_PITCH);
    EXPECT_EQ(fake::frameRequests(), 2);
    onGameNotify(NOTIFY_PITCH);  // the same lane again changes nothing
    EXPECT_EQ(fake::frameRequests(), 2);

    fake::setTick(25);
    fake::tickTimer();  // the melody note drops a sprite
    EXPECT_EQ(countOf(elves) + countOf(presents), 1u);
    EXPECT_EQ(fake::frameRequests(), 3);

    {
        std::lock_guard<std::mutex> hold(spriteLock);
        elves.clear();
        presents.clear();
    }
    state.sackX = state.sackTargetX;
    fake::setTick(40);
    onPaint({0, 0, 640, 440});
    EXPECT_EQ(fake::frameRequests(), 4) << "the song plays on";
    playToTheEnd();
    deliverNotifications();
    fake::setTick(30000);
    onPaint({0, 0, 640, 440});
    EXPECT_EQ(fake::frameRequests(), 4) << "after the song, at rest";
}

TEST_F(MainWindow, OtherCommandsGoToTheDefaultHandling) {
    for (int command : {0, 1, 2, 103, 106, 109, 32770, 32772, 65535}) {
        EXPECT_EQ(onCommand(command), 0) << command;
    }
    EXPECT_TRUE(fake::callLines().empty());
    EXPECT_EQ(state.paused.load(), 0);
}

TEST_F(MainWindow, ExitDestroysTheWindow) {
    int destroyed = 0;
    fake::onDestroyWindow([&] { ++destroyed; });
    EXPECT_EQ(onCommand(CMD_EXIT), 1);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(MainWindow, AboutPausesUntilItsOkOrCancel) {
    std::vector<int> pausedInside;
    fake::onAboutDialog([&] {
        pausedInside.push_back(state.paused.load());
        onAboutDialogEnd();
    });
    EXPECT_EQ(onCommand(CMD_ABOUT), 1);
    EXPECT_EQ(pausedInside, (std::vector<int>{1}));
    EXPECT_EQ(state.paused.load(), 0);
    EXPECT_EQ(fake::aboutDialogs(), 1);
}

TEST_F(MainWindow, AnAboutThatCannotShowLeavesTheGamePaused) {
    fake::failCall(Op::AboutDialog, 1);
    EXPECT_EQ(onCommand(CMD_ABOUT), 1);
    EXPECT_EQ(state.paused.load(), 1);
    EXPECT_EQ(fake::aboutDialogs(), 0);
}

TEST_F(MainWindow, StartWithNoSongSaysSoAndChangesNothing) {
    state.score = 7;
    EXPECT_EQ(onCommand(CMD_START), 1);
    EXPECT_EQ(fake::errorBoxes(), (std::vector<std::string>{"Unable to load midi files."}));
    EXPECT_TRUE(fake::startEnabledCalls().empty());
    EXPECT_EQ(state.score, 7);
    EXPECT_FALSE(fake::timerRunning());
    EXPECT_FALSE(fake::captureIsOpen());
    EXPECT_EQ(state.paused.load(), 0);
}

TEST_F(MainWindow, StartWithAnUnreadableSongDoesNothingAndSaysNothing) {
    songs.write("broken.mid", std::string("MThd nonsense"));
    state.score = 7;
    onCommand(CMD_START);
    EXPECT_TRUE(fake::errorBoxes().empty());
    EXPECT_TRUE(fake::startEnabledCalls().empty());
    EXPECT_EQ(state.score, 7);
    EXPECT_FALSE(fake::timerRunning());
}

TEST_F(MainWindow, StartPlaysTheSongAndListens) {
    addSong();
    state.score = 7;
    onCommand(CMD_START);
    EXPECT_TRUE(fake::errorBoxes().empty());
    EXPECT_EQ(fake::startEnabledCalls(), (std::vector<int>{0}));
    EXPECT_EQ(state.score, 0);
    EXPECT_TRUE(fake::timerRunning());
    EXPECT_TRUE(fake::midiIsOpen());
    EXPECT_TRUE(fake::captureIsOpen());
    EXPECT_TRUE(fake::captureIsRecording());
    EXPECT_NE(state.pitchThread, nullptr);
    const auto lines = fake::callLines();
    EXPECT_LT(indexOf(lines, "setStartEnabled 0"), indexOf(lines, "timerStart"));
    EXPECT_LT(indexOf(lines, "timerStart"), indexOf(lines, "captureOpen"));
    EXPECT_LT(indexOf(lines, "captureOpen"), indexOf(lines, "captureStart"));
}

TEST_F(MainWindow, ASongThatCannotPlayLeavesStartUsableAndOpensNoMicrophone) {
    for (Op failing : {Op::MidiOpen, Op::TimerStart}) {
        SCOPED_TRACE(static_cast<int>(failing));
        testing::freshGame();
        fake::setExecutablePath(songs.path() + "/snowtone");
        createWindowResources();
        addSong();
        fake::failAlways(failing);
        onCommand(CMD_START);
        EXPECT_EQ(fake::errorBoxes(), (std::vector<std::string>{"Unable to start midi timer."}));
        EXPECT_EQ(fake::startEnabledCalls(), (std::vector<int>{0, 1}));
        EXPECT_EQ(fake::callCount(Op::CaptureOpen), 0);
        EXPECT_EQ(state.pitchThread, nullptr);
        EXPECT_EQ(state.paused.load(), 0);
    }
}

TEST_F(MainWindow, ASongPlaysOnWithoutAMicrophoneAndStillEnds) {
    addSong();
    fake::failAlways(Op::CaptureOpen);
    onCommand(CMD_START);
    EXPECT_EQ(fake::errorBoxes(), (std::vector<std::string>{"Could not open wave in device."}));
    EXPECT_TRUE(fake::timerRunning());
    playToTheEnd();
    deliverNotifications();
    EXPECT_EQ(fake::startEnabledCalls(), (std::vector<int>{0, 1}));
    EXPECT_EQ(fake::errorBoxes().size(), 1u);
}

// The whole round: a song plays, a sung tone moves the sack, the song ends, the microphone
// closes, the pitch thread ends and Start can be given again; sprites that still fall stay.
TEST_F(MainWindow, AGameRunsFromStartToItsEndAndAgain) {
    addSong();
    onCommand(CMD_START);
    const std::vector<int16_t> voice = testing::tone(208.0, 0.0, 8000.0, 2048);  // lane 288
    ASSERT_TRUE(fake::feedSamples(voice.data(), voice.size()));
    ASSERT_TRUE(fake::waitForNotifications(1, 10s));
    deliverNotifications();
    EXPECT_EQ(state.sackTargetX, 288);
    EXPECT_EQ(state.analysisIdle.load(), 1);

    playToTheEnd();
    EXPECT_EQ(countOf(elves) + countOf(presents), 1u);
    EXPECT_EQ(fake::notifications(), (std::vector<uintptr_t>{NOTIFY_SONG_END}));
    deliverNotifications();
    EXPECT_FALSE(fake::captureIsOpen());
    EXPECT_EQ(fake::startEnabledCalls(), (std::vector<int>{0, 1}));
    EXPECT_EQ(fake::notifications(), (std::vector<uintptr_t>{NOTIFY_CAPTURE_CLOSED}));
    deliverNotifications();
    EXPECT_EQ(state.pitchThread, nullptr);
    EXPECT_EQ(state.bufferReady, nullptr);
    EXPECT_EQ(countOf(elves) + countOf(presents), 1u);

    // The next Start plays the next song (the same one, the only one) from a score of 0.
    state.score = 3;
    onCommand(CMD_START);
    EXPECT_EQ(state.score, 0);
    EXPECT_TRUE(fake::timerRunning());
    EXPECT_EQ(fake::startEnabledCalls(), (std::vector<int>{0, 1, 0}));
    EXPECT_TRUE(fake::errorBoxes().empty());
}

// What each notification shows the player: a pitch moves the sack's aim (not for "no lane"), the
// song's end frees File > Start; a code the game does not know changes nothing at all.
TEST_F(MainWindow, EachNotificationChangesWhatItNamesAndNothingElse) {
    struct Case {
        uint32_t code;
        int32_t lane;
        int32_t targetAfter;
        bool enablesStart;
    };
    const Case cases[] = {
        {NOTIFY_PITCH, 192, 192, false},
        {NOTIFY_PITCH, 0, 0, false},
        {NOTIFY_PITCH, -1, 64, false},
        {NOTIFY_SONG_END, 192, 64, true},
        {NOTIFY_CAPTURE_CLOSED, 192, 64, false},
        {0, 192, 64, false},
        {12, 192, 64, false},
        // Not a pitch, though its low 16 bits are: only the Windows message has a width to cut.
        {NOTIFY_PITCH | 0x50000, 448, 64, false},
        {NOTIFY_SONG_END | 0x10000, 192, 64, false},
        {0xFFFFFFFF, 192, 64, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const size_t enabledBefore = fake::startEnabledCalls().size();
        state.sackTargetX = 64;
        state.analysisIdle.store(0);
        state.detectedLane.store(c.lane);
        state.paused.store(1);  // pausing changes nothing here
        onGameNotify(c.code);
        EXPECT_EQ(state.sackTargetX, c.targetAfter);
        EXPECT_EQ(state.analysisIdle.load(), c.code == NOTIFY_PITCH ? 1 : 0);
        const auto enabled = fake::startEnabledCalls();
        EXPECT_EQ(std::vector<int>(enabled.begin() + enabledBefore, enabled.end()),
                  c.enablesStart ? std::vector<int>{1} : std::vector<int>{});
        EXPECT_TRUE(fake::errorBoxes().empty());
    }
}

// Each occasion ends only its own pause: leaving the move loop does not undo a minimize, nor does
// restoring end the move loop's.
TEST_F(MainWindow, MinimizingPausesAndRestoringResumes) {
    struct Step {
        void (*event)();
        int pausedAfter;
    };
    const Step steps[] = {
        {onMinimized, 1},     {onRestored, 0},     {onEnterSizeMove, 1}, {onExitSizeMove, 0},
        {onMinimized, 1},     {onExitSizeMove, 1}, {onRestored, 0},      {onEnterSizeMove, 1},
        {onEnterSizeMove, 1}, {onRestored, 1},     {onExitSizeMove, 0},
    };
    for (const Step& step : steps) {
        fake::clearCalls();
        step.event();
        EXPECT_EQ(state.paused.load(), step.pausedAfter);
        // Only the end of the whole pause touches the window: the field moves on from a frame.
        EXPECT_EQ(fake::callLines(), step.pausedAfter == 0
                                         ? std::vector<std::string>{"requestFrame"}
                                         : std::vector<std::string>{});
    }
}

// The window brought back while About or an error box is open: the song stays paused under the
// box, and runs on once the box has gone.
TEST_F(MainWindow, RestoringTheWindowUnderABoxKeepsTheGamePaused) {
    std::vector<int> pausedAfterRestore;
    auto minimizeAndRestore = [&] {
        onMinimized();
        onRestored();
        pausedAfterRestore.push_back(state.paused.load());
    };
    fake::onAboutDialog([&] {
        minimizeAndRestore();
        onAboutDialogEnd();
    });
    fake::onErrorBox([&](const char*) { minimizeAndRestore(); });
    onCommand(CMD_ABOUT);
    EXPECT_EQ(state.paused.load(), 0);
    showErrorBox("Unable to load midi files.");
    EXPECT_EQ(state.paused.load(), 0);
    EXPECT_EQ(pausedAfterRestore, (std::vector<int>{1, 1}));

    // A box inside About, and a box that closes while the window is minimized.
    pausedAfterRestore.clear();
    fake::onAboutDialog([&] {
        showErrorBox("Unable to load midi files.");
        pausedAfterRestore.push_back(state.paused.load());
        onAboutDialogEnd();
    });
    fake::onErrorBox([](const char*) {});
    onCommand(CMD_ABOUT);
    onMinimized();
    showErrorBox("Unable to load midi files.");
    pausedAfterRestore.push_back(state.paused.load());
    onRestored();
    pausedAfterRestore.push_back(state.paused.load());
    EXPECT_EQ(pausedAfterRestore, (std::vector<int>{1, 1, 0}));
}

TEST_F(MainWindow, DestroyMidSongClosesTheMicrophoneFirstThenStopsTheSongAndReleases) {
    addSong();
    onCommand(CMD_START);
    fake::tickTimer();
    fake::clearCalls();
    onDestroy();
    const auto lines = fake::callLines();
    const size_t reset = indexOf(lines, "captureStop");
    const size_t close = indexOf(lines, "captureClose");
    const size_t timer = indexOf(lines, "timerStopAndWait");
    const size_t midi = indexOf(lines, "midiClose");
    ASSERT_LT(midi, lines.size());
    EXPECT_LT(reset, close);
    EXPECT_LT(close, timer);
    EXPECT_LT(timer, midi);
    EXPECT_TRUE(state.backBuffer.empty());
    EXPECT_EQ(state.paused.load(), 1);
    EXPECT_FALSE(fake::timerRunning());
    EXPECT_FALSE(fake::midiIsOpen());
    EXPECT_FALSE(fake::captureIsOpen());
    EXPECT_EQ(state.pitchThread, nullptr);
    EXPECT_EQ(countOf(elves) + countOf(presents), 0u);
    EXPECT_EQ(songEvents.head, nullptr);
    EXPECT_TRUE(fake::errorBoxes().empty());
}

TEST_F(MainWindow, ReleaseFreesThePicturesOnceAndAFreshStateHasNothingToFree) {
    onDestroy();
    for (const draw::Canvas* c : {&state.backBuffer, &state.elfPicture, &state.keyboardPicture,
                                  &state.sackPicture, &state.presentPicture}) {
        EXPECT_TRUE(c->empty());
    }
    // A second teardown has nothing left to release, and a paint then draws nothing.
    releaseResources();
    testing::freshGame();
    fake::setExecutablePath("/opt/games/snowtone/snowtone");
    releaseResources();
    EXPECT_TRUE(state.backBuffer.empty());
    createWindowResources();
    EXPECT_STREQ(state.songFolder, "/opt/games/snowtone");
}

// The song before's close notice is handled only after the next Start (an input event of the
// same main-loop pass comes first): it belongs to that song, and the new one goes on listening.
TEST_F(MainWindow, ALateCloseNoticeLeavesTheNextSongListening) {
    addSong();
    onCommand(CMD_START);
    playToTheEnd();
    deliverNotifications();
    const std::vector<uintptr_t> late = fake::drainNotifications();
    ASSERT_EQ(late, std::vector<uintptr_t>{NOTIFY_CAPTURE_CLOSED});

    onCommand(CMD_START);
    ASSERT_TRUE(fake::captureIsRecording());
    for (uintptr_t code : late) {
        onGameNotify(code);
    }
    EXPECT_NE(state.pitchThread, nullptr) << "the new song's pitch thread was stopped";
    const std::vector<int16_t> voice = testing::tone(208.0, 0.0, 8000.0, 2048);  // lane 288
    ASSERT_TRUE(fake::feedSamples(voice.data(), voice.size()));
    ASSERT_TRUE(fake::waitForNotifications(1, 2s)) << "the sung tone found nobody to read it";
    deliverNotifications();
    EXPECT_EQ(state.sackTargetX, 288);
}

// The microphone's own thread keeps handing samples over while the song ends and while the
// window goes: the stop and the close must wait for it, or the buffers would be freed under it
// (the sanitizer builds catch that).
TEST_F(MainWindow, TheMicrophoneThreadIsDoneBeforeItsBuffersGo) {
    const std::vector<int16_t> voice = testing::tone(250.0, 0.0, 8000.0, 2048);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        testing::freshGame();
        fake::setExecutablePath(songs.path() + "/snowtone");
        addSong();
        createWindowResources();
        onCommand(CMD_START);
        ASSERT_TRUE(fake::startDeviceThread(voice));
        ASSERT_TRUE(fake::waitForNotifications(1, 10s));
        if (round % 2 == 0) {
            onGameNotify(NOTIFY_SONG_END);
            EXPECT_FALSE(fake::captureIsOpen());
            EXPECT_EQ(state.analysisBuffer, nullptr);
        } else {
            onDestroy();
        }
        EXPECT_EQ(state.pitchThread, nullptr);
        for (uintptr_t code : fake::drainNotifications()) {
            EXPECT_TRUE(code == NOTIFY_PITCH || code == NOTIFY_CAPTURE_CLOSED) << code;
        }
        onDestroy();
    }
}

}  // namespace
}  // namespace snowtone
