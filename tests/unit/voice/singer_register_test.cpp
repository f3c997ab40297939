#include "voice/singer_register.h"

#include <gtest/gtest.h>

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
        {"a woman's first notes", {392, 392, 440}, 1},
        {"a woman from the bottom of her range", {277, 294, 311, 392, 440, 494}, 1},
        {"a child, two up", {784, 880, 988, 1047, 880, 784, 659}, 2},
        {"a child between the registers it fits", {600, 800, 600, 700, 523, 554}, 2},
        {"a bass, one down", {98, 110, 123, 0, 82, 87, 98}, -1},
        {"a woman whose ambiguous notes leave the register",
         {392, 440, 494, 587, 311, 294, 277},
         1},
        // One octave-wrong reading, or two, leave the register alone; a third one in a row is a
        // new singer.
        {"a low voice with one reading an octave up", {196, 220, 440, 220, 196, 196}, 0},
        {"a low voice with two", {196, 392, 440, 220, 196, 392, 440, 196}, 0},
        {"a woman with one reading an octave down", {392, 440, 494, 220, 494, 440, 523}, 1},
        {"a woman with two", {392, 440, 494, 196, 220, 523, 494, 196, 220, 440}, 1},
        {"readings outside every voice", {1200, 1300, 1400, 60, 70, 50}, 0},
    };
    for (const Case& c : cases) {
        SingerRegister singer;
        for (int32_t p : c.readings) {
            followSinger(singer, p);
        }
        EXPECT_EQ(singer.octaves, c.octaves) << c.name;
    }
}

}  // namespace
}  // namespace snowtone
