// The singer's register and octave folding: where a voice lies against the lanes, and the lane
// that each of its readings reaches; and the table of pitch bands behind them.
#pragma once

#include <cstdint>

namespace snowtone {

// The lane x (left edge of a 64-pixel column) whose band holds pitch p in hertz; -1 for none.
int32_t pitchToLane(int32_t p);

// Readings outside these, in hertz, give no lane, as silence does.
constexpr int32_t LOWEST_SUNG_PITCH = 80;
constexpr int32_t HIGHEST_SUNG_PITCH = 1100;

// Where the singer's voice lies: a whole number of octaves above the lanes (below, when
// negative), and the readings that lately point elsewhere.
struct SingerRegister {
    int32_t octaves = 0;
    int32_t pending = 0;      // the register the latest readings point to
    int32_t evidence = 0;     // how many in a row do
    int32_t lane = -1;        // the lane the last reading sent the sack to, -1 before any
    int32_t laneOctaves = 0;  // the octaves above the lanes at which the last reading reached it
    // How the singer's notes lie against the keys: the recent readings' distances from the
    // nearest semitone, as the mean of unit vectors whose angle goes round once a semitone.
    double tuneCos = 0.0;
    double tuneSin = 0.0;
};

// The lanes where a sprite falls within reach of the sack, as bits: bit x / 32 for lane x.
using LaneSet = uint32_t;

// The lane where reading p (hertz, 0 for silence) sends the sack, with `falling` the lanes where
// sprites fall within reach; -1 for none. Follows the singer's tuning and register. Where p's key
// has a lane in more than one octave and exactly one of them is in `falling`, that one, and its
// octave counts toward the register; else the register's fold. A reading within a quarter-tone
// of the present lane's key keeps that lane; so does the very pitch that reached it while the
// sprite that points elsewhere is among `arriving`, the lanes of `falling` whose sprite is still
// above the catch band: the next note's sprite, of the same key an octave away, comes within
// reach while the singer still holds this note. Remembers the lane.
int32_t laneHeard(SingerRegister& singer, int32_t p, LaneSet falling, LaneSet arriving = 0);

// The lowest pitch worth reading for this singer, in hertz: for a voice above the lanes, a
// fourth under the lowest an octave up holds (180 Hz). Whatever sounds lower is not this voice
// but another sound under it (the bass of a band that the echo canceller leaves in the
// microphone, a hum), whose key would send the sack astray. For the lanes' own register and
// below, every pitch down to a bass's.
double lowestToRead(const SingerRegister& singer);

// Moves the register after one reading p in hertz (0 for silence).
void followSinger(SingerRegister& singer, int32_t p);

// The lane of reading p for a singer `octaves` above the lanes: the band table moved by those
// octaves while p lies within C#3-E4 of them (two semitones more either way), else p moved by
// the fewest whole octaves into the bands. At register 0 a reading inside B2-F#4 gives exactly
// pitchToLane(p). -1 below 80 Hz, above 1,100 Hz and for silence.
int32_t foldedLane(int32_t p, int32_t octaves);

}  // namespace snowtone
