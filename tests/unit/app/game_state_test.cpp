/*
 * Checks the defaults of a newly built GameSettings, and that showErrorBox sets the shared paused
 * flag only while its box is open; the fixture resets the game around each test.
 */
#include "app/game_state.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_platform.h"
#include "tests/support/fresh_game.h"

namespace snowtone {
namespace {

using GameStateTest = testing::FreshGame;

TEST_F(GameStateTest, SettingsStartAtTheirBuiltInValues) {
    const GameSettings s;
    EXPECT_EQ(s.fieldWidth, 640);
    EXPECT_EQ(s.fieldHeight, 440);
    EXPECT_EQ(s.scoreFontHeight, 20);
    EXPECT_EQ(s.muteMelody, 1);
    EXPECT_EQ(s.timerPeriodMs, 25u);
    EXPECT_EQ(s.ticksPerPeriod, 25u);
    EXPECT_EQ(s.ticksPerQuarter, 1.0f);
    EXPECT_EQ(s.captureSamples, 4096u);
    EXPECT_EQ(s.captureBuffers, 8u);
    EXPECT_EQ(s.sampleRate, 8000u);
    EXPECT_EQ(s.captureChannels, 1);
    EXPECT_EQ(s.captureBits, 16);
}

TEST_F(GameStateTest, AnErrorBoxPausesTheGameWhileItIsOpenWhateverCameBefore) {
    std::vector<int> pausedWhileOpen;
    // Runs inside showErrorBox, the only moment at which the raised flag can be seen.
    fake::onErrorBox([&](const char*) { pausedWhileOpen.push_back(state.paused.load()); });
    for (int before : {0, 1}) {
        state.paused = before;
        showErrorBox("Unable to load midi files.");
        // Even a flag stored as 1 beforehand ends at 0: the old value is not put back.
        EXPECT_EQ(state.paused.load(), 0) << "paused before: " << before;
    }
    // Two entries also prove the hook ran once per box.
    EXPECT_EQ(pausedWhileOpen, (std::vector<int>{1, 1}));
    EXPECT_EQ(fake::errorBoxes(), (std::vector<std::string>{"Unable to load midi files.",
                                                            "Unable to load midi files."}));
}

}  // namespace
}  // namespace snowtone
