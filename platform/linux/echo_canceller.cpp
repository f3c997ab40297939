// The band taken out of the microphone in two steps. First the delay: how much later the band
// comes back than it was played (the sound server's buffers, the card's and the air between
// them: 20 to 200 ms, and drifting), found by cross-correlating the recording with the band,
// whitened so that the band's sustained notes do not smear the peak. Then speexdsp's echo
// canceller, fed the band that much later, learns the rest: how loud and how coloured it comes
// back. A short filter behind a known delay learns in about a second where one long enough for
// every delay takes many; it adapts only to what the band explains, so a singer in unison with
// a band note is kept.
//
// A frame that is the band as played, at a delay near the one followed, is the band alone, and
// is handed on as silence whatever the filter has learnt: the detector would read even a short
// burst of the band as a note. Matched frame by frame, such frames also find the band within a
// moment of its being heard, and follow its delay at once when it slips. Before a search could
// have found the band, each frame of the first moments the recording sounds is looked for at every
// delay a room may have, so that the band's very first frames are no note either; and once the
// band has been heard alone, the few frames a stall or a splice on the sound's way leaves like it
// at no one delay are still the band alone, unless they are louder than it.
//
// Both sides are placed on one time line, in samples of the microphone's rate since the
// canceller was made: the band where it was played, the recording where it was heard. A block
// that comes later than its line expects by more than a little starts the line afresh (a pause,
// a new stream, a band rendered late, which the speakers then play late), as does one that comes
// sooner (the speaker's clock running ahead of the game's); one that comes on time continues it.
#include "platform/linux/echo_canceller.h"

#include <speex/speex_echo.h>
#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "voice/pitch_detector.h"

namespace snowtone::linux_backend {
namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double FRAME_S = 0.01;
// The filter's span: from a little before the delay found to well after it, for the room's own
// echoes and for a delay that drifts until it is found again.
constexpr double TAIL_S = 0.128;
constexpr double BEFORE_S = 0.024;
// How much of the band is kept: a recording may come this late for what was played with it.
constexpr double RING_S = 4.0;
// A recorded block this much later than its line expects starts the line afresh.
constexpr double REANCHOR_S = 0.05;
// The band's blocks this much later than their line expects, each of this many in a row, were
// rendered late: the speakers ran out meanwhile, and what follows is heard that much later. The
// line moves on to them.
constexpr double BAND_LATE_S = 0.004;
constexpr int LATE_BLOCKS = 16;
// A block more than a sample sooner than its line expects is the speaker's clock running ahead of
// the game's: the band is heard that much sooner, and its line moves back to it.
constexpr double BAND_SOONER_S = 0.00013;
// The resampler's quality, 0 to 10: the band only needs to be like enough for the filter.
constexpr int RESAMPLER_QUALITY = 3;
// The delay is looked for every so often, over the latest stretch of recording, up to the
// longest delay any room has.
constexpr double SEARCH_EVERY_S = 0.5;
constexpr double SEARCH_OVER_S = 1.4;
constexpr double LONGEST_DELAY_S = 0.5;
// No sound comes back from the speakers sooner than this: a match nearer is a singer holding
// one of the band's notes.
constexpr double SOONEST_S = 0.005;
constexpr int32_t SEARCH_POINTS = 16384;  // a power of two above both, at 8000 a second
// A correlation peak this many times the mean of its neighbourhood is taken as the delay; two
// searches in a row must agree, within this many samples, before the filter moves. Near the delay
// followed, the best match there is taken while it is this share of the best anywhere: a band's
// repeated notes give peaks of their own, one beat away.
constexpr double PEAK_OVER_MEAN = 8.0;
constexpr double AGREE_SAMPLES = 6.0;
constexpr double KEEP_SHARE = 0.6;
// How much of the recording the band must explain, as a correlation, to be heard at all.
constexpr double HEARD_SHARE = 0.15;
// Where it explains this much, the delay is plain at once: no chance match comes near it.
constexpr double PLAIN_SHARE = 0.8;
// Near the delay followed means this near: the best match there is kept, and until the drift is
// known a finding this near is the same delay drifting.
constexpr double JUMP_S = 0.02;
// Output this much more powerful than its input (sixteen times: 12 dB), above a quiet floor (a
// power per sample), means the filter has gone wrong.
constexpr double LOUDER = 16.0;
constexpr double QUIET_POWER = 100.0 * 100.0;
// After this many searches in a row that find the band nowhere, it is no longer heard.
constexpr int UNHEARD_SEARCHES = 4;
// The delay followed is the line through the last few searches' findings, each placed at the
// middle of the stretch it looked at: where the delay is now and how fast it drifts, without
// the lag of following one finding at a time. A finding this far off the line is a stray.
constexpr int TRACK_MARKS = 10;
constexpr double STRAY_SAMPLES = 4.0;
// The drift is worked out from this many findings or more; from fewer, it is too unsure.
constexpr int DRIFT_MARKS = 4;
// Two sound devices' clocks part by less than this share.
constexpr double MOST_DRIFT = 0.002;
// The band's delay is found between samples, and the band is read there through a windowed
// sinc this many samples long.
constexpr int BETWEEN_TAPS = 16;
// What the filter leaves of the band alone is a small share of what was recorded; a frame that
// keeps less than this is taken for those remains, and one must keep the higher share to be
// heard again.
constexpr double REMAINS_SHARE = 0.05;
constexpr double HEARD_AGAIN_SHARE = 0.25;
constexpr int REMAINS_FRAMES = 5;
// A recorded frame this alike the band as played (a correlation), at its best delay near the one
// followed, is the band alone: a singer as loud as a third of the band makes it less alike.
constexpr double ALONE_LIKENESS = 0.95;
// Each frame the band is also looked for this far either side of the delay followed: a delay
// that slipped (the game's sound ran late) is seen at once, frame by frame, where a search sees
// it only half a second later. Frames in a row that are the band alone at one delay (within
// LOCAL_AGREE samples of each other) and off the line by more than LOCAL_OFF move the line
// there; before the band is found they find it, near what a search glimpsed.
constexpr double LOCAL_REACH_S = 0.02;
constexpr int LOCAL_FRAMES = 5;
constexpr double LOCAL_AGREE = 1.5;
constexpr double LOCAL_OFF = 2.0;
// Once the band has been heard alone for a while, a few frames less alike it are still taken
// for the band alone (a sample the sound server lost, a moment its stream ran dry): even a burst
// that short would be read as a note (on a busy machine such a moment often lasts three frames).
// A singer who begins to sing then is heard from the fourth frame, 30 ms on.
constexpr int ALONE_FOR_FRAMES = 10;
constexpr int DIP_FRAMES = 3;
// A quiet frame while the band heard alone should still be heard plainly at the delay followed
// (twice as loud as quiet, by what the band alone has been heard at) is the sound on its way
// stalling (a stream run dry, a busy machine): what follows it for a while may be the band spliced
// anew, like it at no one delay, and is taken for the band alone until a frame is it again, for
// at most this many frames. A quiet frame is heard as nothing either way, and ends no run of the
// band alone.
constexpr int STALL_FRAMES = 10;
// The same sound spliced anew comes without a stall as well (a sample or a few lost or repeated
// on the way): a few frames less alike, but no louder than the band alone has been heard there.
// Those are taken for the band alone for up to this many frames; a singer heard over the band
// makes the recording louder than the band alone (by this share of its power), and is heard
// after DIP_FRAMES as before.
constexpr int SPLICE_FRAMES = 8;
constexpr double LOUDER_THAN_ALONE = 1.6;
// Until the band is found, a glimpse of it is looked for this often, for a while after the band
// or the recording begins to sound: a place to look for it frame by frame, not yet a delay to
// follow.
constexpr double GLANCE_EVERY_S = 0.1;
constexpr double GLANCE_FOR_S = 1.5;
// Below this level the band is not worth a search (16-bit samples, RMS).
constexpr double AUDIBLE_RMS = 30.0;
// For a moment after the recording begins to sound, before the band is found or glimpsed, each
// frame that is not the band where it was last seen is looked for at every delay a room may have:
// a search needs a tenth of a second of band or more, and through a steady chord far longer, while
// the detector would read the band's first few frames as a note. Its first frame is matched from
// where it begins to sound (speakers just turned up), when that leaves this much of it. A
// recording that is not the band in its first few frames is a singer: it is looked at everywhere
// again only after a frame that is the band.
constexpr double WIDE_FOR_S = 0.6;
constexpr size_t WIDE_LEAST = 8;
constexpr int WIDE_TRIES = 8;
// Shifts are worked out eight at a time, as two sets of four floats.
constexpr size_t WIDE_BLOCK = 8;
typedef float Floats __attribute__((vector_size(16)));

// Where sample `at` of a time line lies in a ring of `size`.
size_t wrap(int64_t at, size_t size) {
    const auto n = static_cast<int64_t>(size);
    return static_cast<size_t>(((at % n) + n) % n);
}

}  // namespace

struct EchoCanceller {
    uint32_t rate = 0;
    size_t frame = 0;
    SpeexEchoState* filter = nullptr;
    EchoClock::time_point epoch;

    // The band's side, shared under the lock.
    std::mutex mutex;
    std::vector<int16_t> ring;
    int64_t bandEnd = 0;  // the sample after the last one played
    bool bandStarted = false;
    int64_t lates[LATE_BLOCKS] = {};  // how late the latest blocks came against their line
    int lateCount = 0;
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
    std::vector<int16_t> alignedFrame;  // the band where the recording has it
    std::vector<int16_t> heard;         // the recording, as long as a search looks back
    // The band's delay in the recording, in samples, at sample `delayAt` of the recording, and
    // how it drifts, per sample: a line through the last searches' findings.
    double delay = 0;
    double delayAt = 0;
    double drift = 0;
    double marks[TRACK_MARKS][2] = {};  // (where, delay) of the latest findings
    int markCount = 0;
    double candidate = -1;   // what the last search off the line found, or -1
    double candidateAt = 0;  // and where
    bool found = false;      // whether the band is heard at all, at a delay found
    int misses = 0;          // searches in a row since that found no delay
    int restarts = 0;        // times the filter went wrong and started afresh
    int64_t nextSearch = 0;
    int64_t nextGlance = 0;
    double glance = -1;         // where a search last glimpsed the band before it is found, or -1
    int64_t glanceUntil = 0;    // glances go on until this sample of the recording
    bool bandSounded = false;   // whether the band sounded at the last glance's time
    bool heardSounded = false;  // and the recording
    int64_t trustFrom = 0;      // searches over recording before this straddle a move of the line
    std::vector<int16_t> localBand;
    std::vector<int16_t> wideBand;
    std::vector<float> wideSums, wideFloat;
    std::vector<double> widePlayed;
    double wide = -1;            // the delay a frame was last seen at everywhere, or -1
    int64_t wideUntil = 0;       // frames are looked for everywhere until this sample
    int wideTries = 0;           // and this many more of them that are not the band
    bool quietBefore = true;     // whether the frame before was quiet
    int localRun = 0;            // frames in a row alike the band at about one delay
    double localDelay = 0;       // their mean delay
    int aloneRun = 0;            // frames in a row the band alone (at most ALONE_FOR_FRAMES)
    int dips = 0;                // frames in a row less alike since, still taken for the band alone
    int stalled = 0;             // frames still taken for the band alone after a stall
    double matchedPlayed = 0;    // the band's power where the last frame matched it best
    double matchedRecorded = 0;  // and the frame's
    double alonePower = 0;       // how much louder the band alone is recorded than played
    std::vector<float> search[2];
    std::vector<int16_t> bandWindow;
    bool silent = false;  // the last frame was the band's remains
    int remains = 0;      // frames in a row like them before that

    int64_t sampleAt(EchoClock::time_point when) const {
        return std::llround(std::chrono::duration<double>(when - epoch).count() * rate);
    }
    int64_t samples(double seconds) const { return std::llround(seconds * rate); }
};

EchoCanceller* newEchoCanceller(uint32_t rate, EchoClock::time_point epoch) {
    if (rate == 0 || rate > 16000) {
        return nullptr;  // the search's points cover its span at speech rates only
    }
    auto* echo = new EchoCanceller;
    echo->rate = rate;
    echo->frame = static_cast<size_t>(echo->samples(FRAME_S));
    echo->filter = speex_echo_state_init(static_cast<int>(echo->frame),
                                         static_cast<int>(echo->samples(TAIL_S)));
    if (echo->filter == nullptr) {
        delete echo;
        return nullptr;
    }
    int sampleRate = static_cast<int>(rate);
    speex_echo_ctl(echo->filter, SPEEX_ECHO_SET_SAMPLING_RATE, &sampleRate);
    echo->epoch = epoch;
    echo->ring.assign(static_cast<size_t>(echo->samples(RING_S)), 0);
    echo->bandFrame.assign(echo->frame, 0);
    echo->alignedFrame.assign(echo->frame, 0);
    echo->pending.reserve(4 * echo->frame);
    echo->heard.assign(static_cast<size_t>(echo->samples(SEARCH_OVER_S)), 0);
    for (auto& points : echo->search) {
        points.assign(2 * SEARCH_POINTS, 0.0f);
    }
    echo->localBand.assign(echo->frame + 2 * static_cast<size_t>(echo->samples(LOCAL_REACH_S)) + 1,
                           0);
    echo->wideBand.assign(echo->frame + static_cast<size_t>(echo->samples(LONGEST_DELAY_S)), 0);
    echo->wideSums.assign(echo->wideBand.size() + WIDE_BLOCK, 0.0f);
    echo->wideFloat.assign(echo->wideBand.size() + WIDE_BLOCK, 0.0f);
    echo->widePlayed.assign(echo->wideBand.size(), 0.0);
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
    speex_echo_state_destroy(echo->filter);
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
    // Late by a little now and then is the jitter of threads; late by as much block after block,
    // the speakers ran out meanwhile and play what follows that much later.
    const int64_t late = start - echo->bandEnd;
    echo->lates[echo->lateCount++ % LATE_BLOCKS] = late;
    const int64_t least = *std::min_element(echo->lates, echo->lates + LATE_BLOCKS);
    const bool behind = echo->lateCount >= LATE_BLOCKS && least > echo->samples(BAND_LATE_S);
    if (!echo->bandStarted || late > echo->samples(REANCHOR_S) || behind ||
        late < -echo->samples(BAND_SOONER_S)) {
        // Behind by a little, the band moves on by what every block lately was behind.
        const int64_t to = echo->bandStarted && late <= echo->samples(REANCHOR_S) && behind
                               ? echo->bandEnd + least
                               : start;
        echo->lateCount = 0;
        // Silence since the band last played, as far back as the ring holds.
        for (int64_t i = std::max(echo->bandEnd, to - size); echo->bandStarted && i < to; ++i) {
            echo->ring[wrap(i, echo->ring.size())] = 0;
        }
        echo->bandEnd = to;
        echo->bandStarted = true;
    }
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
    std::fill(out, out + count, int16_t{0});
    std::lock_guard<std::mutex> hold(echo->mutex);
    if (!echo->bandStarted) {
        return;
    }
    const int64_t from = std::max(first, echo->bandEnd - size);
    const int64_t to = std::min(first + static_cast<int64_t>(count), echo->bandEnd);
    size_t at = wrap(from, echo->ring.size());
    for (int64_t i = from; i < to; ++i) {
        out[i - first] = echo->ring[at];
        at = at + 1 == echo->ring.size() ? 0 : at + 1;
    }
}

// One frame of the band from the fractional sample `first` on, between the samples played: a
// windowed sinc, so that every frequency the recording holds comes through alike wherever
// between two samples the band falls.
void bandBetween(EchoCanceller* echo, double first, int16_t* out) {
    constexpr int HALF = BETWEEN_TAPS / 2;
    const double whole = std::floor(first);
    const auto from = static_cast<int64_t>(whole);
    const double part = first - whole;
    float weights[BETWEEN_TAPS];
    for (int k = 0; k < BETWEEN_TAPS; ++k) {
        double x = (k - (HALF - 1)) - part;  // from the point read to the sample
        double sinc = std::fabs(x) < 1e-9 ? 1.0 : std::sin(PI * x) / (PI * x);
        double window = 0.5 + 0.5 * std::cos(PI * x / HALF);
        weights[k] = static_cast<float>(sinc * window);
    }
    int16_t* played = echo->bandWindow.data();  // room enough, and not in use meanwhile
    bandFrom(echo, from - (HALF - 1), echo->frame + BETWEEN_TAPS, played);
    for (size_t i = 0; i < echo->frame; ++i) {
        float v = 0;
        for (int k = 0; k < BETWEEN_TAPS; ++k) {
            v += weights[k] * static_cast<float>(played[i + static_cast<size_t>(k)]);
        }
        out[i] = static_cast<int16_t>(std::lrint(std::clamp(v, -32767.0f, 32767.0f)));
    }
}

double rmsOf(const int16_t* samples, size_t count) {
    double sum = 0;
    for (size_t i = 0; i < count; ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return count > 0 ? std::sqrt(sum / static_cast<double>(count)) : 0.0;
}

// Where the peak at `at` of the correlation `c` (every other value) lies between samples: the
// middle of what stands above half its height nearby. A delay that drifted over the stretch
// searched spreads its peak over the samples it crossed, and the middle of that spread is the
// delay at the middle of the stretch.
double peakBetween(const float* c, size_t at, size_t last) {
    constexpr size_t REACH = 24;
    const double half = 0.5 * std::fabs(c[2 * at]);
    double weight = 0, sum = 0;
    for (size_t m = at > REACH ? at - REACH : 0; m <= std::min(last, at + REACH); ++m) {
        double over = std::fabs(c[2 * m]) - half;
        if (over > 0) {
            weight += over;
            sum += over * static_cast<double>(m);
        }
    }
    return weight > 0 ? sum / weight : static_cast<double>(at);
}

// The delay at which the recording up to `end` matches the band best, between samples, or -1
// when no delay stands out: the peak of their cross-correlation with every frequency weighed
// alike. Near `near` (the delay followed, or -1) the best match there is taken while it is
// nearly as good as the best anywhere.
double searchDelay(EchoCanceller* echo, int64_t end, double near, bool* plain) {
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
    for (int32_t k = 0; k < SEARCH_POINTS; ++k) {
        float ar = heard[2 * k], ai = -heard[2 * k + 1];
        float br = band[2 * k], bi = band[2 * k + 1];
        float re = ar * br - ai * bi, im = ar * bi + ai * br;
        float magnitude = std::sqrt(re * re + im * im) + 1e-3f;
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
    if (best < PEAK_OVER_MEAN * mean ||
        longest - bestAt < static_cast<size_t>(echo->samples(SOONEST_S))) {
        return -1;
    }
    if (near >= 0) {
        const auto reach = echo->samples(JUMP_S);
        const auto centre =
            std::clamp<int64_t>(std::llround(near), 0, static_cast<int64_t>(longest));
        double nearBest = -1;
        size_t nearAt = 0;
        for (int64_t d = std::max<int64_t>(0, centre - reach);
             d <= std::min<int64_t>(static_cast<int64_t>(longest), centre + reach); ++d) {
            const size_t m = longest - static_cast<size_t>(d);
            if (std::fabs(heard[2 * m]) > nearBest) {
                nearBest = std::fabs(heard[2 * m]);
                nearAt = m;
            }
        }
        if (nearBest >= KEEP_SHARE * best) {
            bestAt = nearAt;
        }
    }
    // Whitening finds the delay, but it finds one in anything: the band must also really be
    // there, at that delay, in what was recorded.
    const size_t whole = longest - bestAt;
    double both = 0, recorded = 0, played = 0;
    for (size_t i = 0; i < over; ++i) {
        double h =
            echo->heard[wrap(end - static_cast<int64_t>(over) + static_cast<int64_t>(i), over)];
        double b = echo->bandWindow[longest + i - whole];
        both += h * b;
        recorded += h * h;
        played += b * b;
    }
    if (recorded == 0 || played == 0 ||
        std::fabs(both) < HEARD_SHARE * std::sqrt(recorded * played)) {
        return -1;
    }
    *plain = std::fabs(both) >= PLAIN_SHARE * std::sqrt(recorded * played);
    return static_cast<double>(longest) - peakBetween(heard, bestAt, longest);
}

void restartFilter(EchoCanceller* echo) {
    speex_echo_state_reset(echo->filter);
    int sampleRate = static_cast<int>(echo->rate);
    speex_echo_ctl(echo->filter, SPEEX_ECHO_SET_SAMPLING_RATE, &sampleRate);
    echo->silent = false;
    echo->remains = 0;
}

// Taking the band out never makes the recording much louder: a filter that does has lost the room
// (a jump it has not yet been told of), and its frame is the recording itself while it starts
// afresh. False then.
bool keepUnlessLouder(EchoCanceller* echo, const int16_t* heard, int16_t* out) {
    double in = 0, left = 0;
    for (size_t i = 0; i < echo->frame; ++i) {
        in += static_cast<double>(heard[i]) * heard[i];
        left += static_cast<double>(out[i]) * out[i];
    }
    if (left > LOUDER * in + static_cast<double>(echo->frame) * QUIET_POWER) {
        std::memcpy(out, heard, sizeof(int16_t) * echo->frame);
        restartFilter(echo);
        ++echo->restarts;
        return false;
    }
    return true;
}

// The delay near `centre` at which the `n` recorded samples from sample `first` on (a frame, or
// the end of one) are most alike the band as played, between samples, and how alike (a
// correlation) in `likeness`; the band's colour and echoes in a room make it less alike.
double localMatch(EchoCanceller* echo, int64_t first, double centre, const int16_t* heard, size_t n,
                  double* likeness) {
    *likeness = 0;
    double recorded = 0;
    for (size_t i = 0; i < n; ++i) {
        recorded += static_cast<double>(heard[i]) * heard[i];
    }
    echo->matchedPlayed = 0;
    if (recorded <= static_cast<double>(n) * QUIET_POWER) {
        return centre;
    }
    const auto reach = echo->samples(LOCAL_REACH_S);
    const int64_t middle = std::llround(centre);
    // Shift j reads the band `middle + reach - j` samples earlier than the recording.
    int16_t* band = echo->localBand.data();
    bandFrom(echo, first - middle - reach, n + 2 * static_cast<size_t>(reach), band);
    const auto shifts = static_cast<size_t>(2 * reach + 1);
    double played = 0;
    for (size_t i = 0; i < n; ++i) {
        played += static_cast<double>(band[i]) * band[i];
    }
    double best = -2, before = 0, after = 0, last = 0, bestPlayed = 0;
    size_t bestAt = 0;
    for (size_t j = 0; j < shifts; ++j) {
        if (j > 0) {
            played += static_cast<double>(band[j + n - 1]) * band[j + n - 1] -
                      static_cast<double>(band[j - 1]) * band[j - 1];
        }
        double both = 0;
        for (size_t i = 0; i < n; ++i) {
            both += static_cast<double>(heard[i]) * band[i + j];
        }
        const double alike = played > 0 ? both / std::sqrt(recorded * std::max(played, 1.0)) : 0.0;
        if (alike > best) {
            best = alike;
            bestAt = j;
            bestPlayed = played;
            before = last;
            after = -2;
        } else if (j == bestAt + 1) {
            after = alike;
        }
        last = alike;
    }
    *likeness = std::max(best, 0.0);
    echo->matchedPlayed = bestPlayed;
    echo->matchedRecorded = recorded;
    double part = 0;  // between samples: the top of the parabola through the peak
    if (bestAt > 0 && bestAt + 1 < shifts && after > -2) {
        const double bend = before - 2 * best + after;
        part = bend < 0 ? std::clamp(0.5 * (before - after) / bend, -0.5, 0.5) : 0.0;
    }
    return static_cast<double>(middle + reach) - (static_cast<double>(bestAt) + part);
}

// How alike the `n` recorded samples are the band as played from the fractional sample `first` on,
// a correlation: 1 for the band alone, less for a singer heard with it.
double likenessAt(EchoCanceller* echo, double first, const int16_t* heard, size_t n) {
    double recorded = 0, both = 0, played = 0;
    bandBetween(echo, first, echo->alignedFrame.data());
    for (size_t i = 0; i < n; ++i) {
        double b = echo->alignedFrame[i];
        recorded += static_cast<double>(heard[i]) * heard[i];
        both += b * heard[i];
        played += b * b;
    }
    return played > 0 && recorded > 0 ? both / std::sqrt(recorded * played) : 0.0;
}

// The whole-sample delay, anywhere from the soonest a room brings the band back to the longest, at
// which the `n` recorded samples from sample `first` on are most alike the band as played, or -1
// where nothing was played. Every shift is tried, for a small share of what a whole search costs,
// and only for a moment after the recording begins to sound.
double wideMatch(EchoCanceller* echo, int64_t first, const int16_t* heard, size_t n) {
    const auto longest = static_cast<size_t>(echo->samples(LONGEST_DELAY_S));
    const auto shifts = longest - static_cast<size_t>(echo->samples(SOONEST_S)) + 1;
    // Shift j reads the band `longest - j` samples earlier than the recording.
    int16_t* played = echo->wideBand.data();
    bandFrom(echo, first - static_cast<int64_t>(longest), n + shifts - 1, played);
    if (rmsOf(played, n + shifts - 1) < AUDIBLE_RMS) {
        return -1;
    }
    float* sums = echo->wideSums.data();
    float* band = echo->wideFloat.data();
    double* powers = echo->widePlayed.data();
    const size_t blocks = (shifts + WIDE_BLOCK - 1) / WIDE_BLOCK;
    std::copy(played, played + n + shifts - 1, band);
    double power = 0;
    for (size_t i = 0; i < n; ++i) {
        power += static_cast<double>(played[i]) * played[i];
    }
    for (size_t j = 0; j < shifts; ++j) {
        powers[j] = power;
        if (j + 1 < shifts) {
            power += static_cast<double>(played[j + n]) * played[j + n] -
                     static_cast<double>(played[j]) * played[j];
        }
    }
    // A block of shifts at a time, each block held in a few registers at once.
    for (size_t b = 0; b < blocks; ++b) {
        Floats low = {}, high = {};
        for (size_t i = 0; i < n; ++i) {
            const float h = heard[i];
            Floats first4, next4;
            std::memcpy(&first4, band + b * WIDE_BLOCK + i, sizeof first4);
            std::memcpy(&next4, band + b * WIDE_BLOCK + i + 4, sizeof next4);
            low += h * first4;
            high += h * next4;
        }
        std::memcpy(sums + b * WIDE_BLOCK, &low, sizeof low);
        std::memcpy(sums + b * WIDE_BLOCK + 4, &high, sizeof high);
    }
    double best = 0;
    size_t bestAt = 0;
    for (size_t j = 0; j < shifts; ++j) {
        if (powers[j] > 0 && sums[j] > 0) {
            const double alike = static_cast<double>(sums[j]) / std::sqrt(powers[j]);
            if (alike > best) {
                best = alike;
                bestAt = j;
            }
        }
    }
    return best > 0 ? static_cast<double>(longest - bestAt) : -1.0;
}

// What the filter leaves of the band alone is handed on as silence: those remains still hold
// the band's notes, which the detector would follow. A frame that keeps less than a small share
// of what was recorded is such remains; a singer, with the band or without it, keeps far more.
// Once silent, a frame must keep a higher share to be heard again.
void quietRemains(EchoCanceller* echo, const int16_t* heard, int16_t* out, bool alone) {
    double recorded = 0, left = 0;
    for (size_t i = 0; i < echo->frame; ++i) {
        recorded += static_cast<double>(heard[i]) * heard[i];
        left += static_cast<double>(out[i]) * out[i];
    }
    if (alone) {
        echo->silent = true;
    } else if (echo->silent) {
        echo->silent = left < HEARD_AGAIN_SHARE * recorded;
        echo->remains = 0;
    } else {
        echo->remains = left < REMAINS_SHARE * recorded ? echo->remains + 1 : 0;
        echo->silent = echo->remains >= REMAINS_FRAMES;
    }
    if (echo->silent) {
        std::fill(out, out + echo->frame, int16_t{0});
    }
}

double delayAt(const EchoCanceller* echo, double at) {
    return echo->delay + echo->drift * (at - echo->delayAt);
}

// The line through the findings marked so far.
void fitDelay(EchoCanceller* echo) {
    const int n = echo->markCount;
    double meanAt = 0, meanDelay = 0;
    for (int i = 0; i < n; ++i) {
        meanAt += echo->marks[i][0] / n;
        meanDelay += echo->marks[i][1] / n;
    }
    double across = 0, along = 0;
    for (int i = 0; i < n; ++i) {
        double x = echo->marks[i][0] - meanAt;
        across += x * x;
        along += x * (echo->marks[i][1] - meanDelay);
    }
    echo->delayAt = meanAt;
    echo->delay = meanDelay;
    echo->drift =
        n >= DRIFT_MARKS && across > 0 ? std::clamp(along / across, -MOST_DRIFT, MOST_DRIFT) : 0.0;
}

void markDelay(EchoCanceller* echo, double at, double delay) {
    if (echo->markCount == TRACK_MARKS) {
        std::memmove(echo->marks[0], echo->marks[1], sizeof(echo->marks[0]) * (TRACK_MARKS - 1));
        --echo->markCount;
    }
    echo->marks[echo->markCount][0] = at;
    echo->marks[echo->markCount][1] = delay;
    ++echo->markCount;
    fitDelay(echo);
    // Findings far off the line are strays (a singer loud over the band, a beat's echo); the line
    // is drawn again without them. A delay that has really moved starts a line of its own.
    if (echo->markCount >= DRIFT_MARKS) {
        int kept = 0;
        for (int i = 0; i < echo->markCount; ++i) {
            if (std::fabs(echo->marks[i][1] - delayAt(echo, echo->marks[i][0])) <= STRAY_SAMPLES) {
                std::memmove(echo->marks[kept], echo->marks[i], sizeof(echo->marks[0]));
                ++kept;
            }
        }
        if (kept >= 2 && kept < echo->markCount) {
            echo->markCount = kept;
            fitDelay(echo);
        }
    }
}

// Whether the band or the recording began to sound since the last glance.
bool beganToSound(EchoCanceller* echo) {
    const size_t stretch = static_cast<size_t>(echo->samples(GLANCE_EVERY_S));
    int16_t* band = echo->bandWindow.data();  // room enough, and not in use meanwhile
    const size_t reach = stretch + static_cast<size_t>(echo->samples(LONGEST_DELAY_S));
    bandFrom(echo, echo->recordEnd - static_cast<int64_t>(reach), reach, band);
    const bool bandSounds = rmsOf(band, reach) >= AUDIBLE_RMS;
    for (size_t i = 0; i < stretch; ++i) {
        band[i] = echo->heard[wrap(echo->recordEnd - static_cast<int64_t>(stretch - i),
                                   echo->heard.size())];
    }
    const bool heardSounds = rmsOf(band, stretch) >= AUDIBLE_RMS;
    const bool began = (bandSounds && !echo->bandSounded) || (heardSounds && !echo->heardSounded);
    echo->bandSounded = bandSounds;
    echo->heardSounded = heardSounds;
    return began;
}

// Looks for the delay now and then. A delay near the line followed moves the line, rate and
// all, as the two clocks drift apart; one off it must be found twice in a row, or be plain,
// before a line starts there. Until the band is found, and for a moment after either side begins
// to sound, it is glimpsed more often, for matchFrame to look near.
void followDelay(EchoCanceller* echo) {
    bool glance = false;
    if (!echo->found && echo->recordEnd >= echo->nextGlance) {
        echo->nextGlance = echo->recordEnd + echo->samples(GLANCE_EVERY_S);
        if (beganToSound(echo)) {
            echo->glanceUntil = echo->recordEnd + echo->samples(GLANCE_FOR_S);
        }
        glance = echo->recordEnd < echo->glanceUntil;
    }
    if (glance && echo->recordEnd < echo->nextSearch) {
        bool plain = false;
        const double glimpsed = searchDelay(echo, echo->recordEnd, -1, &plain);
        if (glimpsed >= 0) {
            echo->glance = glimpsed;
        }
        return;
    }
    if (echo->recordEnd < echo->nextSearch) {
        return;
    }
    echo->nextSearch = echo->recordEnd + echo->samples(SEARCH_EVERY_S);
    // What a search finds is the delay over the stretch it looks at: the delay at its middle.
    const double middle =
        static_cast<double>(echo->recordEnd) - 0.5 * static_cast<double>(echo->heard.size());
    const double expected = delayAt(echo, middle);
    bool plain = false;
    const double found = searchDelay(echo, echo->recordEnd, echo->found ? expected : -1, &plain);
    if (found < 0) {
        // Not heard (headphones, or the band between songs): what is recorded passes untouched.
        if (++echo->misses >= UNHEARD_SEARCHES) {
            echo->found = false;
        }
        return;
    }
    echo->misses = 0;
    if (!echo->found) {
        echo->glance = found;
    }
    // A stretch that began before the line last moved frame by frame holds both delays.
    if (echo->found &&
        echo->recordEnd - static_cast<int64_t>(echo->heard.size()) < echo->trustFrom) {
        return;
    }
    // Until the line has findings enough to know the drift, any finding near it is taken.
    const double reach =
        echo->markCount >= DRIFT_MARKS ? STRAY_SAMPLES : static_cast<double>(echo->samples(JUMP_S));
    if (echo->found && std::fabs(found - expected) <= reach) {
        echo->candidate = -1;
        markDelay(echo, middle, found);
        return;
    }
    // Off the line: a stray, or the delay has moved (the game's own sound ran late, the room
    // changed). Found twice in a row, the line starts again from there; the filter starts
    // afresh only when the band is first heard, since a room heard through a moved delay is
    // still the room it has learnt.
    bool agreed = echo->candidate >= 0 && std::fabs(found - echo->candidate) <= AGREE_SAMPLES;
    double before = echo->candidate, beforeAt = echo->candidateAt;
    if (plain && !agreed) {
        before = found;
        beforeAt = middle;
        agreed = true;
    }
    echo->candidate = found;
    echo->candidateAt = middle;
    if (!agreed) {
        return;
    }
    if (!echo->found) {
        restartFilter(echo);
        echo->found = true;
    }
    echo->markCount = 0;
    if (beforeAt != middle) {
        markDelay(echo, beforeAt, before);
    }
    markDelay(echo, middle, found);
    echo->candidate = -1;
}

// The level (RMS) of the band as played that the recorded frame from sample `first` on holds, at
// `delay`.
double playedLevel(EchoCanceller* echo, int64_t first, double delay) {
    bandBetween(echo, static_cast<double>(first) - delay, echo->alignedFrame.data());
    return rmsOf(echo->alignedFrame.data(), echo->frame);
}

// Whether the recorded frame from sample `first` on is the band alone, looked for near the delay
// followed (or, before the band is found, near where a search glimpsed it, or where the frames
// before were seen), and for a moment after the recording begins to sound, at every delay. A frame
// that begins to sound after a quiet one is matched from there on. Frames that are the band alone
// at a delay off the line move the line there, and before the band is found, near where a search
// glimpsed it, they find it: a moment of the band alone is enough, where a search needs a second
// of it.
bool matchFrame(EchoCanceller* echo, int64_t first, const int16_t* heard) {
    const size_t n = echo->frame;
    const double middle = static_cast<double>(first) + 0.5 * static_cast<double>(n);
    echo->matchedPlayed = 0;
    const double level = rmsOf(heard, n);
    const bool quiet = level * level <= QUIET_POWER;
    size_t lead = 0;
    if (echo->quietBefore && !quiet) {
        if (!echo->found) {
            echo->wideUntil = first + echo->samples(WIDE_FOR_S);
            echo->wideTries = WIDE_TRIES;
        }
        while (lead < n && static_cast<double>(heard[lead]) * heard[lead] < QUIET_POWER) {
            ++lead;
        }
        lead = n - lead >= WIDE_LEAST ? lead : 0;
    }
    echo->quietBefore = quiet;
    const bool looking = !echo->found && first < echo->wideUntil && echo->wideTries > 0 && !quiet;
    if (!echo->found && echo->glance < 0 && echo->wide < 0 && !looking) {
        echo->localRun = 0;
        echo->aloneRun = 0;
        return false;
    }
    const int64_t from = first + static_cast<int64_t>(lead);
    const int16_t* part = heard + lead;
    const size_t count = n - lead;
    auto matchNear = [&](double centre, double* likeness) {
        const double delay = localMatch(echo, from, centre, part, count, likeness);
        if (*likeness < ALONE_LIKENESS) {
            // Matched at whole samples only: between them the band may be more alike still.
            *likeness = std::max(*likeness,
                                 likenessAt(echo, static_cast<double>(from) - delay, part, count));
        }
        return delay;
    };
    const double centre = echo->found         ? delayAt(echo, middle)
                          : echo->glance >= 0 ? echo->glance
                                              : echo->wide;
    double likeness = 0, delay = 0;
    if (centre >= 0) {
        delay = matchNear(centre, &likeness);
    }
    // Only near the delay followed, or near what a search glimpsed, do frames alike the band
    // count towards a delay of their own: seen everywhere, a frame may be a chance likeness.
    bool placed = echo->found || echo->glance >= 0;
    if (likeness < ALONE_LIKENESS && looking) {
        const double seen = wideMatch(echo, from, part, count);
        double alike = 0;
        const double there = seen >= 0 ? matchNear(seen, &alike) : 0.0;
        if (alike >= ALONE_LIKENESS) {
            likeness = alike;
            delay = there;
            echo->wide = there;
            placed = false;
        } else {
            --echo->wideTries;
        }
    }
    if (quiet && echo->found) {
        echo->localRun = 0;
        if (echo->aloneRun >= ALONE_FOR_FRAMES) {
            const double played = playedLevel(echo, first, delayAt(echo, middle));
            if (echo->alonePower * played * played >= 4 * QUIET_POWER) {
                echo->stalled = STALL_FRAMES;
            }
        }
        return false;
    }
    if (likeness < ALONE_LIKENESS) {
        echo->localRun = 0;
        const bool after = echo->aloneRun >= ALONE_FOR_FRAMES;
        // Set against the band where the frame matches best, and where it was last heard: a
        // splice's frames match best at chance delays, where the band may be softer.
        bool louder =
            echo->matchedRecorded > LOUDER_THAN_ALONE * echo->alonePower * echo->matchedPlayed;
        if (after && louder && centre >= 0) {
            const double played = playedLevel(echo, first, centre);
            louder = level * level > LOUDER_THAN_ALONE * echo->alonePower * played * played;
        }
        const bool held = after && (echo->dips < DIP_FRAMES || echo->stalled > 0 ||
                                    (!louder && echo->dips < SPLICE_FRAMES));
        echo->dips = held ? echo->dips + 1 : 0;
        echo->stalled = held ? std::max(echo->stalled - 1, 0) : 0;
        echo->aloneRun = held ? echo->aloneRun : 0;
        return held;
    }
    echo->dips = 0;
    echo->stalled = 0;
    if (echo->matchedPlayed > 0) {
        const double ratio = echo->matchedRecorded / echo->matchedPlayed;
        echo->alonePower = echo->aloneRun > 0 ? 0.9 * echo->alonePower + 0.1 * ratio : ratio;
    }
    echo->aloneRun = std::min(echo->aloneRun + 1, ALONE_FOR_FRAMES);
    echo->wideTries = WIDE_TRIES;
    if (!placed) {
        echo->localRun = 0;
        return true;
    }
    if (echo->localRun > 0 && std::fabs(delay - echo->localDelay) <= LOCAL_AGREE) {
        ++echo->localRun;
        echo->localDelay += (delay - echo->localDelay) / echo->localRun;
    } else {
        echo->localRun = 1;
        echo->localDelay = delay;
    }
    if (echo->localRun >= LOCAL_FRAMES &&
        (!echo->found || std::fabs(echo->localDelay - delayAt(echo, middle)) > LOCAL_OFF)) {
        if (echo->found) {
            echo->trustFrom = first + static_cast<int64_t>(echo->frame);
        } else {
            restartFilter(echo);
            echo->found = true;
            echo->misses = 0;
        }
        echo->markCount = 0;
        markDelay(echo, middle, echo->localDelay);
        echo->candidate = -1;
        echo->localRun = 0;
    }
    return true;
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
    while (echo->pending.size() - done >= echo->frame) {
        const int16_t* heard = echo->pending.data() + done;
        const bool alone = matchFrame(echo, first, heard);
        const double middle = static_cast<double>(first) + 0.5 * static_cast<double>(echo->frame);
        double lead = delayAt(echo, middle) - static_cast<double>(echo->samples(BEFORE_S));
        bandBetween(echo, static_cast<double>(first) - lead, echo->bandFrame.data());
        if (echo->found) {
            speex_echo_cancellation(echo->filter, heard, echo->bandFrame.data(), out + done);
            if (keepUnlessLouder(echo, heard, out + done)) {
                quietRemains(echo, heard, out + done, alone);
            }
        } else if (alone) {
            std::fill(out + done, out + done + echo->frame, int16_t{0});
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
