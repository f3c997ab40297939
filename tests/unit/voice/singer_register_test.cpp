#include "voice/singer_register.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

namespace snowtone {
namespace {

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

// At register 0 every reading inside B2-F#4 reaches the band table's lane; outside, a reading
// is moved by octaves into the bands, and nothing under 80 or over 1,100 Hz reaches any lane.
TEST(FoldedLane, RegisterZeroIsTheBandTableAndOtherOctavesFold) {
    for (int32_t p = 120; p < 381; ++p) {
        EXPECT_EQ(foldedLane(p, 0), pitchToLane(p)) << p << " Hz";
    }
    struct Case {
        int32_t pitch;
        int32_t octaves;
        int32_t lane;
    };
    const Case cases[] = {
        {0, 0, -1},     {79, 0, -1},   {80, 0, 128},  {98, 0, 256},   {381, 0, 256},
        {392, 0, 256},  {587, 0, 512}, {784, 0, 256}, {1100, 0, 480}, {1101, 0, -1},
        {293, 1, 64},   {293, 0, 512}, {587, 1, 512}, {587, 2, 64},   {1175, 2, -1},
        {146, -1, 512}, {146, 0, 64},  {73, -1, -1},  {98, -1, 256},  {370, 1, 224},
        {349, 1, 192},  {349, 0, -1},  {659, 1, 576}, {659, 2, 128},  {277, -1, 480},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(foldedLane(c.pitch, c.octaves), c.lane)
            << c.pitch << " Hz at register " << c.octaves;
    }
}

TEST(SingerRegister, FindsTheSingerWithinTheFirstNotesAndHoldsThrough) {
    struct Case {
        const char* name;
        std::vector<int32_t> readings;
        int32_t octaves;
    };
    const Case cases[] = {
        {"a low voice", {196, 196, 220, 0, 247, 262, 294, 330, 330, 139, 147}, 0},
        {"a low voice touching E4 and F#4", {330, 330, 370, 370, 370, 370, 0, 330, 370, 370}, 0},
        {"a low voice down to B2", {123, 123, 123, 131, 123, 123, 123}, 0},
        {"a woman, one octave up", {392, 0, 440, 494, 523, 587, 659, 659}, 1},
        {"a woman's first notes", {392, 392, 392, 440, 440, 440}, 1},
        {"a woman from the bottom of her range", {277, 294, 311, 392, 392, 440, 440, 494, 494}, 1},
        {"a child, two up", {784, 880, 988, 1047, 880, 784, 659}, 2},
        {"a child between the registers it fits", {600, 800, 800, 600, 700, 523, 554}, 2},
        {"a bass, one down", {98, 110, 123, 0, 82, 87, 98, 110}, -1},
        {"a woman whose ambiguous notes leave the register",
         {392, 440, 494, 523, 587, 659, 311, 294, 277},
         1},
        // Up to five readings in a row an octave off (a harmonic, a slip) leave the register
        // alone; a sixth is a new singer.
        {"a low voice with one reading an octave up", {196, 220, 440, 220, 196, 196}, 0},
        {"a low voice with two", {196, 392, 440, 220, 196, 392, 440, 196}, 0},
        {"a low voice with five", {196, 220, 440, 440, 440, 440, 440, 220, 196}, 0},
        {"a low voice with six", {196, 220, 440, 440, 440, 440, 440, 440}, 1},
        {"a woman with one reading an octave down",
         {392, 440, 494, 523, 587, 659, 220, 494, 440, 523},
         1},
        {"a woman with five", {392, 440, 494, 523, 587, 659, 196, 220, 196, 220, 196, 523, 494}, 1},
        {"readings outside every voice", {1200, 1300, 1400, 60, 70, 50, 1200, 1300, 1400}, 0},
    };
    for (const Case& c : cases) {
        SingerRegister singer;
        for (int32_t p : c.readings) {
            followSinger(singer, p);
        }
        EXPECT_EQ(singer.octaves, c.octaves) << c.name;
    }
}

// Bits of the lanes where sprites fall.
LaneSet falling(std::initializer_list<int32_t> lanes) {
    LaneSet set = 0;
    for (int32_t lane : lanes) {
        set |= LaneSet{1} << (lane / 32);
    }
    return set;
}

// Where a key has a lane in two octaves, the one a sprite falls in is meant; where both or
// neither have one, the register decides. Keys of one lane, and notes off the tune, go where
// they always went; a note above a low voice's lanes reaches its key's lane only by a sprite.
TEST(LaneHeard, TheFallingSpritesTellTheOctave) {
    struct Case {
        const char* name;
        int32_t octaves;  // the singer's register
        int32_t pitch;
        LaneSet falling;
        int32_t lane;
    };
    const Case cases[] = {
        {"C#4, no sprite", 0, 277, falling({}), 480},
        {"C#4, a sprite in the C#3 lane", 0, 277, falling({32}), 32},
        {"C#4, a sprite in the C#4 lane", 0, 277, falling({480}), 480},
        {"C#4, sprites in both", 0, 277, falling({32, 480}), 480},
        {"a woman's E4 for E3", 0, 330, falling({128, 320}), 128},
        {"a child's D5 for D3", 0, 587, falling({64}), 64},
        {"a child's D5 for D4, read one register low", 1, 587, falling({512}), 512},
        {"a child's D5, both lanes falling, register 2", 2, 587, falling({64, 512}), 64},
        {"a bass's D#2 for D#4", 0, 78 * 2, falling({544}), 544},
        {"G3 beside a C# sprite", 0, 196, falling({32, 480}), 256},
        {"a tritone off", 1, 392, falling({32, 480}), 256},
        {"F#4 by a low voice", 0, 370, falling({}), -1},
        {"F#4 by a low voice, over an F#3 sprite", 0, 370, falling({224}), 224},
        {"silence", 0, 0, falling({32}), -1},
        {"a reading past every voice", 0, 1200, falling({224}), -1},
    };
    for (const Case& c : cases) {
        SingerRegister singer;
        singer.octaves = c.octaves;
        EXPECT_EQ(laneHeard(singer, c.pitch, c.falling), c.lane) << c.name;
    }
}

// The next note's sprite comes within reach a quarter of a second before the band plays it. Where
// it falls in another octave of the key still sung, the note held keeps its lane until the sprite
// reaches the band; a singer who moves to the new note goes at once, and so does one singing
// another key.
TEST(LaneHeard, AHeldNoteKeepsItsLaneAgainstTheNextSpriteOfItsKey) {
    struct Step {
        int32_t pitch;
        LaneSet falling;
        LaneSet arriving;
        int32_t lane;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"D4 held as the D3 sprite comes",
         {{294, falling({512}), 0, 512},
          {294, falling({64}), falling({64}), 512},
          {294, falling({64}), falling({64}), 512},
          {294, falling({64}), 0, 64}}},
        {"D4, then D3 sung as its sprite comes",
         {{294, falling({512}), 0, 512}, {147, falling({64}), falling({64}), 64}}},
        {"D4, then E4 sung over a coming E3 sprite",
         {{294, falling({512}), 0, 512}, {330, falling({128}), falling({128}), 128}}},
    };
    for (const auto& c : cases) {
        SingerRegister singer;
        int step = 0;
        for (const Step& s : c.steps) {
            EXPECT_EQ(laneHeard(singer, s.pitch, s.falling, s.arriving), s.lane)
                << c.name << ", step " << step++;
        }
    }
}

// The octave a sprite shows is the singer's octave too: a woman singing a low tune's C# to E
// one octave up, over their sprites, is taken an octave up within half a second; a low voice
// singing them over their sprites stays where it is.
TEST(LaneHeard, TheSpritesShowTheRegister) {
    SingerRegister woman;
    for (int32_t p : {277, 277, 294, 294, 311, 311}) {
        laneHeard(woman, p, falling({32, 64, 96}));
    }
    EXPECT_EQ(woman.octaves, 1);
    SingerRegister low;
    for (int32_t p : {139, 139, 147, 147, 156, 156, 392, 392, 392, 440, 440}) {
        laneHeard(low, p, falling({32, 64, 96, 256, 320}));
    }
    EXPECT_EQ(low.octaves, 0);
}

// A reading that strays over a band's edge by less than a quarter-tone from the key of the lane
// the sack is in keeps it there; a real change of note, a semitone or an octave, moves it at
// once.
TEST(LaneHeard, AReadingNearThePresentKeyKeepsItsLane) {
    struct Case {
        int32_t octaves;
        int32_t present;
        int32_t pitch;
        int32_t lane;
    };
    const Case cases[] = {
        {0, 32, 141, 32},    // C#3 sung 30 cents sharp, in the D3 band
        {0, 32, 146, 64},    // D3
        {0, 64, 139, 32},    // C#3 after D3
        {0, 128, 159, 96},   // D#3 after E3, 62 cents under E3
        {0, 512, 300, 512},  // D4 37 cents sharp, in the D#4 band
        {0, 512, 311, 544},  // D#4
        {0, 448, 253, 384},  // B3 after C4
        {1, 32, 282, 32},    // a woman's C#4, 30 cents sharp
        {0, 64, 294, 512},   // the octave leap D3 to D4
    };
    for (const Case& c : cases) {
        SingerRegister singer;
        singer.octaves = c.octaves;
        singer.lane = c.present;
        EXPECT_EQ(laneHeard(singer, c.pitch, 0), c.lane)
            << c.pitch << " Hz from lane " << c.present;
        EXPECT_EQ(singer.lane, c.lane);
    }
    // Silence and readings that reach no lane leave the present lane as it was.
    SingerRegister singer;
    singer.lane = 192;
    EXPECT_EQ(laneHeard(singer, 0, 0), -1);
    EXPECT_EQ(laneHeard(singer, 360, 0), -1);
    EXPECT_EQ(singer.lane, 192);
}

// A singer whose every note lies 45 cents flat is read, once a few seconds of singing show it,
// as meaning the keys; one in tune is read exactly as the band table reads.
TEST(LaneHeard, FollowsTheSingersTuning) {
    const double keys[] = {138.59, 164.81, 196.0, 146.83, 220.0, 174.61, 155.56, 207.65};
    auto sungAt = [](double hz, double cents) {
        return static_cast<int32_t>(std::lround(hz * std::exp2(cents / 1200.0)));
    };
    SingerRegister flat;
    SingerRegister inTune;
    for (int i = 0; i < 48; ++i) {
        laneHeard(flat, sungAt(keys[i % 8], -45.0), 0);
        laneHeard(inTune, sungAt(keys[i % 8], 0.0), 0);
    }
    SingerRegister fresh;
    EXPECT_EQ(laneHeard(fresh, sungAt(164.81, -60.0), 0), 96);
    flat.lane = -1;
    EXPECT_EQ(laneHeard(flat, sungAt(164.81, -60.0), 0), 128);
    for (int32_t p = 120; p < 340; ++p) {
        SingerRegister singer = inTune;
        singer.lane = -1;
        EXPECT_EQ(laneHeard(singer, p, 0), pitchToLane(p)) << p << " Hz";
    }
}

}  // namespace
}  // namespace snowtone
