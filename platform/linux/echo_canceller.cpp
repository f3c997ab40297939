// The band taken out of the microphone in three steps. First the delay: how much later the band
// comes back than it was played (the sound server's buffers, the card's and the air between
// them: 20 to 200 ms, and drifting), found by cross-correlating the recording with the band,
// whitened so that the band's sustained notes do not smear the peak. Then the room behind that
// delay, how loud and how coloured the band comes back, as a short filter: for each frequency,
// the recording's cross-spectrum with the band over its spectrum, both averaged over seconds.
// In a singing game someone nearly always sings; the voice has nothing in common with the band,
// so it falls out of the averages, and the filter learns while the player sings (an adaptive
// filter barely learns then). The band that filter predicts is subtracted. Last, what is left
// of a frame is let through only when it is more than the filter's leftovers: a band heard
// alone gives silence, and never a pitch of its own.
//
// Both sides are placed on one time line, in samples of the microphone's rate since the
// canceller was made: the band where it was played, the recording where it was heard. A block
// that comes later than its line expects by more than a little starts the line afresh (a pause,
// a new stream); one that comes on time or early continues it, so that the jitter of threads
// never shifts what the filter has learnt.
#include "platform/linux/echo_canceller.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "voice/pitch_detector.h"

namespace snowtone::linux_backend {
namespace {

constexpr double FRAME_S = 0.01;
// The room's estimate: spectra of this many samples, one every half of that, Hann-windowed.
constexpr size_t SEGMENT = 512;
constexpr size_t SEGMENT_HOP = SEGMENT / 2;
// The filter's span in samples, from a little before the delay found (a delay between samples,
// a delay that drifts until it is found again) to the room's own short echoes; its last taps
// fade out.
constexpr size_t TAPS = 256;
constexpr size_t LEAD = 48;
constexpr size_t FADE = 32;
// How long the averages remember, in seconds: long against a voice, short against a room that
// changes.
constexpr double AVERAGE_S = 3.0;
// What is added to the band's power, as a share of it, so that the filter stays modest where
// the band has played little lately.
constexpr double LOADING = 1e-2;
// A frame is let through when what is left of it after the band is taken out has more than
// this share of the power the filter took out, each averaged over a few frames.
constexpr double LEFT_SHARE = 0.1;
constexpr double POWER_KEEP = 0.7;
// How much of the band is kept: a recording may come this late for what was played with it.
constexpr double RING_S = 4.0;
// A block this much later than its line expects starts the line afresh.
constexpr double REANCHOR_S = 0.05;
// The resampler's quality, 0 to 10: the band only needs to be like enough for the filter.
constexpr int RESAMPLER_QUALITY = 3;
// The delay is looked for every so often, over the latest stretch of recording, up to the
// longest delay any room has; more often while it is not known.
constexpr double SEARCH_EVERY_S = 0.5;
constexpr double SEARCH_UNKNOWN_EVERY_S = 0.25;
constexpr double SEARCH_OVER_S = 1.4;
constexpr double LONGEST_DELAY_S = 0.5;
constexpr int32_t SEARCH_POINTS = 16384;  // a power of two above both, at 8000 a second
// A correlation peak this many times the mean of its neighbourhood is taken as the delay; two
// searches in a row must agree, within this much, before the filter moves.
constexpr double PEAK_OVER_MEAN = 8.0;
constexpr double AGREE_S = 0.002;
constexpr double KEEP_SHARE = 0.6;
// Each frequency's share of the match is its own over this share of the mean's.
constexpr double WHITEN_FLOOR = 0.1;
// How much of the recording the band must explain, as a correlation, to be heard at all.
constexpr double HEARD_SHARE = 0.15;
// A delay found this far from the one followed is a new room (or a new stream); nearer, it is
// the same one drifting, which the filter follows (a search, with a singer, wanders more).
constexpr double JUMP_S = 0.02;
// The speakers' clock and the microphone's are compared after this long, and never differ by
// more than this share.
constexpr double DRIFT_AFTER_S = 5.0;
constexpr double MOST_DRIFT = 0.005;
// The filter's strongest tap this many samples from its lead (3 ms) moves the delay by as much.
constexpr size_t RECENTRE = 24;
// Output this much more powerful than its input (sixteen times: 12 dB), above a quiet floor (a
// power per sample), means the filter has gone wrong.
constexpr double LOUDER = 16.0;
constexpr double QUIET_POWER = 100.0 * 100.0;
// After this many searches in a row that find the band nowhere, it is no longer heard.
constexpr int UNHEARD_SEARCHES = 4;
// Below this level the band is not worth a search (16-bit samples, RMS).
constexpr double AUDIBLE_RMS = 30.0;

// Where sample `at` of a time line lies in a ring of `size`.
size_t wrap(int64_t at, size_t size) {
    const auto n = static_cast<int64_t>(size);
    return static_cast<size_t>(((at % n) + n) % n);
}

}  // namespace

struct EchoCanceller {
    uint32_t rate = 0;
    size_t frame = 0;
    EchoClock::time_point epoch;

    // The band's side, shared under the lock.
    std::mutex mutex;
    std::vector<int16_t> ring;
    int64_t bandEnd = 0;  // the sample after the last one played
    bool bandStarted = false;
    // Where the band's line started, and where its latest block was: its own count and the
    // clock's. The two run apart as the speakers' clock does from the microphone's.
    int64_t bandFirstCount = 0, bandFirstClock = 0, bandLastCount = 0, bandLastClock = 0;
    // The band's thread only.
    SpeexResamplerState* resampler = nullptr;
    uint32_t resamplerRate = 0;
    std::vector<float> resampled;
    std::vector<int16_t> converted;

    // The recording's side: one recording at a time.
    std::mutex recording;
    std::vector<int16_t> pending;  // recorded samples not yet a whole frame
    int64_t recordEnd = 0;         // the sample after the last one recorded
    bool recordStarted = false;
    std::vector<int16_t> bandFrame;
    std::vector<int16_t> heard;  // the recording, as long as a search looks back
    double delay = 0;            // the band's delay in the recording, in samples
    int64_t candidate = -1;      // what the last search far from it found, or -1
    bool found = false;          // whether the band is heard at all, at a delay found
    int misses = 0;              // searches in a row since that found no delay
    int restarts = 0;            // times the filter went wrong and started afresh
    int64_t nextSearch = 0;
    std::vector<float> search[2];
    std::vector<int16_t> bandWindow;
    // The room: the averaged spectra (for frequencies 0 to half the rate), the filter made of
    // them, and the powers the gate weighs.
    std::vector<double> bandPower, crossRe, crossIm;
    std::vector<float> taps;
    std::vector<double> selfCorrelation, crossCorrelation, predictor, solution;
    std::vector<float> window, spectrum[2];
    std::vector<float> aligned;  // the band as the filter reads it for one frame
    int64_t nextLearn = 0;       // where the next spectrum ends, on the recording's line
    double averagedAt = 0;       // the delay the averages were taken at
    int64_t recordFirstCount = 0, recordFirstClock = 0;
    double takenPower = 0, leftPower = 0;

    int64_t sampleAt(EchoClock::time_point when) const {
        return std::llround(std::chrono::duration<double>(when - epoch).count() * rate);
    }
    int64_t samples(double seconds) const { return std::llround(seconds * rate); }
};

EchoCanceller* newEchoCanceller(uint32_t rate) {
    if (rate == 0 || rate > 16000) {
        return nullptr;  // the search's points cover its span at speech rates only
    }
    auto* echo = new EchoCanceller;
    echo->rate = rate;
    echo->frame = static_cast<size_t>(echo->samples(FRAME_S));
    echo->bandPower.assign(SEGMENT / 2 + 1, 0.0);
    echo->crossRe.assign(SEGMENT / 2 + 1, 0.0);
    echo->crossIm.assign(SEGMENT / 2 + 1, 0.0);
    echo->taps.assign(TAPS, 0.0f);
    for (auto* lags :
         {&echo->selfCorrelation, &echo->crossCorrelation, &echo->predictor, &echo->solution}) {
        lags->assign(TAPS, 0.0);
    }
    echo->window.resize(SEGMENT);
    for (size_t i = 0; i < SEGMENT; ++i) {
        echo->window[i] = static_cast<float>(
            0.5 - 0.5 * std::cos(2 * 3.14159265358979323846 * static_cast<double>(i) / SEGMENT));
    }
    for (auto& points : echo->spectrum) {
        points.assign(2 * SEGMENT, 0.0f);
    }
    echo->aligned.assign(std::max(echo->frame + TAPS, SEGMENT), 0.0f);
    echo->epoch = EchoClock::now();
    echo->ring.assign(static_cast<size_t>(echo->samples(RING_S)), 0);
    echo->bandFrame.assign(echo->frame, 0);
    echo->pending.reserve(4 * echo->frame);
    echo->heard.assign(static_cast<size_t>(echo->samples(SEARCH_OVER_S)), 0);
    for (auto& points : echo->search) {
        points.assign(2 * SEARCH_POINTS, 0.0f);
    }
    echo->bandWindow.assign(
        static_cast<size_t>(echo->samples(SEARCH_OVER_S) + echo->samples(LONGEST_DELAY_S)), 0);
    return echo;
}

void deleteEchoCanceller(EchoCanceller* echo) {
    if (echo == nullptr) {
        return;
    }
    if (echo->resampler != nullptr) {
        speex_resampler_destroy(echo->resampler);
    }
    delete echo;
}

size_t echoFrameSamples(const EchoCanceller* echo) {
    return echo != nullptr ? echo->frame : 0;
}

void echoFeedReference(EchoCanceller* echo, const float* samples, size_t count, uint32_t rate,
                       EchoClock::time_point playedAt) {
    if (echo == nullptr || samples == nullptr || count == 0 || rate == 0) {
        return;
    }
    const float* band = samples;
    size_t length = count;
    if (rate != echo->rate) {
        if (echo->resampler == nullptr || echo->resamplerRate != rate) {
            if (echo->resampler != nullptr) {
                speex_resampler_destroy(echo->resampler);
            }
            int error = 0;
            echo->resampler = speex_resampler_init(1, rate, echo->rate, RESAMPLER_QUALITY, &error);
            echo->resamplerRate = echo->resampler != nullptr ? rate : 0;
            if (echo->resampler == nullptr) {
                return;
            }
            speex_resampler_skip_zeros(echo->resampler);
        }
        size_t room = count * echo->rate / rate + 16;
        if (echo->resampled.size() < room) {
            echo->resampled.resize(room);
        }
        auto in = static_cast<spx_uint32_t>(count);
        auto out = static_cast<spx_uint32_t>(room);
        speex_resampler_process_float(echo->resampler, 0, samples, &in, echo->resampled.data(),
                                      &out);
        band = echo->resampled.data();
        length = out;
    }
    if (echo->converted.size() < length) {
        echo->converted.resize(length);
    }
    for (size_t i = 0; i < length; ++i) {
        float v = std::clamp(band[i], -1.0f, 1.0f) * 32767.0f;
        echo->converted[i] = static_cast<int16_t>(std::lrint(v));
    }

    const auto size = static_cast<int64_t>(echo->ring.size());
    std::lock_guard<std::mutex> hold(echo->mutex);
    int64_t start = echo->sampleAt(playedAt);
    if (!echo->bandStarted || start > echo->bandEnd + echo->samples(REANCHOR_S) ||
        start < echo->bandEnd - size / 2) {
        // Silence since the band last played, as far back as the ring holds.
        for (int64_t i = std::max(echo->bandEnd, start - size); echo->bandStarted && i < start;
             ++i) {
            echo->ring[wrap(i, echo->ring.size())] = 0;
        }
        echo->bandEnd = start;
        echo->bandStarted = true;
        echo->bandFirstCount = echo->bandFirstClock = start;
    }
    echo->bandLastCount = echo->bandEnd;
    echo->bandLastClock = start;
    for (size_t i = 0; i < length; ++i) {
        echo->ring[wrap(echo->bandEnd + static_cast<int64_t>(i), echo->ring.size())] =
            echo->converted[i];
    }
    echo->bandEnd += static_cast<int64_t>(length);
}

namespace {

// The band as played over `count` samples from `first` on; silence where nothing was.
void bandFrom(EchoCanceller* echo, int64_t first, size_t count, int16_t* out) {
    const auto size = static_cast<int64_t>(echo->ring.size());
    std::lock_guard<std::mutex> hold(echo->mutex);
    for (size_t i = 0; i < count; ++i) {
        int64_t at = first + static_cast<int64_t>(i);
        bool played = echo->bandStarted && at < echo->bandEnd && at >= echo->bandEnd - size;
        out[i] = played ? echo->ring[wrap(at, echo->ring.size())] : 0;
    }
}

// `count` samples of the band as the recording's samples from `first` on hear it, the filter's
// lead included: between the samples played, at the delay followed.
void bandAligned(EchoCanceller* echo, int64_t first, size_t count, float* out) {
    const double at = static_cast<double>(first) - echo->delay + static_cast<double>(LEAD);
    const double whole = std::floor(at);
    const double part = at - whole;
    int16_t* played = echo->bandWindow.data();  // room enough, and not in use meanwhile
    bandFrom(echo, static_cast<int64_t>(whole), count + 1, played);
    for (size_t i = 0; i < count; ++i) {
        out[i] = static_cast<float>((1 - part) * played[i] + part * played[i + 1]);
    }
}

double rmsOf(const int16_t* samples, size_t count) {
    double sum = 0;
    for (size_t i = 0; i < count; ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return count > 0 ? std::sqrt(sum / static_cast<double>(count)) : 0.0;
}

// The delay at which the recording up to `end` matches the band best, or -1 when no delay stands
// out: the peak of their cross-correlation with every frequency weighed alike. The delay now
// followed is kept while it matches nearly as well: a band's repeated notes give peaks of their
// own, one beat away.
int64_t searchDelay(EchoCanceller* echo, int64_t end) {
    const size_t over = echo->heard.size();
    const size_t longest = echo->bandWindow.size() - over;
    bandFrom(echo, end - static_cast<int64_t>(echo->bandWindow.size()), echo->bandWindow.size(),
             echo->bandWindow.data());
    if (rmsOf(echo->bandWindow.data(), echo->bandWindow.size()) < AUDIBLE_RMS) {
        return -1;
    }
    float* heard = echo->search[0].data();
    float* band = echo->search[1].data();
    std::fill(echo->search[0].begin(), echo->search[0].end(), 0.0f);
    std::fill(echo->search[1].begin(), echo->search[1].end(), 0.0f);
    for (size_t i = 0; i < over; ++i) {
        int64_t at = end - static_cast<int64_t>(over) + static_cast<int64_t>(i);
        heard[2 * i] = echo->heard[wrap(at, over)];
    }
    for (size_t i = 0; i < echo->bandWindow.size(); ++i) {
        band[2 * i] = echo->bandWindow[i];
    }
    fftInPlace(heard, SEARCH_POINTS, -1);
    fftInPlace(band, SEARCH_POINTS, -1);
    // conj(heard) x band, whitened; its inverse at m is the match of the recording with the band
    // `longest - m` samples earlier.
    // Frequencies where neither has anything (between a band's notes) are left out, not
    // weighed alike: their phases are noise, and would drown the few the band sounds.
    double total = 0;
    for (int32_t k = 0; k < SEARCH_POINTS; ++k) {
        float ar = heard[2 * k], ai = -heard[2 * k + 1];
        float br = band[2 * k], bi = band[2 * k + 1];
        float re = ar * br - ai * bi, im = ar * bi + ai * br;
        heard[2 * k] = re;
        heard[2 * k + 1] = im;
        total += std::sqrt(re * re + im * im);
    }
    const auto floor = static_cast<float>(WHITEN_FLOOR * total / SEARCH_POINTS) + 1e-3f;
    for (int32_t k = 0; k < SEARCH_POINTS; ++k) {
        float re = heard[2 * k], im = heard[2 * k + 1];
        float magnitude = std::sqrt(re * re + im * im) + floor;
        heard[2 * k] = re / magnitude;
        heard[2 * k + 1] = im / magnitude;
    }
    fftInPlace(heard, SEARCH_POINTS, 1);
    double best = 0, sum = 0;
    size_t bestAt = 0;
    for (size_t m = 0; m <= longest; ++m) {
        double v = std::fabs(heard[2 * m]);
        sum += v;
        if (v > best) {
            best = v;
            bestAt = m;
        }
    }
    double mean = sum / static_cast<double>(longest + 1);
    if (best < PEAK_OVER_MEAN * mean) {
        return -1;
    }
    auto now = static_cast<size_t>(
        std::clamp<int64_t>(std::llround(echo->delay), 0, static_cast<int64_t>(longest)));
    size_t delay = echo->found && std::fabs(heard[2 * (longest - now)]) >= KEEP_SHARE * best
                       ? now
                       : longest - bestAt;
    // Whitening finds the delay, but it finds one in anything: the band must also really be
    // there, at that delay, in what was recorded.
    double both = 0, recorded = 0, played = 0;
    for (size_t i = 0; i < over; ++i) {
        double h =
            echo->heard[wrap(end - static_cast<int64_t>(over) + static_cast<int64_t>(i), over)];
        double b = echo->bandWindow[longest + i - delay];
        both += h * b;
        recorded += h * h;
        played += b * b;
    }
    // A silent recording (a microphone muted) matches nothing.
    if (!(recorded > 0) || std::fabs(both) < HEARD_SHARE * std::sqrt(recorded * played)) {
        return -1;
    }
    return static_cast<int64_t>(delay);
}

void turnAverages(EchoCanceller* echo);

// The room as the recording and the band show it over the `SEGMENT` samples up to `end`: added
// to the averages, the older spectra weighing less.
void learnSegment(EchoCanceller* echo, int64_t end) {
    turnAverages(echo);
    const int64_t first = end - static_cast<int64_t>(SEGMENT);
    float* heard = echo->spectrum[0].data();
    float* band = echo->spectrum[1].data();
    bandAligned(echo, first, SEGMENT, echo->aligned.data());
    for (size_t i = 0; i < SEGMENT; ++i) {
        heard[2 * i] = echo->window[i] *
                       echo->heard[wrap(first + static_cast<int64_t>(i), echo->heard.size())];
        heard[2 * i + 1] = 0;
        band[2 * i] = echo->window[i] * echo->aligned[i];
        band[2 * i + 1] = 0;
    }
    fftInPlace(heard, static_cast<int32_t>(SEGMENT), -1);
    fftInPlace(band, static_cast<int32_t>(SEGMENT), -1);
    const double keep =
        std::exp(-static_cast<double>(SEGMENT_HOP) / (AVERAGE_S * static_cast<double>(echo->rate)));
    for (size_t k = 0; k <= SEGMENT / 2; ++k) {
        double br = band[2 * k], bi = band[2 * k + 1];
        double hr = heard[2 * k], hi = heard[2 * k + 1];
        echo->bandPower[k] = keep * echo->bandPower[k] + br * br + bi * bi;
        // conj(band) x heard
        echo->crossRe[k] = keep * echo->crossRe[k] + br * hr + bi * hi;
        echo->crossIm[k] = keep * echo->crossIm[k] + br * hi - bi * hr;
    }
}

// A spectrum of the averages back in time: their correlation at each lag.
void correlationOf(EchoCanceller* echo, const std::vector<double>& re,
                   const std::vector<double>* im, std::vector<double>& out) {
    float* points = echo->spectrum[0].data();
    for (size_t k = 0; k <= SEGMENT / 2; ++k) {
        auto r = static_cast<float>(re[k]);
        auto i = im != nullptr && k > 0 && k < SEGMENT / 2 ? static_cast<float>((*im)[k]) : 0.0f;
        points[2 * k] = r;
        points[2 * k + 1] = i;
        if (k > 0 && k < SEGMENT / 2) {
            points[2 * (SEGMENT - k)] = r;
            points[2 * (SEGMENT - k) + 1] = -i;
        }
    }
    fftInPlace(points, static_cast<int32_t>(SEGMENT), 1);
    for (size_t t = 0; t < TAPS; ++t) {
        out[t] = points[2 * t];
    }
}

// The filter from the averages as they are: the taps that best turn the band into what was
// recorded, given the band's correlation with itself and with the recording (a Toeplitz system,
// solved by Levinson's recursion). A filter this short is smooth across frequencies, so a note
// the band has not played lately is taken out as well as its neighbours.
void makeTapsOnce(EchoCanceller* echo) {
    std::vector<double>& self = echo->selfCorrelation;
    std::vector<double>& cross = echo->crossCorrelation;
    correlationOf(echo, echo->bandPower, nullptr, self);
    correlationOf(echo, echo->crossRe, &echo->crossIm, cross);
    if (!(self[0] > 0)) {
        std::fill(echo->taps.begin(), echo->taps.end(), 0.0f);
        return;
    }
    self[0] *= 1 + LOADING;
    std::vector<double>& predictor = echo->predictor;
    std::vector<double>& taps = echo->solution;
    std::fill(predictor.begin(), predictor.end(), 0.0);
    double error = self[0];
    taps[0] = cross[0] / self[0];
    for (size_t m = 1; m < TAPS; ++m) {
        double k = self[m];
        for (size_t i = 1; i < m; ++i) {
            k -= predictor[i] * self[m - i];
        }
        k /= error;
        for (size_t i = 1; i <= m / 2; ++i) {
            double low = predictor[i], high = predictor[m - i];
            predictor[i] = low - k * high;
            if (i != m - i) {
                predictor[m - i] = high - k * low;
            }
        }
        predictor[m] = k;
        error *= 1 - k * k;
        if (!(error > 0)) {
            break;
        }
        double q = cross[m];
        for (size_t i = 0; i < m; ++i) {
            q -= taps[i] * self[m - i];
        }
        q /= error;
        for (size_t i = 0; i < m; ++i) {
            taps[i] -= q * predictor[m - i];
        }
        taps[m] = q;
    }
    for (size_t t = 0; t < TAPS; ++t) {
        double fade = t + FADE < TAPS
                          ? 1.0
                          : 0.5 + 0.5 * std::cos(3.14159265358979323846 *
                                                 static_cast<double>(t + FADE - TAPS) / FADE);
        echo->taps[t] = static_cast<float>(fade * taps[t]);
    }
}

// The averages, taken at one delay, as they would have been at the delay now followed: a shift
// in time turns each frequency's cross-spectrum.
void turnAverages(EchoCanceller* echo) {
    const double shift = echo->delay - echo->averagedAt;
    echo->averagedAt = echo->delay;
    if (shift == 0) {
        return;
    }
    for (size_t k = 0; k <= SEGMENT / 2; ++k) {
        double angle = 2 * 3.14159265358979323846 * static_cast<double>(k) * shift / SEGMENT;
        double c = std::cos(angle), sn = std::sin(angle);
        double re = echo->crossRe[k], im = echo->crossIm[k];
        echo->crossRe[k] = re * c - im * sn;
        echo->crossIm[k] = re * sn + im * c;
    }
}

// How fast the delay changes, in samples per sample: the band's line against the clock, less the
// recording's. Known once both have run a while (the clock's jitter is then small beside it).
double driftOf(EchoCanceller* echo) {
    int64_t bandCount, bandClock;
    {
        std::lock_guard<std::mutex> hold(echo->mutex);
        bandCount = echo->bandLastCount - echo->bandFirstCount;
        bandClock = echo->bandLastClock - echo->bandFirstClock;
    }
    const int64_t recordCount = echo->recordEnd - echo->recordFirstCount;
    const int64_t recordClock = echo->sampleAt(EchoClock::now()) - echo->recordFirstClock;
    const int64_t enough = echo->samples(DRIFT_AFTER_S);
    if (bandClock < enough || recordClock < enough) {
        return 0.0;
    }
    const double band = static_cast<double>(bandCount) / static_cast<double>(bandClock);
    const double record = static_cast<double>(recordCount) / static_cast<double>(recordClock);
    return std::clamp(band - record, -MOST_DRIFT, MOST_DRIFT);
}

// The filter from the averages. As the delay drifts, so does the filter's strongest tap; once
// it is a few samples from where the delay puts it, the delay is moved after it, and the
// averages with it (a shift in time turns each frequency's cross-spectrum), so that the
// filter's span stays around the room.
void makeTaps(EchoCanceller* echo) {
    turnAverages(echo);
    makeTapsOnce(echo);
    size_t strongest = 0;
    for (size_t t = 1; t < TAPS; ++t) {
        if (std::fabs(echo->taps[t]) > std::fabs(echo->taps[strongest])) {
            strongest = t;
        }
    }
    const auto shift = static_cast<int64_t>(strongest) - static_cast<int64_t>(LEAD);
    if (std::llabs(shift) < static_cast<int64_t>(RECENTRE) || echo->taps[strongest] == 0) {
        return;
    }
    echo->delay += static_cast<double>(shift);
    turnAverages(echo);
    makeTapsOnce(echo);
}

// The room forgotten and learnt again from the recording kept, at the delay now followed.
void learnAfresh(EchoCanceller* echo, int64_t end) {
    echo->averagedAt = echo->delay;
    std::fill(echo->bandPower.begin(), echo->bandPower.end(), 0.0);
    std::fill(echo->crossRe.begin(), echo->crossRe.end(), 0.0);
    std::fill(echo->crossIm.begin(), echo->crossIm.end(), 0.0);
    echo->takenPower = echo->leftPower = 0;
    const auto kept = static_cast<int64_t>(echo->heard.size());
    for (int64_t at = end - kept + static_cast<int64_t>(SEGMENT); at <= end;
         at += static_cast<int64_t>(SEGMENT_HOP)) {
        learnSegment(echo, at);
    }
    makeTaps(echo);
    echo->nextLearn = end + static_cast<int64_t>(SEGMENT_HOP);
}

// One frame from `first` on: the band the filter predicts taken out, and the frame let through
// only when more is left of it than the filter's leftovers. Taking the band out never makes the
// recording much louder: a filter that does has lost the room, and its frame is the recording
// itself while it learns afresh.
void cancelFrame(EchoCanceller* echo, int64_t first, const int16_t* heard, int16_t* out) {
    float* band = echo->aligned.data();
    bandAligned(echo, first - static_cast<int64_t>(TAPS - 1), echo->frame + TAPS - 1, band);
    double in = 0, taken = 0, left = 0;
    const float* taps = echo->taps.data();
    for (size_t i = 0; i < echo->frame; ++i) {
        const float* newest = band + i + TAPS - 1;
        float predicted = 0;
        for (size_t k = 0; k < TAPS; ++k) {
            predicted += taps[k] * newest[-static_cast<std::ptrdiff_t>(k)];
        }
        double rest = heard[i] - static_cast<double>(predicted);
        out[i] = static_cast<int16_t>(std::lrint(std::clamp(rest, -32767.0, 32767.0)));
        in += static_cast<double>(heard[i]) * heard[i];
        taken += static_cast<double>(predicted) * predicted;
        left += rest * rest;
    }
    if (left > LOUDER * in + static_cast<double>(echo->frame) * QUIET_POWER) {
        std::memcpy(out, heard, sizeof(int16_t) * echo->frame);
        learnAfresh(echo, echo->recordEnd);
        ++echo->restarts;
        return;
    }
    echo->takenPower = POWER_KEEP * echo->takenPower + (1 - POWER_KEEP) * taken;
    echo->leftPower = POWER_KEEP * echo->leftPower + (1 - POWER_KEEP) * left;
    if (echo->leftPower <= LEFT_SHARE * echo->takenPower) {
        std::memset(out, 0, sizeof(int16_t) * echo->frame);
    }
    const int64_t end = first + static_cast<int64_t>(echo->frame);
    if (end >= echo->nextLearn) {
        while (end >= echo->nextLearn) {
            learnSegment(echo, echo->nextLearn);
            echo->nextLearn += static_cast<int64_t>(SEGMENT_HOP);
        }
        makeTaps(echo);
    }
}

// Looks for the delay now and then. A delay near the one followed is followed, rate and all, as
// the two clocks drift apart; one far from it must be found twice in a row before the filter is
// moved there and starts afresh.
void followDelay(EchoCanceller* echo) {
    if (echo->recordEnd < echo->nextSearch) {
        return;
    }
    echo->nextSearch =
        echo->recordEnd + echo->samples(echo->found ? SEARCH_EVERY_S : SEARCH_UNKNOWN_EVERY_S);
    int64_t found = searchDelay(echo, echo->recordEnd);
    if (found < 0) {
        // Not heard (headphones, or the band between songs): what is recorded passes untouched.
        if (++echo->misses >= UNHEARD_SEARCHES) {
            echo->found = false;
        }
        return;
    }
    echo->misses = 0;
    double error = static_cast<double>(found) - echo->delay;
    if (!echo->found || std::fabs(error) > static_cast<double>(echo->samples(JUMP_S))) {
        bool agreed =
            echo->candidate >= 0 && std::llabs(found - echo->candidate) <= echo->samples(AGREE_S);
        echo->candidate = found;
        if (agreed) {
            echo->delay = static_cast<double>(found);
            echo->found = true;
            echo->candidate = -1;
            // What was recorded before it was found already shows the room.
            learnAfresh(echo, echo->recordEnd);
        }
        return;
    }
    echo->candidate = -1;
}

}  // namespace

size_t echoProcess(EchoCanceller* echo, const int16_t* samples, size_t count,
                   EchoClock::time_point heardAt, int16_t* out) {
    if (echo == nullptr || samples == nullptr || out == nullptr || count == 0) {
        return 0;
    }
    std::lock_guard<std::mutex> hold(echo->recording);
    const auto counted = static_cast<int64_t>(count);
    int64_t end = echo->sampleAt(heardAt);
    if (!echo->recordStarted ||
        std::llabs(echo->recordEnd + counted - end) > echo->samples(REANCHOR_S)) {
        echo->recordEnd = end - counted;
        echo->recordStarted = true;
        echo->recordFirstCount = echo->recordFirstClock = end - counted;
        std::fill(echo->heard.begin(), echo->heard.end(), 0);
    }
    for (size_t i = 0; i < count; ++i) {
        echo->heard[wrap(echo->recordEnd + static_cast<int64_t>(i), echo->heard.size())] =
            samples[i];
    }
    echo->recordEnd += counted;
    echo->pending.insert(echo->pending.end(), samples, samples + count);
    followDelay(echo);

    size_t done = 0;
    int64_t first = echo->recordEnd - static_cast<int64_t>(echo->pending.size());
    const double drift = echo->found ? driftOf(echo) : 0.0;
    while (echo->pending.size() - done >= echo->frame) {
        if (echo->found) {
            cancelFrame(echo, first, echo->pending.data() + done, out + done);
            echo->delay -= drift * static_cast<double>(echo->frame);
        } else {
            std::memcpy(out + done, echo->pending.data() + done, sizeof(int16_t) * echo->frame);
        }
        done += echo->frame;
        first += static_cast<int64_t>(echo->frame);
    }
    echo->pending.erase(echo->pending.begin(), echo->pending.begin() + static_cast<long>(done));
    return done;
}

void echoRestartRecording(EchoCanceller* echo) {
    if (echo != nullptr) {
        std::lock_guard<std::mutex> hold(echo->recording);
        echo->recordStarted = false;
        echo->pending.clear();
    }
}

EchoCanceller* roomEcho() {
    // Lives to the end of the process, as the synth's thread that feeds it may.
    static EchoCanceller* instance = newEchoCanceller(8000);
    return instance;
}

}  // namespace snowtone::linux_backend
