/*
 * Turns the game's melody events into sung audio in stages. readDrops parses the text that
 * songcheck prints into drops, schedule or scheduleWithBand makes timed notes of them through
 * pitchForLane, transpose may then shift those notes, and sing renders them as samples. Both
 * schedulers expect the drops in time order, because a note's bounds come from its neighbours. The
 * stages share no state and pass their results on as plain vectors.
 */
#include "tools/singer/singer.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>

#include "rules/game_rules.h"

namespace snowtone::singer {

namespace {

constexpr double RATE = 8000.0;
constexpr double PI = 3.141592653589793;
constexpr double PEAK = 9000.0;
constexpr double EDGE_S = 0.03;  // the fade in and out of every note

// Lane 0 lies left of the keys; a low voice there sings in the middle of its band, below C#3.
constexpr double LANE_ZERO_HZ = (PITCH_BANDS[0].low + PITCH_BANDS[1].low) / 2;

struct Formant {
    double hz;
    double bandwidth;
    double gain;
};

// A vowel as three formants: a low man's voice, a woman's and a child's. The shorter the vocal
// tract, the higher each formant.
constexpr Formant OO[3] = {{300, 60, 1.0}, {870, 90, 0.5}, {2240, 120, 0.25}};
constexpr Formant AH[3] = {{730, 80, 1.0}, {1090, 90, 0.5}, {2440, 120, 0.25}};
constexpr Formant WOMAN_OO[3] = {{400, 70, 1.0}, {900, 100, 0.5}, {2700, 140, 0.25}};
constexpr Formant WOMAN_AH[3] = {{800, 90, 1.0}, {1200, 110, 0.5}, {2800, 140, 0.25}};
constexpr Formant CHILD_OO[3] = {{450, 80, 1.0}, {1000, 110, 0.5}, {3000, 160, 0.25}};
constexpr Formant CHILD_AH[3] = {{1000, 100, 1.0}, {1400, 120, 0.5}, {3200, 160, 0.25}};

struct Timbre {
    const Formant* vowel;
    double tilt;  // each harmonic falls as 1 / h^tilt before the vowel shapes it
};

Timbre timbreOf(Voice voice) {
    switch (voice) {
        case Voice::Ah:
            return {AH, 1.0};
        case Voice::WomanOo:
            return {WOMAN_OO, 1.0};
        case Voice::WomanAh:
            return {WOMAN_AH, 1.0};
        case Voice::ChildOo:
            return {CHILD_OO, 2.0};
        case Voice::ChildAh:
            return {CHILD_AH, 2.0};
        default:
            return {OO, 1.0};
    }
}

// Each formant adds its gain at its centre and 0.71 of it half a bandwidth away: for AH's first,
// 1.0 at 730 Hz and 0.71 at 770 Hz. The 0.02 keeps harmonics far from any formant faintly audible.
double envelope(const Formant* vowel, double hz) {
    double sum = 0.02;
    for (int i = 0; i < 3; ++i) {
        double off = (hz - vowel[i].hz) / (vowel[i].bandwidth / 2.0);
        sum += vowel[i].gain / std::sqrt(1.0 + off * off);
    }
    return sum;
}

}  // namespace

std::vector<Drop> readDrops(std::istream& events) {
    std::vector<Drop> drops;
    std::string line;
    while (std::getline(events, line)) {
        std::istringstream in(line);
        long tick = 0;
        unsigned status = 0, data1 = 0, data2 = 0;
        int melody = 0;
        long played = 0;
        // The three bytes are hexadecimal and the rest decimal: in "480 90 3c 60 1 1500", data1 is
        // 60 and data2 is 96. A line that does not parse in full is skipped.
        if (!(in >> tick >> std::hex >> status >> data1 >> data2 >> std::dec >> melody >> played)) {
            continue;
        }
        // A played time of -1 marks an event that was not played. The status byte is not tested.
        if (melody == 1 && data2 != 0 && played >= 0) {
            drops.push_back({static_cast<int32_t>(played), static_cast<int>(data1),
                             noteToLane(static_cast<uint8_t>(data1))});
        }
    }
    return drops;
}

double pitchForLane(int32_t lane) {
    // The key under each lane, as a MIDI note, rises a semitone a lane.
    for (int i = 0; i < LANE_COUNT; ++i) {
        if (LANES[i] == lane) {
            return 440.0 * std::pow(2.0, (FIRST_LANE_KEY + i - 69) / 12.0);
        }
    }
    return LANE_ZERO_HZ;
}

std::vector<SungNote> schedule(const std::vector<Drop>& drops) {
    std::vector<SungNote> notes;
    // A start depends on this drop and the one before, so the loop can ask for the next one's
    // start too. When drops come less than 0.9 s apart (LEAD_S plus HOLD_S), the hold decides:
    // drops at 10.0 s and 10.4 s put the second start at 10.15 s plus BAND_ENTRY_S.
    auto startOf = [&](size_t i) {
        const double band = drops[i].playedMs / 1000.0 + BAND_ENTRY_S;
        double start = band - LEAD_S;
        if (i > 0) {
            start = std::max(start, drops[i - 1].playedMs / 1000.0 + BAND_ENTRY_S + HOLD_S);
        }
        return std::max(0.0, start);
    };
    for (size_t i = 0; i < drops.size(); ++i) {
        const double start = startOf(i);
        double end = drops[i].playedMs / 1000.0 + BAND_EXIT_S;
        if (i + 1 < drops.size()) {
            end = std::min(end, startOf(i + 1));
        }
        const double hz = pitchForLane(drops[i].lane);
        // The same lane again: one held note.
        if (!notes.empty() && notes.back().hz == hz && notes.back().endS >= start - 0.001) {
            // Comparing hz exactly works because pitchForLane computes the same value for the same
            // lane; the millisecond allows for rounding in the times.
            notes.back().endS = std::max(notes.back().endS, end);
            continue;
        }
        if (end > start) {
            notes.push_back({start, end, hz});
        }
    }
    return notes;
}

std::vector<SungNote> scheduleWithBand(const std::vector<Drop>& drops) {
    std::vector<SungNote> notes;
    auto beat = [&](size_t i) { return (drops[i].playedMs + MELODY_LEAD_MS) / 1000.0; };
    for (size_t i = 0; i < drops.size(); ++i) {
        const double start = beat(i);
        // Drops 1 s apart in one lane join into one held note. At 3 s apart they stay two, as the
        // first ends after 2 s.
        double end = start + LONGEST_HOLD_S;
        if (i + 1 < drops.size()) {
            end = std::min(end, beat(i + 1));
        }
        const double hz = pitchForLane(drops[i].lane);
        if (!notes.empty() && notes.back().hz == hz && notes.back().endS >= start - 0.001) {
            notes.back().endS = std::max(notes.back().endS, end);
        } else if (end > start) {
            notes.push_back({start, end, hz});
        }
    }
    return notes;
}

// The match is exact, and the voice is left as it was when the name is unknown.
bool voiceByName(const std::string& name, Voice& voice) {
    static const struct {
        const char* name;
        Voice voice;
    } names[] = {
        {"pure", Voice::Pure},
        {"oo", Voice::Oo},
        {"ah", Voice::Ah},
        {"woman-oo", Voice::WomanOo},
        {"woman-ah", Voice::WomanAh},
        {"child-oo", Voice::ChildOo},
        {"child-ah", Voice::ChildAh},
    };
    for (const auto& n : names) {
        if (name == n.name) {
            voice = n.voice;
            return true;
        }
    }
    return false;
}

void transpose(std::vector<SungNote>& notes, double semitones) {
    const double ratio = std::pow(2.0, semitones / 12.0);
    for (SungNote& n : notes) {
        n.hz *= ratio;
    }
}

std::vector<int16_t> sing(const std::vector<SungNote>& notes, Voice voice, double lengthS,
                          uint32_t seed) {
    const size_t total = static_cast<size_t>(std::max(0.0, lengthS) * RATE);
    std::vector<double> out(total, 0.0);
    std::mt19937 random(seed);
    std::normal_distribution<double> breath(0.0, 1.0);
    const Timbre timbre = timbreOf(voice);
    for (const SungNote& n : notes) {
        const size_t first = static_cast<size_t>(n.startS * RATE);
        const size_t last = std::min(total, static_cast<size_t>(n.endS * RATE));
        // The harmonics a voice has below the top of the band, each weighed by the vowel.
        std::vector<double> weights;
        if (voice == Voice::Pure) {
            weights = {1.0};
        } else {
            double sum = 0.0;
            // Stopping at 3800 Hz leaves room for vibrato below 4000 Hz, half the sample rate,
            // above which a harmonic would fold back as a false tone. A 220 Hz note gets 17
            // harmonics.
            for (int k = 1; k * n.hz < 3800.0; ++k) {
                weights.push_back(envelope(timbre.vowel, k * n.hz) / std::pow(k, timbre.tilt));
                sum += weights.back();
            }
            // Scaled to a sum of 1, so that loudness does not depend on how many harmonics fit.
            for (double& w : weights) {
                w /= sum;
            }
        }
        double phase = 0.0;
        for (size_t i = first; i < last; ++i) {
            const double t = (i - first) / RATE;
            const double left = (last - i) / RATE;
            // The ramps last 240 samples each. In a note shorter than 0.06 s they meet below full
            // level, so it stays quieter.
            const double fade = std::min({1.0, t / EDGE_S, left / EDGE_S});
            double hz = n.hz;
            if (voice != Voice::Pure) {
                hz *= std::pow(2.0, 12.0 / 1200.0 * std::sin(2.0 * PI * 5.5 * (i / RATE)));
            }
            // Phase is summed sample by sample, so the wave stays continuous while vibrato bends
            // the pitch by 12 cents either way.
            phase += 2.0 * PI * hz / RATE;
            double v = 0.0;
            for (size_t k = 0; k < weights.size(); ++k) {
                v += weights[k] * std::sin((k + 1) * phase);
            }
            if (voice != Voice::Pure) {
                v = 2.0 * v + 0.02 * breath(random);
            }
            out[i] += fade * v;
        }
    }
    std::vector<int16_t> samples(total);
    for (size_t i = 0; i < total; ++i) {
        // Clamping comes before the cast, so loud overlaps flatten at the limit instead of
        // wrapping.
        samples[i] =
            static_cast<int16_t>(std::lround(std::clamp(out[i] * PEAK, -32767.0, 32767.0)));
    }
    return samples;
}

}  // namespace snowtone::singer
