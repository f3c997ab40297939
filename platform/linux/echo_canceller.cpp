// The band taken out of the microphone in two steps. First the delay: how much later the band
// comes back than it was played (the sound server's buffers, the card's and the air between
// them: 20 to 200 ms, and drifting), found by cross-correlating the recording with the band,
// whitened so that the band's sustained notes do not smear the peak. Then speexdsp's echo
// canceller, fed the band that much later, learns the rest: how loud and how coloured it comes
// back. A short filter behind a known delay learns in about a second where one long enough for
// every delay takes many; it adapts only to what the band explains, so a singer in unison with
// a band note is kept.
//
// Both sides are placed on one time line, in samples of the microphone's rate since the
// canceller was made: the band where it was played, the recording where it was heard. A block
// that comes later than its line expects by more than a little starts the line afresh (a pause,
// a new stream); one that comes on time or early continues it, so that the jitter of threads
// never shifts what the filter has learnt.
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

constexpr double FRAME_S = 0.01;
// The filter's span: from a little before the delay found to well after it, for the room's own
// echoes and for a delay that drifts until it is found again.
constexpr double TAIL_S = 0.128;
constexpr double BEFORE_S = 0.024;
// How much of the band is kept: a recording may come this late for what was played with it.
constexpr double RING_S = 4.0;
// A block this much later than its line expects starts the line afresh.
constexpr double REANCHOR_S = 0.05;
// The resampler's quality, 0 to 10: the band only needs to be like enough for the filter.
constexpr int RESAMPLER_QUALITY = 3;
// The delay is looked for every so often, over the latest stretch of recording, up to the
// longest delay any room has.
constexpr double SEARCH_EVERY_S = 0.5;
constexpr double SEARCH_OVER_S = 1.4;
constexpr double LONGEST_DELAY_S = 0.5;
constexpr int32_t SEARCH_POINTS = 16384;  // a power of two above both, at 8000 a second
// A correlation peak this many times the mean of its neighbourhood is taken as the delay; two
// searches in a row must agree, within this much, before the filter moves.
constexpr double PEAK_OVER_MEAN = 8.0;
constexpr double AGREE_S = 0.002;
constexpr double KEEP_SHARE = 0.6;
// How much of the recording the band must explain, as a correlation, to be heard at all.
constexpr double HEARD_SHARE = 0.15;
// A delay found this far from the one followed is a new room (or a new stream); nearer, it is
// the same one drifting, and is followed by these shares of each search's difference.
constexpr double JUMP_S = 0.02;
// Output this much more powerful than its input (sixteen times: 12 dB), above a quiet floor (a
// power per sample), means the filter has gone wrong.
constexpr double LOUDER = 16.0;
constexpr double QUIET_POWER = 100.0 * 100.0;
// After this many searches in a row that find the band nowhere, it is no longer heard.
constexpr int UNHEARD_SEARCHES = 4;
constexpr double TRACK_GAIN = 0.3;
constexpr double DRIFT_GAIN = 0.05;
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
    SpeexEchoState* filter = nullptr;
    EchoClock::time_point epoch;

    // The band's side, shared under the lock.
    std::mutex mutex;
    std::vector<int16_t> ring;
    int64_t bandEnd = 0;  // the sample after the last one played
    bool bandStarted = false;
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
    double drift = 0;            // and how it changes, per sample
    int64_t candidate = -1;      // what the last search far from it found, or -1
    bool found = false;          // whether the band is heard at all, at a delay found
    int misses = 0;              // searches in a row since that found no delay
    int restarts = 0;            // times the filter went wrong and started afresh
    int64_t nextSearch = 0;
    std::vector<float> search[2];
    std::vector<int16_t> bandWindow;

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
    echo->filter = speex_echo_state_init(static_cast<int>(echo->frame),
                                         static_cast<int>(echo->samples(TAIL_S)));
    if (echo->filter == nullptr) {
        delete echo;
        return nullptr;
    }
    int sampleRate = static_cast<int>(rate);
    speex_echo_ctl(echo->filter, SPEEX_ECHO_SET_SAMPLING_RATE, &sampleRate);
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
    if (!echo->bandStarted || start > echo->bandEnd + echo->samples(REANCHOR_S) ||
        start < echo->bandEnd - size / 2) {
        // Silence since the band last played, as far back as the ring holds.
        for (int64_t i = std::max(echo->bandEnd, start - size); echo->bandStarted && i < start;
             ++i) {
            echo->ring[wrap(i, echo->ring.size())] = 0;
        }
        echo->bandEnd = start;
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
    std::lock_guard<std::mutex> hold(echo->mutex);
    for (size_t i = 0; i < count; ++i) {
        int64_t at = first + static_cast<int64_t>(i);
        bool played = echo->bandStarted && at < echo->bandEnd && at >= echo->bandEnd - size;
        out[i] = played ? echo->ring[wrap(at, echo->ring.size())] : 0;
    }
}

// One frame of the band from the fractional sample `first` on, between the samples played.
void bandBetween(EchoCanceller* echo, double first, int16_t* out) {
    const double whole = std::floor(first);
    const auto from = static_cast<int64_t>(whole);
    const double part = first - whole;
    int16_t* played = echo->bandWindow.data();  // room enough, and not in use meanwhile
    bandFrom(echo, from, echo->frame + 1, played);
    for (size_t i = 0; i < echo->frame; ++i) {
        out[i] = static_cast<int16_t>(std::lrint((1 - part) * played[i] + part * played[i + 1]));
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
    if (best < PEAK_OVER_MEAN * mean) {
        return -1;
    }
    auto now = static_cast<size_t>(
        std::clamp<int64_t>(std::llround(echo->delay), 0, static_cast<int64_t>(longest)));
    size_t delay =
        std::fabs(heard[2 * (longest - now)]) >= KEEP_SHARE * best ? now : longest - bestAt;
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
    if (std::fabs(both) < HEARD_SHARE * std::sqrt(recorded * played)) {
        return -1;
    }
    return static_cast<int64_t>(delay);
}

// Taking the band out never makes the recording much louder: a filter that does has lost the room
// (a jump it has not yet been told of), and its frame is the recording itself while it starts
// afresh.
void keepUnlessLouder(EchoCanceller* echo, const int16_t* heard, int16_t* out) {
    double in = 0, left = 0;
    for (size_t i = 0; i < echo->frame; ++i) {
        in += static_cast<double>(heard[i]) * heard[i];
        left += static_cast<double>(out[i]) * out[i];
    }
    if (left > LOUDER * in + echo->frame * QUIET_POWER) {
        std::memcpy(out, heard, sizeof(int16_t) * echo->frame);
        speex_echo_state_reset(echo->filter);
        int sampleRate = static_cast<int>(echo->rate);
        speex_echo_ctl(echo->filter, SPEEX_ECHO_SET_SAMPLING_RATE, &sampleRate);
        ++echo->restarts;
    }
}

// Looks for the delay now and then. A delay near the one followed is followed, rate and all, as
// the two clocks drift apart; one far from it must be found twice in a row before the filter is
// moved there and starts afresh.
void followDelay(EchoCanceller* echo) {
    if (echo->recordEnd < echo->nextSearch) {
        return;
    }
    echo->nextSearch = echo->recordEnd + echo->samples(SEARCH_EVERY_S);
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
            speex_echo_state_reset(echo->filter);
            int sampleRate = static_cast<int>(echo->rate);
            speex_echo_ctl(echo->filter, SPEEX_ECHO_SET_SAMPLING_RATE, &sampleRate);
            echo->delay = static_cast<double>(found);
            echo->drift = 0;
            echo->found = true;
            echo->candidate = -1;
        }
        return;
    }
    echo->candidate = -1;
    echo->delay += TRACK_GAIN * error;
    echo->drift += DRIFT_GAIN * error / static_cast<double>(echo->samples(SEARCH_EVERY_S));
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
        double lead = echo->delay - static_cast<double>(echo->samples(BEFORE_S));
        bandBetween(echo, static_cast<double>(first) - lead, echo->bandFrame.data());
        echo->delay += echo->drift * static_cast<double>(echo->frame);
        if (echo->found) {
            speex_echo_cancellation(echo->filter, echo->pending.data() + done,
                                    echo->bandFrame.data(), out + done);
            keepUnlessLouder(echo, echo->pending.data() + done, out + done);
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
