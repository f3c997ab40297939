// The rules that the game, its tools and its songs share agree with each other and with the game's
// own settings.
#include "rules/game_rules.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/game_state.h"

namespace snowtone {
namespace {

// Each lane's pitch band holds exactly one equal-tempered semitone, the key the keyboard shows
// under the lane; lane 0's, left of the keys, ends with C3.
TEST(GameRules, EachPitchBandHoldsTheKeyOfItsLane) {
    constexpr size_t bands = sizeof PITCH_BANDS / sizeof PITCH_BANDS[0];
    ASSERT_EQ(bands, static_cast<size_t>(LANE_COUNT) + 2);  // lane 0, the lanes, the end
    for (size_t b = 0; b + 1 < bands; ++b) {
        int semitones = 0;
        int key = 0;
        for (int note = 36; note < 72; ++note) {
            const double hz = 440.0 * std::pow(2.0, (note - 69) / 12.0);
            if (hz >= PITCH_BANDS[b].low && hz < PITCH_BANDS[b + 1].low) {
                ++semitones;
                key = note;
            }
        }
        SCOPED_TRACE(b);
        EXPECT_EQ(semitones, b == 0 ? 2 : 1);  // B2 and C3 in lane 0's
        EXPECT_EQ(key, FIRST_LANE_KEY - 1 + static_cast<int>(b));
        EXPECT_EQ(PITCH_BANDS[b].lane, b == 0 ? 0 : LANES[b - 1]);
        // The melody note written for that key falls in the same lane.
        EXPECT_EQ(noteToLane(static_cast<uint8_t>(key + MELODY_OFFSET)), PITCH_BANDS[b].lane);
    }
    EXPECT_EQ(PITCH_BANDS[bands - 1].lane, -1);
}

// The field the rules describe is the one the game is built with.
TEST(GameRules, TheGameIsBuiltWithTheRulesField) {
    const GameSettings s;
    EXPECT_EQ(s.fieldWidth, FIELD_WIDTH);
    EXPECT_EQ(s.fieldHeight, FIELD_HEIGHT);
    EXPECT_EQ(static_cast<int32_t>(s.timerPeriodMs), SONG_PERIOD_MS);
    EXPECT_EQ(static_cast<int32_t>(s.ticksPerPeriod), FIRST_TICKS_PER_PERIOD);
    EXPECT_EQ(static_cast<int32_t>(s.sampleRate), SAMPLE_RATE);
    EXPECT_EQ(static_cast<int32_t>(s.captureSamples / s.captureBuffers), READING_SAMPLES);
    EXPECT_EQ(LANES[LANE_COUNT - 1] + SPRITE_SIZE, FIELD_WIDTH);
}

// The sack's glide as the frame eases it, a share of the way each frame, truncated: from 0
// toward 64 it goes 8, 15, 21, ..., 47, 49, within reach of a sprite at 64 on the twelfth frame.
TEST(GameRules, TheGlideCountsTheFramesTheSackTakes) {
    EXPECT_EQ(glideFrames(64), 12);
    EXPECT_EQ(glideFrames(15), 0);
    EXPECT_EQ(glideFrames(16), 1);
    EXPECT_EQ(GLIDE_MS, 200);
    EXPECT_EQ(BAND_MIDDLE_MS, 2613);
    EXPECT_EQ(MELODY_LEAD_MS % SONG_PERIOD_MS, 0);
}

// A Set Tempo's ticks per period, kept in one byte: never 0, never past 255.
TEST(GameRules, ATempoGivesTicksPerPeriodWithinOneByte) {
    const struct {
        double ticksPerQuarter;
        uint32_t microsecondsPerQuarter;
        int expected;
    } cases[] = {
        {480, 500000, 23},  // the float scale rounds a whole 24 down
        {480, 250000, 47}, {96, 500000, 4},   {24, 600000, 1},  // would be 0
        {960, 1, 255},     {960, 46000, 255}, {1, 0xFFFFFF, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tempoTicksPerPeriod(SONG_PERIOD_MS, c.ticksPerQuarter, c.microsecondsPerQuarter),
                  c.expected)
            << c.ticksPerQuarter << " ticks a quarter at " << c.microsecondsPerQuarter << " us";
    }
}

}  // namespace
}  // namespace snowtone
