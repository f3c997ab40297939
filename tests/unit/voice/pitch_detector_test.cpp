#include "voice/pitch_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "app/game_state.h"
#include "tests/support/fresh_game.h"
#include "tests/unit/voice/tones.h"
#include "voice/singer_register.h"

namespace snowtone {
namespace {

using testing::harmonics;
using testing::MAN_AH;
using testing::mixed;
using testing::noise;
using testing::PI;
using testing::sung;
using testing::tone;
using testing::variedBlock;

class PitchDetector : public testing::FreshGame {};

const double PHASES[] = {0.0, PI / 2, -PI / 2, 0.7, 2.1, PI, -2.6};

TEST_F(PitchDetector, SilenceReadsZero) {
    std::vector<int16_t> silence(ANALYSIS_SAMPLES, 0);
    EXPECT_EQ(detectPitchOf(silence.data()), 0);
}

// Between words a microphone delivers breath and dither, never exact zeros. A block whose root
// mean square lies below 50 is a pause and reads 0, whatever its spectrum holds; only the 1,024
// analysed samples count.
TEST_F(PitchDetector, QuietBlocksReadZero) {
    auto square = [](int16_t level) {  // 250 Hz; its root mean square is `level` exactly
        std::vector<int16_t> block(ANALYSIS_SAMPLES);
        for (int i = 0; i < ANALYSIS_SAMPLES; ++i) {
            block[i] = (i / 16) % 2 == 0 ? level : static_cast<int16_t>(-level);
        }
        return block;
    };
    std::vector<int16_t> quietThenLoud = noise(80, 3);
    const std::vector<int16_t> loud = tone(250.0, 0.0, 8000.0);
    quietThenLoud.insert(quietThenLoud.end(), loud.begin(), loud.end());
    struct Case {
        const char* name;
        std::vector<int16_t> block;
    };
    const Case cases[] = {
        {"dither", noise(2, 1)},
        {"breath", noise(85, 7)},
        {"250 Hz hum", tone(250.0, 0.3, 60.0)},
        {"square just under", square(49)},
        {"quiet block before a loud one", quietThenLoud},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detectPitchOf(c.block.data()), 0) << c.name;
    }
    EXPECT_EQ(pitchToLane(detectPitchOf(square(50).data())), 384) << "at the threshold";
    EXPECT_EQ(detectPitchOf(quietThenLoud.data() + ANALYSIS_SAMPLES), 250);
}

TEST_F(PitchDetector, ReadsTheAnalysisBuffer) {
    std::vector<int16_t> block = tone(250.0, 0.0, 8000.0);
    EXPECT_EQ(detectPitch(), 0);  // no buffer yet
    state.analysisBuffer = block.data();
    EXPECT_EQ(detectPitch(), 250);
    state.analysisBuffer = nullptr;
}

// 250 Hz is the centre of bin 32. Its reading must depend neither on the phase at which the tone
// starts nor on how loud it is.
TEST_F(PitchDetector, Cosine250ReadsTheSameAtEveryPhaseAndAmplitude) {
    for (double amplitude : {100.0, 101.0, 1000.0, 4567.0, 16000.0, 32000.0}) {
        for (double phase : PHASES) {
            std::vector<int16_t> block = tone(250.0, phase, amplitude);
            EXPECT_EQ(detectPitchOf(block.data()), 250)
                << "amplitude " << amplitude << ", phase " << phase;
        }
    }
}

struct Note {
    const char* name;
    double hz;
    int32_t lane;
};

// Equal temperament from A = 220 Hz; every lane holds one of these.
const Note SUNG_NOTES[] = {
    {"C3", 130.81, 0},    {"C#3", 138.59, 32},  {"D3", 146.83, 64},   {"D#3", 155.56, 96},
    {"E3", 164.81, 128},  {"F3", 174.61, 192},  {"F#3", 185.00, 224}, {"G3", 196.00, 256},
    {"G#3", 207.65, 288}, {"A3", 220.00, 320},  {"A#3", 233.08, 352}, {"B3", 246.94, 384},
    {"C4", 261.63, 448},  {"C#4", 277.18, 480}, {"D4", 293.66, 512},  {"D#4", 311.13, 544},
    {"E4", 329.63, 576},
};

TEST_F(PitchDetector, EveryPureSemitoneLandsInItsOwnLane) {
    for (const Note& note : SUNG_NOTES) {
        for (double amplitude : {300.0, 8000.0, 30000.0}) {
            for (int step = 0; step < 16; ++step) {
                const double phase = step * 2 * PI / 16;
                std::vector<int16_t> block = tone(note.hz, phase, amplitude);
                const int32_t pitch = detectPitchOf(block.data());
                EXPECT_EQ(pitchToLane(pitch), note.lane)
                    << note.name << " read as " << pitch << " Hz at phase " << phase
                    << ", amplitude " << amplitude;
                EXPECT_NEAR(pitch, note.hz, 1.5) << note.name;
            }
        }
    }
}

// A low note sung on "oo": the second harmonic is two and a half times the fundamental, and the
// strongest bin is the octave above. The sack must still go to the note's own lane.
TEST_F(PitchDetector, StrongSecondHarmonicIsReadAtTheFundamental) {
    for (const Note& note : SUNG_NOTES) {
        if (note.hz > 200.0) {
            break;  // the octave above leaves the search range
        }
        for (double phase : PHASES) {
            std::vector<int16_t> block = tone(note.hz, phase, 4000.0, ANALYSIS_SAMPLES, 2.5);
            const int32_t pitch = detectPitchOf(block.data());
            EXPECT_EQ(pitchToLane(pitch), note.lane)
                << note.name << " read as " << pitch << " Hz at phase " << phase;
        }
    }
}

// With next to nothing at half its frequency, a strong peak is a note of its own.
TEST_F(PitchDetector, PeakWithoutAFundamentalKeepsItsPitch) {
    std::vector<int16_t> block = tone(150.0, 0.3, 1000.0, ANALYSIS_SAMPLES, 10.0);
    EXPECT_NEAR(detectPitchOf(block.data()), 300.0, 1.5);
}

// Below about 134 Hz a voice's third harmonic still lies inside the search range and is often its
// strongest bin ("a" and "o" put their first formant near it). It must be read at the
// fundamental: a 126 Hz "a" in the lowest lane, not at 378 Hz; a voice under the lanes in none of
// them, not in the top ones.
TEST_F(PitchDetector, StrongThirdHarmonicIsReadAtTheFundamental) {
    for (double hz : {100.0, 105.0, 112.0, 121.0, 125.0, 126.0, 130.0}) {
        for (double phase : PHASES) {
            std::vector<int16_t> block = harmonics(hz, phase, 3000.0, {0.5, 0.6, 1.5, 0.4});
            const int32_t pitch = detectPitchOf(block.data());
            EXPECT_NEAR(pitch, hz, 2.0) << hz << " Hz at phase " << phase;
            EXPECT_EQ(pitchToLane(pitch), hz < 120.0 ? -1 : 0) << hz << " Hz read as " << pitch;
        }
    }
    // A fundamental at 0.3 of the peak is still one (at 0.15 it is not, below).
    EXPECT_EQ(detectPitchOf(harmonics(125.0, 0.3, 3000.0, {0.3, 0.0, 1.0}).data()), 125);
}

// What the third-harmonic reading must leave alone: a pure tone high in the range, which has
// nothing at a third of its pitch; and a peak whose would-be fundamental is too weak to be one.
// The sixth harmonic of 62.5 Hz, whose half (187.5 Hz) and third (125 Hz) are real peaks, is read
// at the lower one, the fundamental's own pitch class two octaves up, not a fifth off it.
TEST_F(PitchDetector, ThirdHarmonicReadingLeavesOtherPeaksAlone) {
    for (double hz = 282.0; hz < 394.0; hz += 7.3) {
        for (double amplitude : {100.0, 30000.0}) {
            for (double phase : PHASES) {
                std::vector<int16_t> block = tone(hz, phase, amplitude);
                EXPECT_NEAR(detectPitchOf(block.data()), hz, 1.5)
                    << hz << " Hz at phase " << phase << ", amplitude " << amplitude;
            }
        }
    }
    struct Case {
        const char* name;
        std::vector<int16_t> block;
        int32_t pitch;
    };
    const Case cases[] = {
        {"fundamental at 0.15", harmonics(125.0, 0.3, 3000.0, {0.15, 0.0, 1.0}), 375},
        {"the lower fraction", harmonics(62.5, 0.0, 3000.0, {0.0, 0.5, 0.5, 0.0, 0.0, 1.0}), 125},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detectPitchOf(c.block.data()), c.pitch) << c.name;
    }
}

// Anywhere in the range, a strongest peak whose half or third holds a fundamental's share of it is
// read at the fundamental: a choir's B3 with its third harmonic strongest is B3, not F#5; a
// woman's "oo" with its octave strongest is her note.
TEST_F(PitchDetector, HarmonicsAreReadAtTheFundamentalAcrossTheRange) {
    for (double phase : PHASES) {
        for (double hz : {150.0, 200.0, 247.0, 300.0, 360.0}) {
            const auto block = harmonics(hz, phase, 3000.0, {0.25, 0.4, 1.0});
            EXPECT_NEAR(detectPitchOf(block.data()), hz, 2.0) << hz << " Hz, third strongest";
        }
        for (double hz : {300.0, 400.0, 494.0, 540.0}) {
            const auto block = harmonics(hz, phase, 3000.0, {0.25, 1.0});
            EXPECT_NEAR(detectPitchOf(block.data()), hz, 2.0) << hz << " Hz, octave strongest";
        }
    }
}

// The fundamental is placed by its harmonics as well: a voice whose fundamental is a few hertz off
// a bin is read to the hertz whatever the phase, as finely as a pure tone.
TEST_F(PitchDetector, HarmonicsPlaceTheFundamental) {
    for (double hz : {131.0, 139.0, 147.0, 156.0, 165.0}) {
        for (double phase : PHASES) {
            const auto block = harmonics(hz, phase, 3000.0, {1.0, 0.8, 0.6, 0.5, 0.4});
            EXPECT_NEAR(detectPitchOf(block.data()), hz, 1.0) << hz << " Hz at phase " << phase;
        }
    }
}

// A low voice on "ah" or "ee" near the bottom of the range keeps little at its fundamental, but a
// whole row of harmonics up to the formant: still its own pitch, not its sixth harmonic's. A
// fundamental as weak under a lone peak is no fundamental (the 0.15 case above).
TEST_F(PitchDetector, AWeakFundamentalUnderARowOfHarmonicsIsRead) {
    for (double hz : {82.0, 90.0, 110.0}) {
        for (double phase : PHASES) {
            const std::vector<int16_t> block =
                harmonics(hz, phase, 3000.0, {0.1, 0.2, 0.3, 0.5, 0.7, 1.0});
            EXPECT_NEAR(detectPitchOf(block.data()), hz, 2.0) << hz << " Hz at phase " << phase;
        }
    }
}

// A low hum left under a higher note, the note its fourth to sixth harmonic (a band's bass that
// the echo canceller leaves under a woman singing over it), is no fundamental of the note: it has
// little or nothing at its own octave and at the note's neighbours in its series. A low voice
// has its harmonics in a row and is still read low, however weak its fundamental.
TEST_F(PitchDetector, ALowHumUnderAHigherNoteIsNotItsFundamental) {
    struct Case {
        const char* name;
        std::vector<int16_t> (*block)(double phase);
        double hz;
    };
    const Case cases[] = {
        {"bass, a row of harmonics up to its tenth",
         [](double phase) {
             return harmonics(82.0, phase, 2500.0,
                              {0.12, 0.1, 0.1, 0.12, 0.25, 0.3, 0.4, 0.6, 0.8, 1.0});
         },
         82.0},
        {"bass, weak fundamental under its fifth",
         [](double phase) {
             return harmonics(98.0, phase, 3000.0, {0.1, 0.3, 0.4, 0.6, 1.0});
         },
         98.0},
        {"bass, its octave strongest",
         [](double phase) {
             return harmonics(110.0, phase, 3000.0, {0.3, 1.0, 0.5, 0.3});
         },
         110.0},
        {"bass on ah", [](double phase) { return sung(92.5, MAN_AH, 1.0, phase, 8000.0, 0.0, 7); },
         92.5},
        {"her octave strongest, a hum a fifth of her note under it",
         [](double phase) {
             return mixed(harmonics(414.0, phase, 6000.0, {0.27, 1.0, 0.2}),
                          harmonics(82.8, 0.4 * phase, 6000.0, {0.09}));
         },
         414.0},
        {"her note, a hum a fifth of it with the chord's third and fifth notes over it",
         [](double phase) {
             return mixed(harmonics(555.0, phase, 6000.0, {1.0, 0.5}),
                          harmonics(111.0, 0.4 * phase, 6000.0, {0.08, 0.0, 0.12, 0.19}));
         },
         555.0},
        {"her note, a hum a sixth of it with its own octave",
         [](double phase) {
             return mixed(harmonics(492.0, phase, 6000.0, {0.3, 1.0, 0.1}),
                          harmonics(82.0, 0.4 * phase, 6000.0, {0.1, 0.1}));
         },
         492.0},
    };
    for (const Case& c : cases) {
        for (double phase : PHASES) {
            const int32_t pitch = detectPitchOf(c.block(phase).data());
            EXPECT_NEAR(pitch, c.hz, 2.0) << c.name << " at phase " << phase;
        }
    }
}

// A band's bass left louder than a voice above the lanes, the voice not its harmonic or its
// third: read from 180 Hz up, as the game reads a singer an octave or two above the lanes, the
// voice is the note, where the whole range gives the bass's key. A voice whose register is taken
// an octave too high is still read at its own fundamental, and a low voice is read low.
TEST_F(PitchDetector, AVoiceAboveTheLanesIsReadOverALouderBassUnderIt) {
    struct Case {
        const char* name;
        int32_t octaves;  // the singer's register
        double hz;
        std::initializer_list<double> voice;
        double bassHz;
        std::initializer_list<double> bass;
    };
    const Case cases[] = {
        {"G#4 over E3", 1, 415.3, {1.0, 0.5, 0.3}, 164.8, {1.0, 0.4, 0.2}},
        {"B4 over E3, its twelfth", 1, 493.9, {1.0, 0.5, 0.3}, 164.8, {1.0, 0.3}},
        {"F#4 over D3", 1, 370.0, {1.0, 0.6, 0.3}, 146.8, {1.0, 0.5, 0.25}},
        {"a child's C#5 over A2", 2, 554.4, {1.0, 0.4}, 110.0, {1.0, 0.5, 0.3}},
        {"C#4 on ah, the register an octave too high", 2, 277.2, {0.5, 0.6, 1.0}, 0.0, {}},
        {"a low C#3 on ah", 0, 138.6, {0.4, 0.7, 1.0, 0.5}, 0.0, {}},
    };
    for (const Case& c : cases) {
        SingerRegister singer;
        singer.octaves = c.octaves;
        for (double phase : PHASES) {
            std::vector<int16_t> block = harmonics(c.hz, phase, 2500.0, c.voice);
            if (c.bassHz > 0.0) {
                block = mixed(block, harmonics(c.bassHz, 0.3 * phase, 5000.0, c.bass));
            }
            EXPECT_NEAR(detectPitchOf(block.data(), lowestToRead(singer)), c.hz, 2.0)
                << c.name << " at phase " << phase;
        }
    }
}

TEST_F(PitchDetector, ToneAbove400HzReachesNoLane) {
    for (double hz : {405.0, 420.0, 450.0, 500.0}) {
        for (double phase : PHASES) {
            std::vector<int16_t> block = tone(hz, phase, 10000.0);
            const int32_t pitch = detectPitchOf(block.data());
            EXPECT_NE(pitch, 0) << hz;
            EXPECT_EQ(pitchToLane(pitch), -1) << hz << " Hz read as " << pitch;
        }
    }
}

// Inside 80-1,100 Hz a tone reads itself; beyond, it is read outside the range too (not at the
// range's edge, where it would be a note), and reaches no lane whatever the singer's register.
TEST_F(PitchDetector, TonesBeyondTheRangeReadOutsideIt) {
    for (double hz = 40.0; hz < 1300.0; hz += 3.7) {
        std::vector<int16_t> block = tone(hz, 1.0, 10000.0);
        const int32_t pitch = detectPitchOf(block.data());
        if (hz >= 80.0 && hz <= 1090.0) {
            EXPECT_NEAR(pitch, hz, 1.5) << hz;
            continue;
        }
        EXPECT_NEAR(pitch, hz, 4.0) << hz;
        if (hz < 78.0 || hz > 1102.0) {
            for (int32_t octaves = -1; octaves <= 2; ++octaves) {
                EXPECT_EQ(foldedLane(pitch, octaves), -1) << hz << " Hz read as " << pitch;
            }
        }
    }
}

// A lone sample where the window is 1 gives every bin exactly the same magnitude; the first bin
// of the range (78.125 Hz) must win, not the last. (Loud enough not to count as a pause.)
TEST_F(PitchDetector, EqualMagnitudesGoToTheLowestBin) {
    std::vector<int16_t> block(ANALYSIS_SAMPLES, 0);
    block[512] = 2000;
    EXPECT_EQ(detectPitchOf(block.data()), 78);
}

// The last note fading (to 1/e in `fadeS`) while the next swells in over 0.12 s to 0.6 of the
// last one's start, both with the same two overtones: a block some 0.1 s after a change of note
// by a choir whose notes swell in and ring on.
std::vector<int16_t> crossing(double from, double to, double fadeS) {
    std::vector<int16_t> block(ANALYSIS_SAMPLES);
    for (int i = 0; i < ANALYSIS_SAMPLES; ++i) {
        const double t = i / 8000.0;
        const double last = std::exp(-t / fadeS);
        const double next = 0.6 * std::min(1.0, t / 0.12);
        double v = 0.0;
        int h = 1;
        for (double strength : {1.0, 0.5, 0.3}) {
            v += strength * (last * std::cos(2 * PI * h * from * t) +
                             next * std::cos(2 * PI * h * to * t + 0.3 * h));
            ++h;
        }
        block[i] = static_cast<int16_t>(std::lround(5000.0 * v));
    }
    return block;
}

// Where the last note still outweighs the next over the whole block, but no longer over its
// newest half, the next one is read: a step of a semitone to a third, up or down.
TEST_F(PitchDetector, ANoteRisingThroughTheLastOnesReleaseIsReadAtOnce) {
    const struct {
        double from;
        double to;
    } steps[] = {{138.59, 164.81}, {220.0, 174.61}, {293.66, 277.18}, {329.63, 293.66},
                 {196.0, 246.94},  {155.56, 185.0}, {261.63, 233.08}};
    for (const auto& step : steps) {
        const int32_t pitch = detectPitchOf(crossing(step.from, step.to, 0.06).data());
        EXPECT_EQ(pitchToLane(pitch), pitchToLane(static_cast<int32_t>(step.to)))
            << step.from << " Hz to " << step.to << " Hz read as " << pitch;
    }
}

// Three voices 45 cents apart on one note, its third harmonic the strongest (an "ah" near its
// first formant): their fundamentals blur into one wide hump whose top lies a bin beside a third
// of the peak, or, weaker still, into no peak the whole block trusts, while the newest half's
// wider bins gather it. The note is read there, not a twelfth above.
TEST_F(PitchDetector, AnEnsemblesBlurredFundamentalUnderItsThirdHarmonic) {
    const struct {
        double hz;
        double fundamental;  // its strength, the third harmonic's being 1
    } notes[] = {{207.65, 0.35}, {293.66, 0.35}, {329.63, 0.35}, {293.66, 0.12}, {329.63, 0.12}};
    for (const auto& note : notes) {
        std::vector<int16_t> block(ANALYSIS_SAMPLES);
        for (int i = 0; i < ANALYSIS_SAMPLES; ++i) {
            const double t = i / 8000.0;
            double v = 0.0;
            for (int k = 0; k < 3; ++k) {
                const double f = note.hz * std::exp2(45.0 * (k - 1) / 1200.0);
                int h = 1;
                for (double strength : {note.fundamental, 0.3, 1.0, 0.6}) {
                    v += strength * std::cos(2 * PI * h * f * t + 1.7 * k * h + 0.4 * k);
                    ++h;
                }
            }
            block[i] = static_cast<int16_t>(std::lround(2500.0 * v / 3));
        }
        const int32_t pitch = detectPitchOf(block.data());
        EXPECT_EQ(pitchToLane(pitch), pitchToLane(static_cast<int32_t>(note.hz)))
            << note.hz << " Hz, fundamental " << note.fundamental << ", read as " << pitch;
    }
}

// The readings of 4,000 blocks of every kind (voiced, noisy, clipped, quiet, outside the range),
// as the detector gave them when this table was made. Work on the detector's speed must leave
// every one of them as it is; a change of what it hears must come with a new table, on purpose.
TEST_F(PitchDetector, VariedBlocksReadAsRecorded) {
    const int32_t first[16] = {0, 617,  0,   155, 124,  0,   100, 118,
                               0, 1702, 232, 120, 1388, 147, 137, 144};
    uint64_t hash = 14695981039346656037ull;  // FNV-1a over the readings in seed order
    int quiet = 0;
    for (uint64_t seed = 0; seed < 4000; ++seed) {
        const int32_t pitch = detectPitchOf(variedBlock(seed).data());
        if (seed < 16) {
            EXPECT_EQ(pitch, first[seed]) << "seed " << seed;
        }
        hash = (hash ^ static_cast<uint32_t>(pitch)) * 1099511628211ull;
        quiet += pitch == 0;
    }
    EXPECT_EQ(quiet, 640);
    EXPECT_EQ(hash, 8614681461717566679ull);
}

// Every estimate depends on the window to the last bit: the table must hold what the formula
// gives, 0 at the first sample and 1 at the middle one.
TEST(AnalysisWindow, HoldsTheHannWeightsExactly) {
    const double* window = analysisWindow();
    for (int i = 0; i < ANALYSIS_SAMPLES; ++i) {
        EXPECT_EQ(window[i], 0.5 - 0.5 * std::cos(i * (2 * PI / ANALYSIS_SAMPLES))) << i;
    }
    EXPECT_EQ(window[0], 0.0);
    EXPECT_EQ(window[ANALYSIS_SAMPLES / 2], 1.0);
}

// The table is filled by whichever estimate comes first, on whatever thread; estimates that race
// for it must all see it whole. (Each test runs in a process of its own, so this is a first use.)
TEST(AnalysisWindow, EstimatesRacingForTheFirstUseAgree) {
    const std::vector<int16_t> block = tone(220.0, 0.4, 6000.0);
    int32_t pitches[4] = {};
    std::vector<std::thread> threads;
    for (int32_t& pitch : pitches) {
        threads.emplace_back([&block, &pitch] { pitch = detectPitchOf(block.data()); });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (int32_t pitch : pitches) {
        EXPECT_EQ(pitch, 220);
    }
}

// ---- fftInPlace

std::vector<std::complex<double>> naiveDft(const std::vector<float>& data, int sign) {
    const size_t n = data.size() / 2;
    std::vector<std::complex<double>> out(n);
    for (size_t k = 0; k < n; ++k) {
        for (size_t m = 0; m < n; ++m) {
            const double angle = sign * 2 * PI * static_cast<double>(k * m % n) / n;
            out[k] += std::complex<double>(data[2 * m], data[2 * m + 1]) *
                      std::complex<double>(std::cos(angle), std::sin(angle));
        }
    }
    return out;
}

TEST(FftInPlace, TwoPointsAreSumAndDifference) {
    float data[4] = {1.0f, 2.0f, 3.0f, 5.0f};
    fftInPlace(data, 2, -1);
    EXPECT_EQ(data[0], 4.0f);
    EXPECT_EQ(data[1], 7.0f);
    EXPECT_EQ(data[2], -2.0f);
    EXPECT_EQ(data[3], -3.0f);
}

TEST(FftInPlace, UnitImpulseIsFlat) {
    for (int n : {4, 64, 1024}) {
        std::vector<float> data(2 * n, 0.0f);
        data[0] = 1.0f;
        fftInPlace(data.data(), n, -1);
        for (int k = 0; k < n; ++k) {
            EXPECT_EQ(data[2 * k], 1.0f) << "n " << n << ", bin " << k;
            EXPECT_EQ(data[2 * k + 1], 0.0f) << "n " << n << ", bin " << k;
        }
    }
}

TEST(FftInPlace, OneComplexExponentialFillsOneBin) {
    for (int n = 2; n <= 65536; n *= 2) {
        std::vector<float> data(2 * n);
        for (int m = 0; m < n; ++m) {
            data[2 * m] = static_cast<float>(std::cos(2 * PI * m / n));
            data[2 * m + 1] = static_cast<float>(std::sin(2 * PI * m / n));
        }
        fftInPlace(data.data(), n, -1);
        const double tolerance = 1e-6 * n;
        for (int k = 0; k < n; ++k) {
            EXPECT_NEAR(data[2 * k], k == 1 ? n : 0.0, tolerance) << "n " << n << ", bin " << k;
            EXPECT_NEAR(data[2 * k + 1], 0.0, tolerance) << "n " << n << ", bin " << k;
        }
    }
}

// Both directions against the sum written out, on data with no structure to hide behind.
TEST(FftInPlace, MatchesTheDefiningSumBothWays) {
    const int n = 1024;
    std::vector<float> data(2 * n);
    uint32_t seed = 12345;
    for (float& v : data) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    for (int sign : {-1, +1}) {
        std::vector<float> work = data;
        fftInPlace(work.data(), n, sign);
        const std::vector<std::complex<double>> expected = naiveDft(data, sign);
        for (int k = 0; k < n; ++k) {
            EXPECT_NEAR(work[2 * k], expected[k].real(), 1e-3) << "sign " << sign << ", bin " << k;
            EXPECT_NEAR(work[2 * k + 1], expected[k].imag(), 1e-3)
                << "sign " << sign << ", bin " << k;
        }
    }
}

}  // namespace
}  // namespace snowtone
