#include "voice/pitch_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "app/game_state.h"
#include "platform/fake/fake_platform.h"
#include "tests/support/fresh_game.h"
#include "tests/unit/voice/tones.h"

namespace snowtone {
namespace {

using namespace std::chrono_literals;
using testing::tone;

TEST(PitchToLane, BandBoundaries) {
    struct Case {
        int32_t pitch;
        int32_t lane;
    };
    const Case cases[] = {
        {-5, -1},   {0, -1},    {119, -1},  {120, 0},   {134, 0},   {135, 32},  {139, 32},
        {140, 64},  {149, 64},  {150, 96},  {159, 96},  {160, 128}, {169, 128}, {170, 192},
        {179, 192}, {180, 224}, {189, 224}, {190, 256}, {199, 256}, {200, 288}, {214, 288},
        {215, 320}, {224, 320}, {225, 352}, {239, 352}, {240, 384}, {254, 384}, {255, 448},
        {269, 448}, {270, 480}, {279, 480}, {280, 512}, {299, 512}, {300, 544}, {319, 544},
        {320, 576}, {339, 576}, {340, -1},  {1000, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pitchToLane(c.pitch), c.lane) << c.pitch << " Hz";
    }
}

class PitchThread : public testing::FreshGame {
  protected:
    void TearDown() override {
        stopPitchThread();
        state.analysisBuffer = nullptr;
        FreshGame::TearDown();
    }
    std::vector<int16_t> block = std::vector<int16_t>(1024, 0);
};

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
