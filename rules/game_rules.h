// The game's rules in one place: the field and what falls on it, the lanes and the pitches that
// reach them, the song's clock, and how far ahead of the band a tune is written. The game, the
// tools that write and check songs, and the tests all take them from here, so that a change to
// one rule reaches everything that depends on it.
#pragma once

#include <cstdint>

namespace snowtone {

// ---- The field ------------------------------------------------------------------------------

constexpr int32_t FIELD_WIDTH = 640;
constexpr int32_t FIELD_HEIGHT = 440;
// Elves, presents and the sack are all this wide and high; so is a lane's column.
constexpr int32_t SPRITE_SIZE = 64;
// A sprite starts just above the field and falls straight down.
constexpr int32_t SPAWN_Y = -SPRITE_SIZE;
constexpr int32_t FALL_SPEED = 150;  // pixels per second
// The keyboard picture along the bottom, as high as a sprite.
constexpr int32_t KEYBOARD_HEIGHT = SPRITE_SIZE;
// The catch band, measured up from the field's bottom: a sprite whose top passes 160 px above
// the bottom is tested, and one whose top passes the keyboard is dropped.
constexpr int32_t BAND_TOP_ABOVE_BOTTOM = 160;
constexpr int32_t DROP_LINE_ABOVE_BOTTOM = KEYBOARD_HEIGHT;
constexpr int32_t BAND_TOP = FIELD_HEIGHT - BAND_TOP_ABOVE_BOTTOM;    // 280
constexpr int32_t DROP_LINE = FIELD_HEIGHT - DROP_LINE_ABOVE_BOTTOM;  // 376
// The sack stands on the keyboard and catches a sprite whose x lies within this of its own.
constexpr int32_t SACK_ROW_ABOVE_BOTTOM = KEYBOARD_HEIGHT + SPRITE_SIZE;
constexpr int32_t CATCH_HALF_WIDTH = 16;
// Each frame the sack covers this share of the way to its lane.
constexpr float SACK_EASING = 0.125f;
// The frames the display delivers; the sack's glide is counted in them.
constexpr int32_t FRAMES_PER_SECOND = 60;

// ---- The lanes ------------------------------------------------------------------------------

// The left edges of the sixteen columns, left to right: every 32 px from 32 to 576 but for 160
// and 416, where the keyboard picture has no key.
constexpr int32_t LANE_COUNT = 16;
constexpr int32_t LANES[LANE_COUNT] = {32,  64,  96,  128, 192, 224, 256, 288,
                                       320, 352, 384, 448, 480, 512, 544, 576};
// Melody notes 51 to 66 fall in the lanes in order; every other note falls at 0.
constexpr int32_t FIRST_LANE_NOTE = 51;
constexpr int32_t LAST_LANE_NOTE = FIRST_LANE_NOTE + LANE_COUNT - 1;

constexpr int32_t noteToLane(uint8_t note) {
    return note < FIRST_LANE_NOTE || note > LAST_LANE_NOTE ? 0 : LANES[note - FIRST_LANE_NOTE];
}

// The keyboard shows melody note n over the key of note n - 2, so a tune is written this many
// semitones above what is sung; singing what the keyboard shows is then in tune with the band.
constexpr int32_t MELODY_OFFSET = 2;
// The key under the first lane (C#3); the keys rise a semitone a lane.
constexpr int32_t FIRST_LANE_KEY = FIRST_LANE_NOTE - MELODY_OFFSET;

// The pitches, in whole hertz, that reach each lane: a band runs from its own `low` up to the
// next band's. One equal-tempered semitone (A = 220 Hz) lies in each, C3 in the band of lane 0
// up to E4; below the first band and from the last one's low on, no lane.
struct PitchBand {
    int32_t low;
    int32_t lane;
};
constexpr PitchBand PITCH_BANDS[] = {
    {120, 0},   {135, 32},  {140, 64},  {150, 96},  {160, 128}, {170, 192},
    {180, 224}, {190, 256}, {200, 288}, {215, 320}, {225, 352}, {240, 384},
    {255, 448}, {270, 480}, {280, 512}, {300, 544}, {320, 576}, {340, -1},
};
constexpr int32_t LANES_LOW = PITCH_BANDS[0].low;
constexpr int32_t LANES_HIGH = PITCH_BANDS[sizeof PITCH_BANDS / sizeof PITCH_BANDS[0] - 1].low;

// ---- The voice ------------------------------------------------------------------------------

constexpr int32_t SAMPLE_RATE = 8000;
// A reading of the voice comes each time a buffer of this many samples comes back.
constexpr int32_t READING_SAMPLES = 512;
constexpr int32_t READING_MS = READING_SAMPLES * 1000 / SAMPLE_RATE;  // 64

// ---- The song's clock -----------------------------------------------------------------------

// The song timer's period, and the ticks the song clock advances per period until a tempo says
// otherwise.
constexpr int32_t SONG_PERIOD_MS = 25;
constexpr int32_t FIRST_TICKS_PER_PERIOD = 25;

// The scale from microseconds to milliseconds is a float, not a double, because songs are paced
// by it: the bundled ones were arranged against this very arithmetic, and any other file keeps
// the pace the game has always given it. Being a hair above 0.001, it makes whole quotients come
// out one lower: 480 ticks a quarter at 500,000 us a quarter gives 23 ticks a period, not 24.
constexpr float MICROSECONDS_TO_MS = 0.001f;

// The ticks per period that a Set Tempo gives, before the game keeps it in one byte.
constexpr double tempoQuotient(double periodMs, double ticksPerQuarter,
                               uint32_t microsecondsPerQuarter) {
    return periodMs * ticksPerQuarter /
           (static_cast<double>(microsecondsPerQuarter) * static_cast<double>(MICROSECONDS_TO_MS));
}

// The ticks per period after a Set Tempo: never 0, which would stop the clock for good, and
// never more than the tempo event's one byte holds.
constexpr uint8_t tempoTicksPerPeriod(double periodMs, double ticksPerQuarter,
                                      uint32_t microsecondsPerQuarter) {
    const double quotient = tempoQuotient(periodMs, ticksPerQuarter, microsecondsPerQuarter);
    return quotient >= 255.0 ? 255 : quotient < 1.0 ? 1 : static_cast<uint8_t>(quotient);
}

// ---- How far ahead of the band the tune is written ------------------------------------------

// The sack's glide across a step of two lanes (the tunes' commonest), in frames, until it stands
// within catching reach: the game's easing, truncated as the game truncates it.
constexpr int32_t glideFrames(int32_t step) {
    int32_t x = 0;
    int32_t frames = 0;
    while (step - x >= CATCH_HALF_WIDTH) {
        x = static_cast<int32_t>(static_cast<float>(step - x) * SACK_EASING +
                                 static_cast<float>(x));
        ++frames;
    }
    return frames;
}
constexpr int32_t GLIDE_MS = glideFrames(2 * 32) * 1000 / FRAMES_PER_SECOND;  // 200

// A sprite passes the band's middle this long after its note is played.
constexpr int32_t BAND_MIDDLE_MS =
    ((BAND_TOP + DROP_LINE) / 2 - SPAWN_Y) * 1000 / FALL_SPEED;  // 2613

// A melody note is played this long before the beat it is sung on: the sprite's fall to the
// band's middle, less the sung note's way to the sack (two readings: the newest 1,024 samples
// hear it once it fills half of them, and the buffer that brings that comes back within one more;
// then the glide), rounded down to whole periods so that the lead is whole ticks at every tempo.
constexpr int32_t MELODY_LEAD_MS =
    (BAND_MIDDLE_MS - 2 * READING_MS - GLIDE_MS) / SONG_PERIOD_MS * SONG_PERIOD_MS;  // 2275

}  // namespace snowtone
