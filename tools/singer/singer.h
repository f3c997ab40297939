// A singer for autoplay: from a song's events at the game's own timing (songcheck --events), the
// voice that a good player would sing to catch every sprite, as 16-bit samples at 8000 Hz.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "rules/game_rules.h"

namespace snowtone::singer {

// How long after its melody note a sprite comes into the catch band, and drops out below it.
constexpr double BAND_ENTRY_S = static_cast<double>(BAND_TOP - SPAWN_Y) / FALL_SPEED;
constexpr double BAND_EXIT_S = static_cast<double>(DROP_LINE - SPAWN_Y) / FALL_SPEED;
// How far ahead of the band a note is begun: the game hears a change of voice within about a
// tenth of a second (it reads the newest samples every 64 ms), and the sack then glides an eighth
// of the way every sixtieth of a second, up to half a second across the whole field.
constexpr double LEAD_S = 0.75;
// The earliest a note may take over from the one before: this long after that one's sprite has
// reached the band, where it is caught at once, so that the game, which hears the change some
// 50 ms later at the soonest, keeps the sack under it even when the voice runs a little ahead of
// the game's clock.
constexpr double HOLD_S = 0.15;

struct Drop {
    int32_t playedMs;  // when the game plays the melody note and the sprite appears
    int note;          // the melody note as written
    int32_t lane;      // where its sprite falls
};

// The sprites a song drops, in order: every melody event whose second data byte is not 0.
// Lines that are not events (the closing "load" line) are skipped.
std::vector<Drop> readDrops(std::istream& events);

// The pitch in hertz that a player sings for a lane: the key the keyboard shows under it.
double pitchForLane(int32_t lane);

// One sung note: from `startS` to `endS` seconds after File > Start, at `hz`.
struct SungNote {
    double startS;
    double endS;
    double hz;
};
// Each drop is sung from LEAD_S before its sprite reaches the band (or HOLD_S after the one
// before it does, when that is later) until the next one is begun, or until its sprite has
// dropped through the band.
std::vector<SungNote> schedule(const std::vector<Drop>& drops);

// As a player sings with the band: each drop from when the band plays its note (MELODY_LEAD_MS
// after the drop) until the band plays the next, held at most LONGEST_HOLD_S over a rest.
constexpr double LONGEST_HOLD_S = 2.0;
std::vector<SungNote> scheduleWithBand(const std::vector<Drop>& drops);

enum class Voice {
    Pure,     // a sine at the pitch
    Oo,       // a low man's voice: harmonics shaped by the formants of "oo", vibrato and breath
    Ah,       // the same on "ah"
    WomanOo,  // a woman's "oo" and "ah": the formants higher
    WomanAh,
    ChildOo,  // a child's, higher still, with few strong harmonics
    ChildAh,
};
// "pure", "oo", "ah", "woman-oo", "woman-ah", "child-oo", "child-ah".
bool voiceByName(const std::string& name, Voice& voice);

// The same notes `semitones` higher (lower when negative): a woman sings the tune 12 up, a child
// 24, a bass 12 down.
void transpose(std::vector<SungNote>& notes, double semitones);

// The whole performance, with silence between notes, `lengthS` seconds long.
std::vector<int16_t> sing(const std::vector<SungNote>& notes, Voice voice, double lengthS,
                          uint32_t seed = 1);

}  // namespace snowtone::singer
