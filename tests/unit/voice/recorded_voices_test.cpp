// Recorded human voices, as the game hears them: tunes of our own played with the sampled voices
// of the installed General MIDI SoundFonts through FluidSynth, brought down to the microphone's
// 8,000 Hz mono by sox (its dither seeded, so that every run hears the same samples), and read
// every 512 samples as the pitch thread reads them, with the tune's sprites falling as they do in
// the game. Each steady reading is scored against the note being sung.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/game_state.h"
#include "playfield/sprite_list.h"
#include "rules/game_rules.h"
#include "tests/support/fresh_game.h"
#include "tests/support/scratch.h"
#include "tools/songmaker/smf.h"
#include "tools/voicecheck/voice_check.h"
#include "voice/pitch_detector.h"
#include "voice/pitch_thread.h"
#include "voice/singer_register.h"

namespace snowtone {
namespace {

// One note of a tune: the key sung (a MIDI note in the lanes' octave, C#3 to E4) and
// its length in beats.
struct TuneNote {
    int key;
    double beats;
};

constexpr double BEAT_S = 0.5;
constexpr double LEAD_IN_S = 1.0;
// A reading is steady when its whole block lies in one note, after the voice has settled on it:
// at the earliest after the note's first tenth of a second, and not before the new note sounds
// louder than the last one's release (each voice below says when).
constexpr double SETTLE_S = 0.1;

// A tune in the low lanes that leans on the doubled keys C#3-E3.
const std::vector<TuneNote> LOW_TUNE = {
    {52, 1}, {54, 1}, {52, 1}, {50, 1}, {49, 2}, {51, 1}, {52, 1}, {55, 1}, {54, 1},
    {52, 2}, {50, 1}, {49, 1}, {50, 1}, {52, 1}, {57, 2}, {56, 1}, {54, 1}, {52, 1},
    {51, 1}, {52, 3}, {49, 1}, {51, 1}, {53, 1}, {50, 1}, {52, 2},
};
// A tune over the whole keyboard, the upper doubled keys C#4-E4 among the rest.
const std::vector<TuneNote> WIDE_TUNE = {
    {57, 1}, {60, 1}, {62, 1}, {64, 2}, {62, 1}, {61, 1}, {59, 1}, {61, 1},
    {63, 2}, {61, 1}, {58, 1}, {56, 1}, {62, 1}, {64, 2}, {59, 1}, {55, 1},
    {53, 1}, {61, 1}, {62, 2}, {50, 1}, {57, 1}, {54, 1}, {60, 1}, {64, 3},
};

struct RecordedVoice {
    const char* name;
    const char* soundFont;
    int program;     // 0-based General MIDI program
    double settleS;  // how long after a note begins it outweighs the last one's release
};

const char* const FLUID = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
const char* const CSOUND = "/usr/share/sounds/sf2/sf_GMbank.sf2";
// Measured over the newest 48 ms, on the first harmonics of each of the two notes: the solo voice
// and csound's choir take about 80 ms; the FluidR3 choir swells in over 0.2 s while the last note
// fades over 0.3 s, and its new note outweighs the old only 0.2-0.27 s after it begins. That
// choir's preset releases each note over 2.4 s at this velocity (about 35 dB a second, the
// reverberation of a hall); the others fade at 75-95 dB a second, as a voice in a room does.
const RecordedVoice SOLO_OO = {"solo oo", FLUID, 53, SETTLE_S};
const RecordedVoice CHOIR_AH = {"choir ah", CSOUND, 52, SETTLE_S};
const RecordedVoice WIDE_CHOIR_AH = {"choir ah, wide vibrato", FLUID, 52, 0.25};

struct Sung {
    double startS;
    double endS;
    int key;  // in the lanes' octave
};

std::vector<Sung> schedule(const std::vector<std::vector<TuneNote>>& tunes) {
    std::vector<Sung> notes;
    double t = LEAD_IN_S;
    for (const auto& tune : tunes) {
        for (const TuneNote& n : tune) {
            notes.push_back({t, t + n.beats * BEAT_S, n.key});
            t += n.beats * BEAT_S;
        }
        t += 2 * BEAT_S;  // a breath between tunes
    }
    return notes;
}

std::vector<uint8_t> tuneFile(const std::vector<Sung>& notes, int program, int octaves) {
    constexpr int PER_QUARTER = 480;
    songmaker::Track track;
    track.tempo(0, static_cast<uint32_t>(BEAT_S * 1e6));
    track.program(0, 0, program);
    int end = 0;
    for (const Sung& n : notes) {
        const int from = static_cast<int>(std::lround(n.startS / BEAT_S * PER_QUARTER));
        const int to = static_cast<int>(std::lround(n.endS / BEAT_S * PER_QUARTER));
        track.note(from, to - from, 0, n.key + 12 * octaves, 90);
        end = to;
    }
    return songmaker::writeSmf({track}, PER_QUARTER, end + PER_QUARTER);
}

struct Score {
    int steady = 0;  // readings whose whole window lies in one reachable note
    int right = 0;
    int wrong = 0;  // in another lane (none is neither)
    double rightShare() const { return steady == 0 ? 0.0 : static_cast<double>(right) / steady; }
    double wrongShare() const { return steady == 0 ? 0.0 : static_cast<double>(wrong) / steady; }
    void count(int32_t lane, int key) {
        ++steady;
        right += lane == LANES[key - FIRST_LANE_KEY];
        wrong += lane >= 0 && lane != LANES[key - FIRST_LANE_KEY];
    }
};

// The readings of a voice scored once it has settled on each note, and from each note's first
// tenth of a second whatever the voice (the same where it settles that soon).
struct Scores {
    Score settled;
    Score early;
};

class RecordedVoices : public testing::FreshGame {
  protected:
    // Sings `tunes` with `voice`, `octaves` above the lanes, and scores each reading.
    Scores sing(const RecordedVoice& voice, int octaves,
                const std::vector<std::vector<TuneNote>>& tunes) {
        Scores score;
        if (!std::filesystem::exists(voice.soundFont)) {
            ADD_FAILURE() << voice.soundFont << " is not installed";
            return score;
        }
        const std::vector<Sung> notes = schedule(tunes);
        const std::string midi = scratch.write("tune.mid", tuneFile(notes, voice.program, octaves));
        const std::string rendered = scratch.path() + "/rendered.wav";
        const std::string heard = scratch.path() + "/heard.wav";
        const auto synth = testing::runProgram("fluidsynth",
                                               {"-ni", "-q", "-R", "0", "-C", "0", "-r", "24000",
                                                "-F", rendered, voice.soundFont, midi},
                                               scratch);
        const auto down = testing::runProgram("sox",
                                              {"-R", rendered, "-r", std::to_string(SAMPLE_RATE),
                                               "-c", "1", "-b", "16", heard, "norm", "-6"},
                                              scratch);
        std::vector<int16_t> samples;
        std::string error;
        if (synth.code != 0 || down.code != 0 || !readVoiceWav(heard, samples, error)) {
            ADD_FAILURE() << "no recording: " << synth.err << down.err << error;
            return score;
        }

        SingerRegister singer;
        for (size_t end = ANALYSIS_SAMPLES; end <= samples.size(); end += READING_SAMPLES) {
            const double fromS = static_cast<double>(end - ANALYSIS_SAMPLES) / SAMPLE_RATE;
            const double nowS = static_cast<double>(end) / SAMPLE_RATE;
            fall(notes, nowS);
            const int32_t pitch =
                detectPitchOf(samples.data() + end - ANALYSIS_SAMPLES, lowestToRead(singer));
            const SpritesNear near = spritesNear();
            const int32_t lane = laneHeard(singer, pitch, near.withinReach, near.arriving);
            for (const Sung& n : notes) {
                const double hz = 440.0 * std::pow(2.0, (n.key + 12 * octaves - 69) / 12.0);
                if (nowS > n.endS || hz < LOWEST_SUNG_PITCH || hz > HIGHEST_SUNG_PITCH) {
                    continue;
                }
                if (n.startS + voice.settleS <= fromS) {
                    score.settled.count(lane, n.key);
                }
                if (n.startS + SETTLE_S <= fromS) {
                    score.early.count(lane, n.key);
                }
            }
        }
        std::printf("%-24s %+d octaves: %5.1f%% right, %4.1f%% in a wrong lane (%d readings)",
                    voice.name, octaves, 100.0 * score.settled.rightShare(),
                    100.0 * score.settled.wrongShare(), score.settled.steady);
        if (voice.settleS != SETTLE_S) {
            std::printf("; from %.1f s into each note %.1f%% right", SETTLE_S,
                        100.0 * score.early.rightShare());
        }
        std::printf("\n");
        return score;
    }

    // The sprites of the tune as they stand at `nowS`: each appears above the field its lead
    // before the band plays its note, and falls until it drops out below the catch band.
    static void fall(const std::vector<Sung>& notes, double nowS) {
        std::lock_guard<std::mutex> hold(spriteLock);
        elves.clear();
        for (const Sung& n : notes) {
            const double y = SPAWN_Y + FALL_SPEED * (nowS - n.startS + MELODY_LEAD_MS / 1000.0);
            if (y >= SPAWN_Y && y <= FIELD_HEIGHT) {
                elves.add(static_cast<float>(LANES[n.key - FIRST_LANE_KEY]), static_cast<float>(y),
                          SPRITE_SIZE, SPRITE_SIZE, 0.0f, static_cast<float>(FALL_SPEED));
            }
        }
    }

    testing::TempDir scratch;
};

const std::vector<std::vector<TuneNote>> BOTH_TUNES = {LOW_TUNE, WIDE_TUNE};

// What each voice reaches, in the lanes' octave, one up, two up and a bass's one down: the share
// of steady readings in the right lane at least, and in a wrong one at most; and, for a voice
// slow to settle, the share right from each note's first tenth of a second on. Two up, the keys
// past 1,100 Hz are left out.
struct Expected {
    int octaves;
    double right;
    double wrong;
    double earlyRight = 0.0;
};

void expectReached(const Scores& s, const Expected& e) {
    EXPECT_GE(s.settled.rightShare(), e.right) << e.octaves;
    EXPECT_LE(s.settled.wrongShare(), e.wrong) << e.octaves;
    EXPECT_GE(s.early.rightShare(), e.earlyRight) << e.octaves;
}

TEST_F(RecordedVoices, ASoloVoice) {
    for (const Expected e : {Expected{0, 0.99, 0.01}, Expected{1, 0.99, 0.01},
                             Expected{2, 0.99, 0.01}, Expected{-1, 0.99, 0.01}}) {
        expectReached(sing(SOLO_OO, e.octaves, BOTH_TUNES), e);
    }
}

TEST_F(RecordedVoices, AChoir) {
    for (const Expected e :
         {Expected{0, 0.96, 0.04}, Expected{1, 0.98, 0.02}, Expected{2, 0.99, 0.01}}) {
        expectReached(sing(CHOIR_AH, e.octaves, BOTH_TUNES), e);
    }
}

// Its voices sing flat and spread widely; the game follows their tuning. Each of its notes
// swells in while the last one fades, for a quarter of a second.
TEST_F(RecordedVoices, AChoirWithAWideVibrato) {
    for (const Expected e : {Expected{0, 0.97, 0.03, 0.85}, Expected{1, 0.965, 0.035, 0.92},
                             Expected{2, 0.99, 0.01, 0.99}}) {
        expectReached(sing(WIDE_CHOIR_AH, e.octaves, BOTH_TUNES), e);
    }
}

}  // namespace
}  // namespace snowtone
