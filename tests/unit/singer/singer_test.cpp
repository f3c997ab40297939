#include "tools/singer/singer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "rules/game_rules.h"
#include "voice/pitch_detector.h"
#include "voice/singer_register.h"

namespace snowtone::singer {
namespace {

// What the game hears in the first 1,024 samples of a sung stretch.
int32_t laneHeard(const std::vector<int16_t>& samples, size_t from) {
    return pitchToLane(detectPitchOf(samples.data() + from));
}

TEST(Singer, EveryLaneIsSungWhereTheGameHearsIt) {
    for (int note = 50; note <= 67; ++note) {
        SCOPED_TRACE(note);
        const int32_t lane = noteToLane(static_cast<uint8_t>(note));
        for (Voice voice : {Voice::Pure, Voice::Oo, Voice::Ah}) {
            const auto samples = sing({{0.0, 1.0, pitchForLane(lane)}}, voice, 1.0);
            EXPECT_EQ(laneHeard(samples, 2000), lane);
        }
    }
}

// A woman one octave up, a child two up and a bass one down reach each lane that the game can
// hear them sing: the child's top keys (over 1,100 Hz) and the bass's bottom ones (under 80 Hz)
// are out of every voice's range.
TEST(Singer, EveryVoiceIsSungWhereTheGameFoldsIt) {
    struct Who {
        Voice voice;
        int octaves;
    };
    const Who voices[] = {{Voice::WomanOo, 1}, {Voice::WomanAh, 1}, {Voice::ChildOo, 2},
                          {Voice::ChildAh, 2}, {Voice::Oo, -1},     {Voice::Ah, -1}};
    for (const Who& who : voices) {
        for (int note = 51; note <= 66; ++note) {
            const int32_t lane = noteToLane(static_cast<uint8_t>(note));
            std::vector<SungNote> notes = {{0.0, 1.0, pitchForLane(lane)}};
            transpose(notes, 12.0 * who.octaves);
            if (notes[0].hz < LOWEST_SUNG_PITCH || notes[0].hz > HIGHEST_SUNG_PITCH) {
                continue;
            }
            const auto samples = sing(notes, who.voice, 1.0);
            for (size_t from : {2000, 4000}) {
                const int32_t pitch = detectPitchOf(samples.data() + from);
                EXPECT_EQ(foldedLane(pitch, who.octaves), lane)
                    << "voice " << static_cast<int>(who.voice) << " note " << note << " at "
                    << notes[0].hz << " Hz read " << pitch;
            }
        }
    }
}

TEST(Singer, VoicesByName) {
    Voice voice = Voice::Pure;
    for (const char* name : {"pure", "oo", "ah", "woman-oo", "woman-ah", "child-oo", "child-ah"}) {
        EXPECT_TRUE(voiceByName(name, voice)) << name;
    }
    EXPECT_EQ(voice, Voice::ChildAh);
    EXPECT_FALSE(voiceByName("woman", voice));
}

TEST(Singer, ReadsTheDropsFromTheGamesEvents) {
    std::istringstream events(
        "0 ff 51 18 0 25\n"
        "0 90 3c 64 1 25\n"     // a melody note: a drop
        "0 91 30 64 0 25\n"     // accompaniment
        "480 90 3c 00 1 525\n"  // its end: no drop
        "960 90 40 50 1 -1\n"   // never played
        "load 1 ticksPerPeriod 24\n");
    const auto drops = readDrops(events);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].playedMs, 25);
    EXPECT_EQ(drops[0].note, 0x3c);
    EXPECT_EQ(drops[0].lane, noteToLane(0x3c));
}

TEST(Singer, ANoteHoldsUntilTheSpriteBeforeItIsInTheBand) {
    // Two quick notes in different lanes, a quarter second apart, then one long after.
    const std::vector<Drop> drops = {{1000, 51, 32}, {1250, 62, 448}, {5000, 62, 448}};
    const auto notes = schedule(drops);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_NEAR(notes[0].startS, 1.0 + BAND_ENTRY_S - LEAD_S, 1e-9);
    EXPECT_NEAR(notes[1].startS, 1.0 + BAND_ENTRY_S + HOLD_S, 1e-9);
    EXPECT_NEAR(notes[0].endS, notes[1].startS, 1e-9);
    // The second drop's note ends when its sprite has passed; the third is its own again.
    EXPECT_NEAR(notes[1].endS, 1.25 + BAND_EXIT_S, 1e-9);
    EXPECT_NEAR(notes[2].startS, 5.0 + BAND_ENTRY_S - LEAD_S, 1e-9);
}

// With the band: each note from its beat to the next one's, the same lane held through, and a
// note before a long rest held no longer than a player holds one.
TEST(Singer, WithTheBandEachNoteRunsFromItsBeatToTheNext) {
    const std::vector<Drop> drops = {
        {1000, 51, 32}, {1500, 62, 448}, {1750, 62, 448}, {2000, 55, 192}, {9000, 51, 32}};
    const auto notes = scheduleWithBand(drops);
    const double lead = MELODY_LEAD_MS / 1000.0;
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_NEAR(notes[0].startS, 1.0 + lead, 1e-9);
    EXPECT_NEAR(notes[0].endS, 1.5 + lead, 1e-9);
    EXPECT_NEAR(notes[1].startS, 1.5 + lead, 1e-9);
    EXPECT_NEAR(notes[1].endS, 2.0 + lead, 1e-9);
    EXPECT_NEAR(notes[2].endS, 2.0 + lead + LONGEST_HOLD_S, 1e-9);
    EXPECT_NEAR(notes[3].startS, 9.0 + lead, 1e-9);
    EXPECT_EQ(notes[1].hz, pitchForLane(448));
}

}  // namespace
}  // namespace snowtone::singer
