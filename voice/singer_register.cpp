#include "voice/singer_register.h"

namespace snowtone {

namespace {

// Each band runs from its own low pitch up to the next band's; one equal-tempered semitone
// (A = 220 Hz) lies in each, C3 to E4.
struct PitchBand {
    int32_t low;
    int32_t lane;
};

constexpr PitchBand PITCH_BANDS[] = {
    {120, 0},   {135, 32},  {140, 64},  {150, 96},  {160, 128}, {170, 192},
    {180, 224}, {190, 256}, {200, 288}, {215, 320}, {225, 352}, {240, 384},
    {255, 448}, {270, 480}, {280, 512}, {300, 544}, {320, 576}, {340, -1},
};

constexpr int32_t LANES_LOW = 120;   // the lowest band's low edge
constexpr int32_t LANES_HIGH = 340;  // the highest band's high edge
// The pitches that a singer in a register may sing without leaving it: the lanes' C#3 to E4 and
// two semitones beyond either end (B2 and F#4), with half a semitone to spare. The span is more
// than an octave, so every pitch fits one register or two neighbouring ones; where it fits two,
// it says nothing about which, and the register holds. That overlap is the hysteresis: a singer
// must go above F#4 to be taken an octave up, and from there below B3 to come back.
constexpr int32_t REGISTER_LOW = 120;
constexpr int32_t REGISTER_HIGH = 381;
// Readings in a row that must point away from the register before it moves. One misheard note
// (a voice read an octave off for a buffer or two) leaves it alone; the first few notes of a
// singer outside the lanes are enough to find them.
constexpr int32_t READINGS_TO_MOVE = 3;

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

}  // namespace

int32_t pitchToLane(int32_t p) {
    return bandLane(p, 0);
}

int32_t foldedLane(int32_t p, int32_t octaves) {
    if (p < LOWEST_SUNG_PITCH || p > HIGHEST_SUNG_PITCH) {
        return -1;
    }
    if (fitsRegister(p, octaves)) {
        return bandLane(p, octaves);
    }
    // Outside the register a note is still the note it is: moved by the fewest octaves from the
    // register that bring it into the bands.
    int32_t o = octaves;
    while (!atLeast(p, o, LANES_LOW)) {
        --o;
    }
    while (atLeast(p, o, LANES_HIGH)) {
        ++o;
    }
    return bandLane(p, o);
}

void followSinger(SingerRegister& singer, int32_t p) {
    if (p < LOWEST_SUNG_PITCH || p > HIGHEST_SUNG_PITCH) {
        return;  // silence, or nothing a voice sings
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
        ++singer.evidence;
    } else {
        const int32_t toward = atLeast(p, singer.octaves, REGISTER_HIGH) ? 1 : -1;
        int32_t o = singer.octaves + toward;
        while (!fitsRegister(p, o)) {
            o += toward;
        }
        singer.pending = o;
        singer.evidence = 1;
    }
    if (singer.evidence >= READINGS_TO_MOVE) {
        singer.octaves = singer.pending;
        singer.evidence = 0;
    }
}

}  // namespace snowtone
