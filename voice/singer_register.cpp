#include "voice/singer_register.h"

#include <cmath>

#include "rules/game_rules.h"

namespace snowtone {

namespace {

// The pitches that a singer in a register may sing without leaving it: the lanes' C#3 to E4 and
// two semitones beyond either end (B2 and F#4), with half a semitone to spare. The span is more
// than an octave, so every pitch fits one register or two neighbouring ones; where it fits two,
// it says nothing about which, and the register holds. That overlap is the hysteresis: a singer
// must go above F#4 to be taken an octave up, and from there below B3 to come back.
constexpr int32_t REGISTER_LOW = 120;
constexpr int32_t REGISTER_HIGH = 381;
// Readings in a row that must point away from the register before it moves. A harmonic misread
// for three readings or a wobble over a band's edge leaves it alone; a singer outside the
// register moves it within half a second (the sixth reading, each of the newest 128 ms, comes
// about 450 ms into the singing), inside the first note of most tunes. Measured on recorded
// voices: four to seven readings read alike, and eight kept a choir two octaves up out of its
// register through whole phrases of short notes.
constexpr int32_t READINGS_TO_MOVE = 6;
// A reading this close to the sack's present lane, in cents, keeps it there: an ensemble's
// readings wander by more than a quarter-tone, and a real change of note is a semitone.
constexpr double HOLD_CENTS = 50.0;
// The singer's tuning is followed over about two seconds of readings, and taken into account
// only where the readings agree on it (their mean vector at least this long) and it lies at least
// this many cents off the keys: a singer in tune is read as the band table reads.
constexpr double TUNE_SHARE = 1.0 / 32.0;
constexpr double TUNE_AGREEMENT = 0.15;
constexpr double TUNE_MIN_CENTS = 20.0;
// No register implied: the sprites said nothing.
constexpr int32_t NO_REGISTER = -100;

// p, in hertz, times 2^-octaves, set against a pitch given in hertz: whole numbers throughout,
// so that at register 0 every comparison is the one the band table makes.
bool atLeast(int32_t p, int32_t octaves, int32_t hz) {
    return octaves >= 0 ? p >= (hz << octaves) : (p << -octaves) >= hz;
}

bool fitsRegister(int32_t p, int32_t octaves) {
    return atLeast(p, octaves, REGISTER_LOW) && !atLeast(p, octaves, REGISTER_HIGH);
}

// The band table read with every band moved `octaves` up.
int32_t bandLane(int32_t p, int32_t octaves) {
    int32_t lane = -1;
    for (const PitchBand& band : PITCH_BANDS) {
        if (!atLeast(p, octaves, band.low)) {
            break;
        }
        lane = band.lane;
    }
    return lane;
}

// The octaves by which reading p is moved into the bands for a singer in register `octaves`:
// the register itself while p lies within it, else the fewest octaves from it that bring p
// into the bands.
int32_t foldOctaves(int32_t p, int32_t octaves) {
    if (fitsRegister(p, octaves)) {
        return octaves;
    }
    int32_t o = octaves;
    while (!atLeast(p, o, LANES_LOW)) {
        --o;
    }
    while (atLeast(p, o, LANES_HIGH)) {
        ++o;
    }
    return o;
}

bool sung(int32_t p) {
    return p >= LOWEST_SUNG_PITCH && p <= HIGHEST_SUNG_PITCH;
}

// The register moved toward `toward` by one more reading that points there.
void pointTo(SingerRegister& singer, int32_t toward) {
    if (singer.evidence > 0 && singer.pending == toward) {
        ++singer.evidence;
    } else {
        singer.pending = toward;
        singer.evidence = 1;
    }
    if (singer.evidence >= READINGS_TO_MOVE) {
        singer.octaves = singer.pending;
        singer.evidence = 0;
    }
}

// followSinger, told which register the falling sprites imply (NO_REGISTER for none).
void follow(SingerRegister& singer, int32_t p, int32_t implied) {
    if (!sung(p)) {
        return;  // silence, or nothing a voice sings
    }
    if (implied != NO_REGISTER) {
        if (implied == singer.octaves) {
            singer.evidence = 0;
        } else {
            pointTo(singer, implied);
        }
        return;
    }
    if (fitsRegister(p, singer.octaves)) {
        // A note that fits both the register and the one the last readings pointed to tells
        // nothing apart; one that fits only the register speaks for it.
        if (!fitsRegister(p, singer.pending)) {
            singer.evidence = 0;
        }
        return;
    }
    // Outside the register, a note that fits the register the last readings pointed to adds to
    // them (a child's notes fit one octave up and two up at once, its highest only two up);
    // any other points to the register nearest the present one that it fits.
    if (singer.evidence > 0 && fitsRegister(p, singer.pending)) {
        pointTo(singer, singer.pending);
        return;
    }
    const int32_t toward = atLeast(p, singer.octaves, REGISTER_HIGH) ? 1 : -1;
    int32_t o = singer.octaves + toward;
    while (!fitsRegister(p, o)) {
        o += toward;
    }
    singer.evidence = 0;
    pointTo(singer, o);
}

// The key under a lane, in hertz: the lanes' keys from C#3 on, and C3 at lane 0, left of them.
double laneHz(int32_t lane) {
    int32_t key = FIRST_LANE_KEY - 1;
    for (int32_t i = 0; i < LANE_COUNT; ++i) {
        if (LANES[i] == lane) {
            key = FIRST_LANE_KEY + i;
        }
    }
    return 440.0 * std::exp2((key - 69) / 12.0);
}

// Whether reading p, moved down `octaves`, lies within HOLD_CENTS of the key under `lane`.
bool explains(int32_t lane, int32_t p, int32_t octaves) {
    const double cents = 1200.0 * std::log2(p / (laneHz(lane) * std::exp2(octaves)));
    return std::fabs(cents) <= HOLD_CENTS;
}

// Follows the singer's tuning with reading p and returns p as the singer means it: moved back by
// how far the singer's notes lie off the keys, when they agree on it.
int32_t inTune(SingerRegister& singer, int32_t p) {
    constexpr double TWO_PI = 6.283185307179586;
    const double semitones = 12.0 * std::log2(p / 440.0);
    const double angle = TWO_PI * (semitones - std::floor(semitones));
    singer.tuneCos += TUNE_SHARE * (std::cos(angle) - singer.tuneCos);
    singer.tuneSin += TUNE_SHARE * (std::sin(angle) - singer.tuneSin);
    if (std::hypot(singer.tuneCos, singer.tuneSin) < TUNE_AGREEMENT) {
        return p;
    }
    const double cents = 100.0 * std::atan2(singer.tuneSin, singer.tuneCos) / TWO_PI;
    if (std::fabs(cents) < TUNE_MIN_CENTS) {
        return p;
    }
    return static_cast<int32_t>(std::lround(p * std::exp2(-cents / 1200.0)));
}

}  // namespace

int32_t pitchToLane(int32_t p) {
    return bandLane(p, 0);
}

int32_t foldedLane(int32_t p, int32_t octaves) {
    if (!sung(p)) {
        return -1;
    }
    return bandLane(p, foldOctaves(p, octaves));
}

double lowestToRead(const SingerRegister& singer) {
    // The register an octave up begins at 240 Hz; a fourth under that, 180 Hz. The same floor
    // serves every register above: a voice read an octave too high for a while still sings
    // above it.
    constexpr double ABOVE_THE_LANES = 0.75 * (REGISTER_LOW << 1);
    return singer.octaves >= 1 ? ABOVE_THE_LANES : LOWEST_SUNG_PITCH;
}

void followSinger(SingerRegister& singer, int32_t p) {
    follow(singer, p, NO_REGISTER);
}

int32_t laneHeard(SingerRegister& singer, int32_t reading, LaneSet falling, LaneSet arriving) {
    if (!sung(reading)) {
        return -1;
    }
    const int32_t p = inTune(singer, reading);
    // The lanes whose key p is, in some octave; where exactly one of them has a sprite falling
    // within reach, that is the one sung, and the octave it is sung in is the singer's.
    int32_t spriteLane = -1;
    int32_t spriteOctaves = NO_REGISTER;
    int32_t withSprites = 0;
    for (int32_t o = -2; o <= 3; ++o) {
        const int32_t lane = bandLane(p, o);
        if (lane >= 0 && (falling >> (lane / 32) & 1) != 0) {
            ++withSprites;
            spriteLane = lane;
            spriteOctaves = o;
        }
    }
    if (withSprites != 1) {
        spriteOctaves = NO_REGISTER;
    }
    follow(singer, p, spriteOctaves);
    int32_t octaves = spriteOctaves;
    int32_t lane = spriteLane;
    if (spriteOctaves == NO_REGISTER) {
        octaves = foldOctaves(p, singer.octaves);
        lane = bandLane(p, octaves);
    }
    // A reading near the edge of the present lane's band that the present lane's key explains
    // as well keeps the sack where it is; so does the pitch that brought it there, against a
    // sprite still on its way to the band.
    const bool comingSprite = spriteOctaves != NO_REGISTER && (arriving >> (lane / 32) & 1) != 0;
    if (lane >= 0 && singer.lane >= 0 && lane != singer.lane) {
        if (explains(singer.lane, p, octaves)) {
            lane = singer.lane;
        } else if (comingSprite && explains(singer.lane, p, singer.laneOctaves)) {
            lane = singer.lane;
            octaves = singer.laneOctaves;
        }
    }
    if (lane >= 0) {
        singer.lane = lane;
        singer.laneOctaves = octaves;
    }
    return lane;
}

}  // namespace snowtone
