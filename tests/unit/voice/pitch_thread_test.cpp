#include "voice/pitch_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "app/game_state.h"
#include "platform/fake/fake_platform.h"
#include "playfield/sprite_list.h"
#include "rules/game_rules.h"
#include "tests/support/fresh_game.h"
#include "tests/unit/voice/tones.h"

namespace snowtone {
namespace {

using namespace std::chrono_literals;
using testing::harmonics;
using testing::mixed;
using testing::tone;

class PitchThread : public testing::FreshGame {
  protected:
    void TearDown() override {
        stopPitchThread();
        state.analysisBuffer = nullptr;
        FreshGame::TearDown();
    }
    std::vector<int16_t> block = std::vector<int16_t>(1024, 0);
};

// A new song starts with register 0 whoever sang the last one: a woman's song, then a low
// voice's, then a bass's.
TEST_F(PitchThread, EachSongStartsAgainAtRegisterZero) {
    struct Song {
        std::vector<int32_t> readings;
        int32_t octaves;
    };
    const Song songs[] = {
        {{392, 440, 0, 494, 523, 587, 659}, 1},
        {{196, 220, 0, 247, 262}, 0},
        {{98, 110, 0, 82, 87, 98, 110}, -1},
    };
    for (const Song& song : songs) {
        startPitchThread();
        EXPECT_EQ(singerRegister.octaves, 0);
        for (int32_t p : song.readings) {
            followSinger(singerRegister, p);
        }
        EXPECT_EQ(singerRegister.octaves, song.octaves);
        stopPitchThread();
    }
}

// Once the singer is known to be a woman an octave up, a band's bass louder than her voice under
// it is no note of hers: her G#4 goes to the G# lane, not the bass's E3 to the E lane.
TEST_F(PitchThread, AVoiceAboveTheLanesIsReadOverALouderBassUnderIt) {
    block = mixed(harmonics(415.3, 0.4, 2500.0, {1.0, 0.5, 0.3}),
                  harmonics(164.8, 0.1, 5000.0, {1.0, 0.4, 0.2}));
    state.analysisBuffer = block.data();
    startPitchThread();
    ASSERT_NE(state.bufferReady, nullptr);
    for (int32_t p : {392, 440, 0, 494, 523, 587, 659}) {
        followSinger(singerRegister, p);
    }
    ASSERT_EQ(singerRegister.octaves, 1);
    state.bufferReady->set();
    ASSERT_TRUE(fake::waitForNotifications(1, 10s));
    EXPECT_EQ(state.detectedLane.load(), 288);
    stopPitchThread();
}

// A woman's C#4 goes to the C#3 lane while its sprite falls into the band, and to the C#4 lane
// when the sprite falls there; held there, it stays while the next C#3 sprite is still above the
// band. The thread reads the lists while the song adds to them and the frame takes from them.
TEST_F(PitchThread, TheFallingSpritesTellTheOctaveWhileTheyFall) {
    block = tone(277.18, 0.4, 6000.0);
    state.analysisBuffer = block.data();
    startPitchThread();
    ASSERT_NE(state.bufferReady, nullptr);
    std::atomic<bool> done{false};
    std::thread song([&done] {
        while (!done.load()) {
            std::lock_guard<std::mutex> hold(spriteLock);
            presents.add(0, SPAWN_Y, SPRITE_SIZE, SPRITE_SIZE, 0, FALL_SPEED);
            presents.clear();
        }
    });
    const struct {
        float x;
        float y;
        int32_t lane;
    } steps[] = {{32, BAND_TOP, 32},
                 {480, BAND_TOP, 480},
                 {32, BAND_TOP - FALL_SPEED / 8, 480},
                 {32, BAND_TOP, 32}};
    size_t heard = 0;
    for (const auto& step : steps) {
        {
            std::lock_guard<std::mutex> hold(spriteLock);
            elves.clear();
            elves.add(step.x, step.y, SPRITE_SIZE, SPRITE_SIZE, 0, FALL_SPEED);
        }
        state.bufferReady->set();
        ASSERT_TRUE(fake::waitForNotifications(++heard, 10s));
        EXPECT_EQ(state.detectedLane.load(), step.lane);
    }
    done.store(true);
    song.join();
    stopPitchThread();
}

TEST_F(PitchThread, EachBlockGivesOneNotificationWithItsLane) {
    block = tone(220.0, 0.4, 6000.0);
    state.analysisBuffer = block.data();
    startPitchThread();
    ASSERT_NE(state.pitchThread, nullptr);
    ASSERT_NE(state.bufferReady, nullptr);

    state.bufferReady->set();
    ASSERT_TRUE(fake::waitForNotifications(1, 10s));
    EXPECT_EQ(state.detectedLane.load(), 320);

    // The window has taken the result, so the buffer may be refilled.
    block = tone(329.63, 1.1, 6000.0);
    state.analysisBuffer = block.data();
    state.bufferReady->set();
    ASSERT_TRUE(fake::waitForNotifications(2, 10s));
    EXPECT_EQ(state.detectedLane.load(), 576);

    stopPitchThread();
    EXPECT_EQ(fake::notifications(), (std::vector<uintptr_t>{NOTIFY_PITCH, NOTIFY_PITCH}));
}

TEST_F(PitchThread, SilentBlockPublishesNoLaneAndStillNotifies) {
    state.detectedLane.store(192);
    state.analysisBuffer = block.data();
    startPitchThread();
    state.bufferReady->set();
    ASSERT_TRUE(fake::waitForNotifications(1, 10s));
    EXPECT_EQ(state.detectedLane.load(), -1);
    stopPitchThread();
    EXPECT_EQ(fake::notifications(), std::vector<uintptr_t>{NOTIFY_PITCH});
}

// Stopping wakes the waiting thread, which ends without analysing anything; stopping again, or
// before anything ran, is harmless, and a new start gets a fresh thread and event.
TEST_F(PitchThread, StopsPromptlyWhileWaitingAndOnlyOnce) {
    stopPitchThread();
    EXPECT_EQ(state.pitchThread, nullptr);
    EXPECT_EQ(state.bufferReady, nullptr);

    state.analysisBuffer = block.data();
    startPitchThread();
    stopPitchThread();
    EXPECT_EQ(state.pitchThread, nullptr);
    EXPECT_EQ(state.bufferReady, nullptr);
    EXPECT_TRUE(fake::notifications().empty());
    stopPitchThread();
    EXPECT_EQ(state.pitchThread, nullptr);

    startPitchThread();
    ASSERT_NE(state.bufferReady, nullptr);
    state.bufferReady->set();
    EXPECT_TRUE(fake::waitForNotifications(1, 10s));
    stopPitchThread();
    EXPECT_EQ(fake::notifications(), std::vector<uintptr_t>{NOTIFY_PITCH});
}

}  // namespace
}  // namespace snowtone
