#include "voice/pitch_detector.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "app/game_state.h"

namespace snowtone {

namespace {

constexpr double PI = 3.141592653589793;
constexpr double TWO_PI_OVER_BLOCK = 0.006135923151542565;
constexpr double ONE_OVER_BLOCK = 0.0009765625;
constexpr float SAMPLE_SCALE = 0.000030517578125f;  // 2^-15: exact for every 16-bit sample
// Up to just under C#6, a child two octaves over the lanes; from LOWEST_PITCH, a bass an octave
// under them, unless the caller reads from higher up.
constexpr double HIGHEST_PITCH = 1100.0;
// A voiced sound whose fundamental is weaker than one of its harmonics still keeps this much of
// the harmonic's strength at the fundamental; a pure tone keeps nothing there.
constexpr double FUNDAMENTAL_SHARE = 0.2;
// A fundamental weaker than FUNDAMENTAL_SHARE still counts down to this share when the harmonics
// between it and the peak stand too.
constexpr double WEAK_SHARE = 0.05;
// Such a weak fundamental counts only where its octave stands as a real peak of at least this
// share of the peak: a low voice that keeps little at its fundamental still keeps its second
// harmonic, while a low hum under a higher note (a band's bass that the echo canceller leaves
// under a singer, her note its fourth to sixth harmonic) has next to nothing there.
constexpr double OCTAVE_SHARE = 0.08;
// A fundamental that would make the strongest peak its fifth harmonic or higher must have one of
// the peak's neighbours in its series, a harmonic below or above, standing at least WEAK_SHARE of
// the peak: a voice's harmonics near its strongest stand in a row (no formant is narrower than
// their spacing), while a note over a hum stands alone among the hum's multiples.
constexpr int NEIGHBOURS_FROM = 5;
// A range whose strongest peak is weaker than this share of the strongest beyond it holds no
// note: only leakage and noise from a pitch outside.
constexpr double BEYOND_SHARE = 0.1;
// The harmonics that place the fundamental: up to the eighth, each at least this share of the
// strongest peak.
constexpr int MAX_HARMONIC = 8;
constexpr double HARMONIC_SHARE = 0.1;
// A note read in the newest half of a block, not in the whole, is taken as the one sung once it
// grows this much more than the whole block's note from the oldest half to the newest: a note
// whose attack rises through the last one's release.
constexpr double GROWTH_MARGIN = 1.3;
// A reading of the newest half names another note than the whole block's when it lies this far
// from every whole multiple and fraction of it.
constexpr double OTHER_NOTE = 0.045;
// A whole block read at the third harmonic of its newest half's reading (within OTHER_NOTE): the
// wobble of an ensemble's voices can spread a weak fundamental over the whole block's narrow bins
// until no peak of it passes the checks, while the half's bins, twice as wide, gather it.
constexpr double TWELFTH = 3.0;
// A spectrum whose strongest peak in the range stands at least this many times above the
// range's mean magnitude holds a clear note, not one half lost in noise: only there is a
// smeared fundamental trusted.
constexpr double CLEAR_PEAK = 8.0;
// Below this root mean square, in sample units (about -56 dBFS), a block holds only breath and
// dither: a pause, not a note.
constexpr double QUIET_RMS = 50.0;

// Magnitude of spectrum bin i, as the peak search compares them.
double magnitude(const float* spectrum, int i) {
    double re = spectrum[2 * i];
    double im = spectrum[2 * i + 1];
    return 2.0 * std::sqrt(re * re + im * im);
}

bool isLocalMaximum(const float* spectrum, int i) {
    double m = magnitude(spectrum, i);
    return magnitude(spectrum, i - 1) <= m && m >= magnitude(spectrum, i + 1);
}

// How far the true peak lies from bin j, in bins: the vertex of the parabola through the
// logarithms of the magnitudes of j and its two neighbours. The main lobe of a Hann-windowed tone
// is close to a parabola in log-magnitude, so the reading does not depend on the tone's phase.
double peakOffset(const float* spectrum, int j) {
    double left = magnitude(spectrum, j - 1);
    double middle = magnitude(spectrum, j);
    double right = magnitude(spectrum, j + 1);
    if (!(left > 0.0 && middle > 0.0 && right > 0.0)) {
        return 0.0;
    }
    double a = std::log(left);
    double b = std::log(middle);
    double c = std::log(right);
    double curve = a - 2.0 * b + c;
    if (!(curve < 0.0)) {
        return 0.0;
    }
    return std::clamp(0.5 * (a - c) / curve, -0.5, 0.5);
}

// Whether most harmonics between a fundamental at peak / harmonic and the peak stand as real
// peaks of at least WEAK_SHARE of `best`: a low voice on "ah" or "ee" keeps little at its
// fundamental but a whole row of harmonics up to the formant, which no single tone has.
bool harmoniesBetween(const float* spectrum, int peak, int harmonic, float best) {
    if (harmonic < 3) {
        return false;
    }
    const double step = (peak + peakOffset(spectrum, peak)) / harmonic;
    int standing = 0;
    for (int h = 2; h < harmonic; ++h) {
        const int at = static_cast<int>(step * h + 0.5);
        int k = at - 1;
        for (int i = at; i <= at + 1; ++i) {
            if (magnitude(spectrum, i) > magnitude(spectrum, k)) {
                k = i;
            }
        }
        standing += isLocalMaximum(spectrum, k) && magnitude(spectrum, k) >= WEAK_SHARE * best;
    }
    return 3 * standing >= 2 * (harmonic - 2);
}

// The bin among `at` and its two neighbours with the greatest magnitude, `at` among equals.
int strongestNear(const float* spectrum, int at) {
    int k = at;
    for (int i = at - 1; i <= at + 1; ++i) {
        if (magnitude(spectrum, i) > magnitude(spectrum, k)) {
            k = i;
        }
    }
    return k;
}

// Whether a real peak of at least `least` stands at bin `at` or one of its two neighbours.
bool standsNear(const float* spectrum, int at, double least) {
    const int k = strongestNear(spectrum, at);
    return isLocalMaximum(spectrum, k) && magnitude(spectrum, k) >= least;
}

// The bin at which a peak at bin `peak` would be the `harmonic`-th harmonic, when a real peak of
// at least FUNDAMENTAL_SHARE of `best` stands there (or of WEAK_SHARE, with its octave at
// OCTAVE_SHARE and the harmonics between standing too); -1 when there is none. The nearest bins
// to peak / harmonic are searched, the lowest winning among equals.
int fundamentalBin(const float* spectrum, int peak, int harmonic, int jStart, float best) {
    if (peak < harmonic * jStart || !isLocalMaximum(spectrum, peak)) {
        return -1;
    }
    // Every bin that a harmonic one bin either side of the peak would put its fundamental in.
    const int low = std::max(jStart, (peak - 1) / harmonic);
    const int high = (peak + harmonic) / harmonic;
    int k = low;
    double strongest = magnitude(spectrum, low);
    for (int i = low + 1; i <= high; ++i) {
        const double m = magnitude(spectrum, i);
        if (m > strongest) {
            strongest = m;
            k = i;
        }
    }
    if (!isLocalMaximum(spectrum, k) || strongest < WEAK_SHARE * best) {
        return -1;
    }
    if (strongest >= FUNDAMENTAL_SHARE * best) {
        return k;
    }
    const double octave = 2.0 * (peak + peakOffset(spectrum, peak)) / harmonic;
    if (harmonic >= 3 &&
        standsNear(spectrum, static_cast<int>(octave + 0.5), OCTAVE_SHARE * best) &&
        harmoniesBetween(spectrum, peak, harmonic, best)) {
        return k;
    }
    return -1;
}

// Whether a real peak of at least `least` stands near the `harmonic`-th harmonic of a
// fundamental at `place` (in bins); never beyond the bins the searches look at.
bool harmonicStands(const float* spectrum, double place, int harmonic, double least) {
    const int at = static_cast<int>(place * harmonic + 0.5);
    return at + 2 < ANALYSIS_SAMPLES / 2 && standsNear(spectrum, at, least);
}

// Whether the fundamental at bin `k`, found a `step`-th harmonic under the last one chosen, may be
// that of the strongest peak, at bin `peak` of magnitude `best`. Where the peak would be its
// fifth harmonic or higher, one of the peak's neighbours in its series stands (NEIGHBOURS_FROM).
// After a first step off the peak, a step of a third or more must also hold against the peak
// itself, as the first step did: strong enough beside it, or with the harmonics between
// standing. A first step to a weak harmonic would else let through, under it, any low peak a
// fifth of that harmonic's strength.
bool fundamentalOfPeak(const float* spectrum, int k, int peak, int step, bool moved, float best) {
    const double place = k + peakOffset(spectrum, k);
    const int harmonic = static_cast<int>(std::lround((peak + peakOffset(spectrum, peak)) / place));
    if (harmonic >= NEIGHBOURS_FROM &&
        !harmonicStands(spectrum, place, harmonic - 1, WEAK_SHARE * best) &&
        !harmonicStands(spectrum, place, harmonic + 1, WEAK_SHARE * best)) {
        return false;
    }
    return !moved || step < 3 || magnitude(spectrum, k) >= FUNDAMENTAL_SHARE * best ||
           harmoniesBetween(spectrum, peak, harmonic, best);
}

// A fundamental's place, in bins, carried on from `f` (the weighted sum and weight so far) over
// its harmonics from the `from`-th up: each that stands as a peak of at least HARMONIC_SHARE of
// `best` near its place counts by its strength times its number. `f` when none does.
double walkHarmonics(const float* spectrum, int from, double sum, double weight, double f,
                     float best) {
    for (int h = from; h <= MAX_HARMONIC; ++h) {
        const int at = static_cast<int>(f * h + 0.5);
        if (at + 2 >= ANALYSIS_SAMPLES / 2) {
            break;
        }
        const int k = strongestNear(spectrum, at);
        const double m = magnitude(spectrum, k);
        if (!isLocalMaximum(spectrum, k) || m < HARMONIC_SHARE * best) {
            continue;
        }
        const double place = (k + peakOffset(spectrum, k)) / h;
        // A peak nearer another multiple is no harmonic of this fundamental.
        if (std::fabs(place - f) * h > 0.75) {
            continue;
        }
        sum += place * h * m;
        weight += h * m;
        f = sum / weight;
    }
    return weight > 0.0 ? sum / weight : f;
}

// Where the fundamental at bin `fundamental` lies, in bins, read from it and its harmonics
// together: one bin is a semitone at a low man's pitch, but the h-th harmonic places the
// fundamental h times as finely, and an ensemble's wobble evens out over several of them. Each
// harmonic that stands as a peak of at least HARMONIC_SHARE of `best` near its place counts by
// its strength.
double harmonicPosition(const float* spectrum, int fundamental, float best) {
    const double first = fundamental + peakOffset(spectrum, fundamental);
    const double m = magnitude(spectrum, fundamental);
    return walkHarmonics(spectrum, 2, first * m, m, first, best);
}

// Whether an ensemble's fundamental stands near `start` (in bins), the place of which the peak at
// bin `peak` would be the `harmonic`-th harmonic: voices a little apart, or one wobbling, spread
// it over a few bins whose highest may lie a bin beside that place rather than on it. Its
// strength must be at least FUNDAMENTAL_SHARE of the peak's, and every harmonic between, and
// the one above, must stand as a peak of at least HARMONIC_SHARE near its place. Only the third and
// the fifth are looked for so: the other harmonics that a strongest peak may be name the
// fundamental's key or its octave.
// Whether a real peak (a local maximum) of at least `least` stands within 1.5 bins of `at`.
bool peakWithinReach(const float* spectrum, double at, double least) {
    for (int i = static_cast<int>(std::floor(at - 1.5)); i <= static_cast<int>(std::ceil(at + 1.5));
         ++i) {
        if (isLocalMaximum(spectrum, i) && magnitude(spectrum, i) >= least) {
            return true;
        }
    }
    return false;
}

bool smearedFundamental(const float* spectrum, int harmonic, double start, int jStart, float best) {
    if (harmonic != 3 && harmonic != 5) {
        return false;
    }
    if (static_cast<int>(std::floor(start - 1.5)) < jStart) {
        return false;
    }
    for (int h = 2; h <= harmonic + 1; ++h) {
        const int at = static_cast<int>(start * h + 0.5);
        if (h == harmonic || at + 2 >= ANALYSIS_SAMPLES / 2) {
            continue;
        }
        const int k = strongestNear(spectrum, at);
        if (!isLocalMaximum(spectrum, k) || magnitude(spectrum, k) < HARMONIC_SHARE * best) {
            return false;
        }
    }
    return peakWithinReach(spectrum, start, FUNDAMENTAL_SHARE * best);
}

// Where a fundamental near `start` (in bins) lies, read from it and its harmonics as
// harmonicPosition reads them, when no single bin of it can be trusted: each harmonic, the first
// among them, counts only where a real peak stands within reach of its place.
double harmonicPositionFrom(const float* spectrum, double start, float best) {
    return walkHarmonics(spectrum, 1, 0.0, 0.0, start, best);
}

}  // namespace

const double* analysisWindow() {
    // Filled once, on first use (safe from any thread), with exactly the values the formula
    // gives: computed for every block, the cosines were a quarter of an estimate's cost.
    static const std::array<double, ANALYSIS_SAMPLES> window = [] {
        std::array<double, ANALYSIS_SAMPLES> w{};
        for (int i = 0; i < ANALYSIS_SAMPLES; ++i) {
            w[i] = 0.5 - 0.5 * std::cos(i * TWO_PI_OVER_BLOCK);
        }
        return w;
    }();
    return window.data();
}

void fftInPlace(float* data, int32_t n, int32_t sign) {
    // Bit-reversal reordering. r runs through the bit reversals of 1, 2, 3, ... by adding one at
    // the top: clear the leading ones from the highest bit down, then set the first zero.
    int32_t r = 0;
    for (int32_t i = 1; i < n - 1; ++i) {
        int32_t bit = n >> 1;
        while ((r & bit) != 0) {
            r ^= bit;
            bit >>= 1;
        }
        r |= bit;
        if (i < r) {
            std::swap(data[2 * i], data[2 * r]);
            std::swap(data[2 * i + 1], data[2 * r + 1]);
        }
    }

    const int passes = static_cast<int>(std::log(static_cast<double>(n)) / std::log(2.0));
    for (int s = 1; s <= passes; ++s) {
        const int32_t half = int32_t{1} << (s - 1);
        const int32_t span = 2 * half;
        // One cosine and one sine per pass; the twiddles of the pass follow by rotation.
        const double theta = PI / half;
        const float alpha = static_cast<float>(std::cos(theta));
        const float beta = static_cast<float>(sign * std::sin(theta));
        float wr = 1.0f;
        double wi = 0.0;
        for (int32_t k = 0; k < half; ++k) {
            for (int32_t i = k; i < n; i += span) {
                const int32_t j = i + half;
                const double tr = wr * static_cast<double>(data[2 * j]) - wi * data[2 * j + 1];
                const double ti = wr * static_cast<double>(data[2 * j + 1]) + wi * data[2 * j];
                data[2 * j] = static_cast<float>(data[2 * i] - tr);
                data[2 * j + 1] = static_cast<float>(data[2 * i + 1] - ti);
                data[2 * i] = static_cast<float>(data[2 * i] + tr);
                data[2 * i + 1] = static_cast<float>(data[2 * i + 1] + ti);
            }
            const double oldWr = wr;
            wr = static_cast<float>(alpha * oldWr - beta * wi);
            wi = alpha * wi + beta * oldWr;
        }
    }
}

namespace {

// The bins of the range at `binWidth` hertz a bin, [start, end): kept inside the lower half of
// the spectrum, with room for the neighbours that the refinement and the fundamental check look
// at, whatever the sample rate.
struct RangeBins {
    int start;
    int end;
};

RangeBins rangeBins(double binWidth, double lowest) {
    constexpr int N = ANALYSIS_SAMPLES;
    const double r = 1.0 / binWidth;
    return {static_cast<int>(std::clamp(lowest * r, 2.0, N / 2.0)),
            static_cast<int>(std::min(HIGHEST_PITCH * r, N / 2.0))};
}

// The mean magnitude of `spectrum` over the range's bins.
double rangeFloor(const float* spectrum, RangeBins bins) {
    double floor = 0.0;
    for (int j = bins.start; j < bins.end; ++j) {
        floor += magnitude(spectrum, j);
    }
    return floor / std::max(bins.end - bins.start, 1);
}

// The pitch that `spectrum` (ANALYSIS_SAMPLES complex bins) holds, in hertz: the strongest peak
// of the range from `lowest` up read at its fundamental; 0 when the range holds no energy at all.
double pitchInSpectrum(const float* spectrum, double binWidth, double lowest) {
    constexpr int N = ANALYSIS_SAMPLES;
    const RangeBins bins = rangeBins(binWidth, lowest);
    const int jStart = bins.start;
    const int jEnd = bins.end;

    float best = 0.0f;
    int peak = -1;
    for (int j = jStart; j < jEnd; ++j) {
        const double m = magnitude(spectrum, j);
        if (m > best) {  // strictly: among equal peaks the lowest bin wins
            best = static_cast<float>(m);
            peak = j;
        }
    }
    if (peak < 0) {
        return 0.0;
    }
    // A pitch beyond the range (a child's D6, a growl under E2) leaves in it only the flank of
    // its peak, at an edge, or next to nothing: it is read where it is, outside every lane, not
    // as a note inside.
    int beyond = -1;
    float beyondBest = 0.0f;
    for (int j = 2; j < N / 2 - 1; ++j) {
        const double m = magnitude(spectrum, j);
        if ((j < jStart || j >= jEnd) && m > beyondBest) {
            beyondBest = static_cast<float>(m);
            beyond = j;
        }
        if (j == jStart - 1) {
            j = jEnd - 1;
        }
    }
    const bool overwhelmed = beyond >= 0 && best < BEYOND_SHARE * beyondBest;
    if (overwhelmed || !isLocalMaximum(spectrum, peak)) {
        if (!overwhelmed) {  // climb the flank to its own peak
            const int step = magnitude(spectrum, peak - 1) > magnitude(spectrum, peak) ? -1 : 1;
            beyond = peak;
            while (beyond + step > 1 && beyond + step < N / 2 - 1 &&
                   magnitude(spectrum, beyond + step) > magnitude(spectrum, beyond)) {
                beyond += step;
            }
        }
        return (beyond + peakOffset(spectrum, beyond)) * binWidth;
    }

    // The strongest peak is often not the fundamental: on "oo" and "ee" it is the second
    // harmonic, on "ah" the one nearest the first formant (the third of a low man's note, the
    // fifth or seventh of a bass). The octaves fold away in the lanes, but a third or fifth would
    // read as another note. So the peak is read at the lowest whole fraction of it where a real
    // peak of its own stands: every harmonic of a voice is such a fraction of the strongest one,
    // its fundamental the lowest. A fundamental too weak beside a far harmonic may still be
    // strong enough beside a nearer one that the first step finds: the search goes on from there,
    // each fundamental it finds held against the strongest peak too (fundamentalOfPeak).
    int chosen = peak;
    float strength = best;
    for (bool moved = true; moved;) {
        moved = false;
        for (int harmonic = chosen / jStart; harmonic >= 2; --harmonic) {
            const int k = fundamentalBin(spectrum, chosen, harmonic, jStart, strength);
            if (k >= 0 && fundamentalOfPeak(spectrum, k, peak, harmonic, chosen != peak, best)) {
                chosen = k;
                strength = static_cast<float>(magnitude(spectrum, k));
                moved = true;
                break;
            }
        }
    }
    if (chosen == peak && best >= CLEAR_PEAK * rangeFloor(spectrum, bins)) {
        for (int harmonic = std::min(peak / jStart, 5); harmonic >= 3; --harmonic) {
            const double start = (peak + peakOffset(spectrum, peak)) / harmonic;
            if (smearedFundamental(spectrum, harmonic, start, jStart, best)) {
                return harmonicPositionFrom(spectrum, start, best) * binWidth;
            }
        }
    }
    return harmonicPosition(spectrum, chosen, best) * binWidth;
}

// The spectrum of half a block from `samples`, weighed by the Hann window of that length: every
// other weight of `window`. Padded with zeros to a whole block's bins.
void halfSpectrum(const int16_t* samples, const double* window, float* spectrum) {
    constexpr int N = ANALYSIS_SAMPLES;
    for (int i = 0; i < N / 2; ++i) {
        spectrum[2 * i] =
            static_cast<float>(window[2 * i] * static_cast<double>(samples[i] * SAMPLE_SCALE));
        spectrum[2 * i + 1] = 0.0f;
    }
    for (int i = N / 2; i < N; ++i) {
        spectrum[2 * i] = 0.0f;
        spectrum[2 * i + 1] = 0.0f;
    }
    fftInPlace(spectrum, N, -1);
}

// How strongly a note with its fundamental at `f` bins sounds in `spectrum`: the sum of the
// magnitudes at its first harmonics.
double seriesStrength(const float* spectrum, double f) {
    double sum = 0.0;
    for (int h = 1; h <= 6; ++h) {
        const int at = static_cast<int>(f * h + 0.5);
        if (at + 2 >= ANALYSIS_SAMPLES / 2) {
            break;
        }
        double m = 0.0;
        for (int i = at - 1; i <= at + 1; ++i) {
            m = std::max(m, magnitude(spectrum, i));
        }
        sum += m;
    }
    return sum;
}

// How much a note with its fundamental at `f` bins grows from the oldest half of a block to the
// newest.
double growth(const float* newest, const float* oldest, double f) {
    return seriesStrength(newest, f) / std::max(seriesStrength(oldest, f), 1e-9);
}

// Whether a reading of the newest half of a block, `recent`, names another note than the reading
// of the whole block, `whole`: not the same key within a tolerance, and not a harmonic of the
// same voice that either reading may have taken for its fundamental. Those stand to each other
// as whole numbers, as halves (the second harmonic against the third or fifth) or as the fourth
// harmonic to the third; a leap of a fifth or a fourth is so left to the whole block.
bool newNote(double whole, double recent, double lowest) {
    if (!(whole >= lowest && whole <= HIGHEST_PITCH && recent >= lowest &&
          recent <= HIGHEST_PITCH)) {
        return false;
    }
    const double ratio = recent > whole ? recent / whole : whole / recent;
    for (const double under : {1.0, 2.0, 3.0}) {
        const double over = std::round(ratio * under);
        if ((under < 3.0 || over == 4.0) && std::fabs(ratio * under / over - 1.0) <= OTHER_NOTE) {
            return false;
        }
    }
    return true;
}

// Whether the whole block's `spectrum` bears out a fundamental at `f` bins under a strongest
// third harmonic: the spectrum is clear (its strongest peak in the range at least CLEAR_PEAK
// times the range's mean magnitude, `floor`), and the octave, and a real peak within 1.5 bins of
// f, stand at least HARMONIC_SHARE of the third harmonic. A tone with nothing under it has
// neither; in noise a weaker share was met by chance.
bool fundamentalUnderTwelfth(const float* spectrum, double f, int jStart, double floor) {
    const int third = strongestNear(spectrum, static_cast<int>(TWELFTH * f + 0.5));
    if (static_cast<int>(std::floor(f - 1.5)) < jStart || third + 2 >= ANALYSIS_SAMPLES / 2) {
        return false;
    }
    const double top = magnitude(spectrum, third);
    const int octave = strongestNear(spectrum, static_cast<int>(2.0 * f + 0.5));
    if (top < CLEAR_PEAK * floor || !isLocalMaximum(spectrum, octave) ||
        magnitude(spectrum, octave) < HARMONIC_SHARE * top) {
        return false;
    }
    return peakWithinReach(spectrum, f, HARMONIC_SHARE * top);
}

}  // namespace

int32_t detectPitchOf(const int16_t* samples, double lowest) {
    constexpr int N = ANALYSIS_SAMPLES;
    double energy = 0.0;
    for (int i = 0; i < N; ++i) {
        energy += static_cast<double>(samples[i]) * samples[i];
    }
    if (std::sqrt(energy / N) < QUIET_RMS) {
        return 0;
    }

    const double binWidth = settings.sampleRate * ONE_OVER_BLOCK;
    const double* window = analysisWindow();
    float spectrum[2 * N];
    for (int i = 0; i < N; ++i) {
        spectrum[2 * i] =
            static_cast<float>(window[i] * static_cast<double>(samples[i] * SAMPLE_SCALE));
        spectrum[2 * i + 1] = 0.0f;
    }
    fftInPlace(spectrum, N, -1);
    const double whole = pitchInSpectrum(spectrum, binWidth, lowest);

    // Where a note follows another, the last one's release may still outweigh the new one's
    // attack over the whole block: the newest half alone tells which is sung now. It is taken
    // where it names another note, and that note grows from the oldest half to the newest
    // clearly more than the whole block's does. It is taken too where it finds the fundamental
    // under the whole block's reading, a twelfth below, that the whole block bears out.
    float newest[2 * N];
    halfSpectrum(samples + N / 2, window, newest);
    const double recent = pitchInSpectrum(newest, binWidth, lowest);
    double estimate = whole;
    if (recent > 0.0 && std::fabs(whole / (TWELFTH * recent) - 1.0) <= OTHER_NOTE) {
        const RangeBins bins = rangeBins(binWidth, lowest);
        if (fundamentalUnderTwelfth(spectrum, recent / binWidth, bins.start,
                                    rangeFloor(spectrum, bins))) {
            estimate = recent;
        }
    } else if (newNote(whole, recent, lowest)) {
        float* oldest = spectrum;  // the whole block's is read
        halfSpectrum(samples, window, oldest);
        if (growth(newest, oldest, recent / binWidth) >=
            GROWTH_MARGIN * growth(newest, oldest, whole / binWidth)) {
            estimate = recent;
        }
    }
    return static_cast<int32_t>(static_cast<float>(estimate));
}

int32_t detectPitch(double lowest) {
    if (state.analysisBuffer == nullptr) {
        return 0;
    }
    return detectPitchOf(state.analysisBuffer, lowest);
}

}  // namespace snowtone
