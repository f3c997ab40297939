// The echo canceller on made-up rooms: a band of chords played into a room that brings it back
// later and louder or softer, mixed with a singer; what comes out is read as the game reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/linux/echo_canceller.h"
#include "voice/pitch_detector.h"
#include "voice/pitch_thread.h"

namespace snowtone::linux_backend {
namespace {

constexpr uint32_t RATE = 8000;
constexpr double PI = 3.14159265358979323846;
constexpr size_t BAND_BLOCK = 80;    // what the synth's thread hands over at a time
constexpr size_t HEARD_BLOCK = 160;  // what the recording brings at a time
constexpr double SECONDS = 12.0;
constexpr double SETTLE_S = 3.0;  // the canceller finds the room within this

double hz(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// Triads in the lanes' range, half a second each, each note with a few harmonics.
std::vector<float> band(size_t length) {
    static const int chords[][3] = {{48, 52, 55}, {50, 53, 57}, {52, 55, 59}, {53, 57, 60},
                                    {55, 59, 62}, {57, 60, 64}, {59, 62, 65}, {60, 64, 67}};
    std::vector<float> out(length);
    for (size_t i = 0; i < length; ++i) {
        const int* chord = chords[(i / (RATE / 2)) % 8];
        double t = static_cast<double>(i) / RATE;
        double v = 0;
        for (int n = 0; n < 3; ++n) {
            for (int h = 1; h <= 4; ++h) {
                v += std::sin(2 * PI * hz(chord[n]) * h * t) / h;
            }
        }
        out[i] = static_cast<float>(0.05 * v);
    }
    return out;
}

// A voice holding each note for a second, with harmonics and a little vibrato.
std::vector<double> singer(size_t length, const std::vector<int>& notes) {
    std::vector<double> out(length);
    double phase = 0;
    for (size_t i = 0; i < length; ++i) {
        double t = static_cast<double>(i) / RATE;
        double f = hz(notes[(i / RATE) % notes.size()]) * (1 + 0.004 * std::sin(2 * PI * 5 * t));
        phase += 2 * PI * f / RATE;
        out[i] = std::sin(phase) + 0.5 * std::sin(2 * phase) + 0.25 * std::sin(3 * phase);
    }
    return out;
}

double rms(const std::vector<double>& x) {
    double sum = 0;
    for (double v : x) {
        sum += v * v;
    }
    return std::sqrt(sum / static_cast<double>(x.size()));
}

struct Room {
    const char* name;
    double delayMs;       // how late the band comes back
    double bandDb;        // how loud, over the singer
    double laterDelayMs;  // from halfway on
    double laterBandDb;
    bool sings;
    bool unison;  // the singer sings the chords' lowest notes
    // The delay moves by this much every so often, from the first sample: the speaker's clock
    // and the microphone's part, a sample at a time (a sample in 0.15 s is 0.08%, about what two
    // of the sound server's own devices part by).
    double stepMs = 0;
    double stepEveryS = 1;
    // How much softer the band alone must come out once the canceller has followed the room for
    // a while, in decibels.
    double leastDb = 9;
    // The singer starts this late: the band plays an introduction alone.
    double singsFromS = 0;
};

struct Heard {
    std::vector<int16_t> raw, clean, out;
};

// How much quieter the band is in `out` than in `raw` over the samples from `from` to `to`, in
// decibels: what is left besides the singer's clean voice.
double bandTakenOut(const Heard& heard, size_t from, size_t to) {
    double before = 0, after = 0;
    for (size_t i = from; i < to && i < heard.out.size(); ++i) {
        double b = heard.raw[i] - heard.clean[i];
        double a = heard.out[i] - heard.clean[i];
        before += b * b;
        after += a * a;
    }
    return 10 * std::log10(before / std::max(after, 1.0));
}

// What the canceller makes of the recording `raw`, the band `played` fed ahead of it as the synth
// renders it ahead of the speakers, placed where a speaker whose clock runs `ahead` (a share) of
// the microphone's plays it. The game's clock stands `phase` of a sample past the canceller's
// count of samples (a real game's stands anywhere between two).
std::vector<int16_t> cancel(const std::vector<float>& played, const std::vector<int16_t>& raw,
                            double ahead = 0, double phase = 0) {
    std::vector<int16_t> out;
    const auto epoch = EchoClock::time_point(std::chrono::hours(1));
    EchoCanceller* echo = newEchoCanceller(RATE, epoch);
    EXPECT_NE(echo, nullptr);
    if (echo == nullptr) {
        return out;
    }
    const auto start = epoch + std::chrono::duration_cast<EchoClock::duration>(
                                   std::chrono::duration<double>(phase / RATE));
    auto at = [&](size_t sample) {
        return start + std::chrono::microseconds(static_cast<int64_t>(sample) * 1000000 / RATE);
    };
    auto playedAt = [&](size_t sample) {
        return start + std::chrono::microseconds(
                           std::llround(static_cast<double>(sample) * 1e6 / (RATE * (1 + ahead))));
    };
    std::vector<int16_t> block(HEARD_BLOCK + echoFrameSamples(echo));
    size_t fed = 0;
    for (size_t i = 0; i + HEARD_BLOCK <= raw.size(); i += HEARD_BLOCK) {
        // The synth renders 20 ms ahead of what the recording brings.
        while (fed < played.size() && fed < i + HEARD_BLOCK + RATE / 50) {
            echoFeedReference(echo, played.data() + fed, BAND_BLOCK, RATE, playedAt(fed));
            fed += BAND_BLOCK;
        }
        size_t done =
            echoProcess(echo, raw.data() + i, HEARD_BLOCK, at(i + HEARD_BLOCK), block.data());
        out.insert(out.end(), block.begin(), block.begin() + static_cast<long>(done));
    }
    deleteEchoCanceller(echo);
    return out;
}

// The room's recording, and what the canceller made of it.
Heard play(const Room& room) {
    const size_t length = static_cast<size_t>(SECONDS * RATE);
    std::vector<float> played = band(length);
    std::vector<int> notes = room.unison ? std::vector<int>{48, 50, 52, 53, 55, 57}
                                         : std::vector<int>{55, 62, 51, 58, 64, 49};
    std::vector<double> voice = singer(length, notes);
    const double voiceLevel = 2000.0 / rms(voice);
    std::vector<double> bandAt(length);
    for (size_t i = 0; i < length; ++i) {
        bandAt[i] = played[i] * 32767.0;
    }
    const double bandLevel = 2000.0 / rms(bandAt);
    std::mt19937 random(7);
    std::normal_distribution<double> hiss(0.0, 20.0);
    Heard heard;
    heard.raw.resize(length);
    heard.clean.resize(length);
    for (size_t i = 0; i < length; ++i) {
        bool later = i >= length / 2;
        double delay = (later ? room.laterDelayMs : room.delayMs) * RATE / 1000.0;
        delay += std::floor(static_cast<double>(i) / (room.stepEveryS * RATE)) * room.stepMs *
                 RATE / 1000.0;
        double gain = bandLevel * std::pow(10.0, (later ? room.laterBandDb : room.bandDb) / 20.0);
        auto back = static_cast<int64_t>(i) - static_cast<int64_t>(std::lround(delay));
        double echo = back >= 0 ? gain * bandAt[static_cast<size_t>(back)] : 0.0;
        // A touch of the room's own colour: the echo once more, softer and a little later.
        auto again = back - 40;
        echo += again >= 0 ? 0.3 * gain * bandAt[static_cast<size_t>(again)] : 0.0;
        bool singing = room.sings && static_cast<double>(i) >= room.singsFromS * RATE;
        double sung = singing ? voiceLevel * voice[i] : 0.0;
        heard.clean[i] = static_cast<int16_t>(std::lround(sung));
        heard.raw[i] = static_cast<int16_t>(
            std::lround(std::clamp(sung + echo + hiss(random), -32767.0, 32767.0)));
    }

    heard.out = cancel(played, heard.raw);
    return heard;
}

// The lane of each reading, as the game reads: the newest 1,024 samples every 512.
std::vector<int32_t> lanes(const std::vector<int16_t>& samples, size_t from) {
    std::vector<int32_t> out;
    for (size_t end = from + ANALYSIS_SAMPLES; end <= samples.size(); end += 512) {
        out.push_back(pitchToLane(detectPitchOf(samples.data() + end - ANALYSIS_SAMPLES)));
    }
    return out;
}

double share(const std::vector<int32_t>& got, const std::vector<int32_t>& want) {
    size_t right = 0;
    for (size_t i = 0; i < got.size() && i < want.size(); ++i) {
        right += got[i] == want[i];
    }
    return static_cast<double>(right) / static_cast<double>(std::min(got.size(), want.size()));
}

class EchoRooms : public ::testing::TestWithParam<Room> {};

// The share of readings in which nothing is heard.
double unheard(const std::vector<int32_t>& got) {
    return static_cast<double>(std::count(got.begin(), got.end(), -1)) /
           static_cast<double>(got.size());
}

// Once the canceller has had a moment to find the room, and again after the room changes under
// it: a singer's lanes come through a band as loud; a band heard alone comes back much softer,
// and what is left of it is no note at all.
TEST_P(EchoRooms, TheSingerComesThroughAndTheBandAloneIsTakenOut) {
    const Room& room = GetParam();
    Heard heard = play(room);
    const size_t settled = static_cast<size_t>(SETTLE_S * RATE);
    const size_t changed = heard.raw.size() / 2;
    if (room.singsFromS > 0) {
        // The band's introduction is heard as no note, and the first notes after it come
        // through as the others do.
        const size_t from = static_cast<size_t>(room.singsFromS * RATE);
        std::vector<int16_t> introduction(heard.out.begin(),
                                          heard.out.begin() + static_cast<long>(from));
        double quiet = unheard(lanes(introduction, settled));
        double after = share(lanes(heard.out, from), lanes(heard.clean, from));
        std::printf(
            "%s: no note in %.0f%% of the introduction, lanes right %.0f%% from the "
            "first note on\n",
            room.name, 100 * quiet, 100 * after);
        EXPECT_GE(quiet, 0.9);
        EXPECT_GE(after, 0.85);
    } else if (room.sings) {
        std::vector<int32_t> want = lanes(heard.clean, settled);
        double before = share(lanes(heard.raw, settled), want);
        double after = share(lanes(heard.out, settled), want);
        std::printf("%s: lanes right %.0f%% without the canceller, %.0f%% with it\n", room.name,
                    100 * before, 100 * after);
        EXPECT_GE(after, 0.85);
    } else {
        double first = bandTakenOut(heard, settled, changed);
        double second = bandTakenOut(heard, changed + settled, heard.raw.size());
        std::vector<int16_t> before(heard.out.begin(),
                                    heard.out.begin() + static_cast<long>(changed));
        double quiet = unheard(lanes(before, settled));
        double quietAfter = unheard(lanes(heard.out, changed + settled));
        std::printf(
            "%s: the band %.1f dB softer, after the change %.1f dB; no note in %.0f%% "
            "of the readings, after the change %.0f%%\n",
            room.name, first, second, 100 * quiet, 100 * quietAfter);
        EXPECT_GE(first, 9.0);
        EXPECT_GE(second, room.leastDb);
        EXPECT_GE(quiet, 0.8);
        EXPECT_GE(quietAfter, 0.8);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rooms, EchoRooms,
    ::testing::Values(
        Room{"near", 20, 0, 20, 0, true, false}, Room{"across", 100, 0, 100, 0, true, false},
        Room{"far", 200, 0, 200, 0, true, false}, Room{"drifting", 60, 0, 150, 0, true, false},
        Room{"louder", 60, -12, 60, 0, true, false}, Room{"unison", 60, 0, 60, 0, true, true},
        Room{"band alone", 60, 0, 150, 0, false, false},
        Room{"band alone far", 200, 0, 20, 0, false, false},
        Room{"band alone creeping", 60, 0, 60, 0, false, false, -0.125, 0.15, 15},
        Room{"after an introduction", 60, 0, 60, 0, true, false, 0, 1, 9, 6}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name) {
            c = c == ' ' ? '_' : c;
        }
        return name;
    });

// With nothing of the band in the recording, the recording passes untouched: what the game
// reads is what it would have read, but where a singer holding the band's own notes is taken,
// now and then, for the band.
TEST(Echo, WithoutTheBandInTheRecordingTheReadingsStay) {
    Heard heard = play(Room{"headphones", 60, -200, 60, -200, true, false});
    EXPECT_GE(share(lanes(heard.out, 0), lanes(heard.raw, 0)), 0.98);
}

// A band that has only just begun is not yet in what the recording heard that long before it: a
// search then must not take the silence before the band for the band. Through headphones the
// singer passes untouched, wherever the band's first note falls between two searches.
TEST(Echo, ABandJustBegunIsNotFoundInTheSilenceBeforeIt) {
    const size_t length = 3 * RATE;
    const std::vector<double> sung = singer(length, {57, 60, 62});
    std::vector<int16_t> raw(length);
    for (size_t i = 0; i < length; ++i) {
        raw[i] = static_cast<int16_t>(std::lround(3000 * sung[i]));
    }
    const std::vector<float> chords = band(length);
    for (size_t begins = RATE * 3 / 2; begins < 2 * RATE; begins += RATE / 50) {
        std::vector<float> played(length, 0.0f);
        std::copy(chords.begin(), chords.end() - static_cast<long>(begins),
                  played.begin() + static_cast<long>(begins));
        const std::vector<int16_t> out = cancel(played, raw);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), raw.begin()))
            << "the band beginning " << 1000 * begins / RATE << " ms in";
    }
}

// A room that brings the band back as played, but for its delay, as speakers a step from the
// microphone do; heard only from `heardFromS` on (the speakers turned up, or a band that has
// played a while before the game first hears it).
struct PlainRoom {
    const char* name;
    double heardFromS;
    double slipAtS;  // the delay moves this much at once here (the game's sound ran late)
    double slipMs;
    double dropEveryS;  // a sample is lost this often (two devices' clocks, by a sample at a time)
    double singsFromS;  // a singer in unison with the band's lowest notes, from here on; 0: none
    double delayMs = 60;
    double speakerAhead = 0;  // the speaker's clock runs ahead of the microphone's by this share
    double seconds = SECONDS;
    double leastQuiet = 1.0;  // the share of readings that must be no note
    double phase = 0;         // where between two samples the game's clock stands
    double stallMs = 0;       // the sound stalls this long where the delay moves: silence
};

struct PlainHeard {
    std::vector<float> played;
    std::vector<int16_t> raw, clean;
};

// The band as the plain room brings it back, with the singer, if any, mixed in; the band starts
// `bandFromS` into the song, silent before it.
PlainHeard hear(const PlainRoom& room, double bandFromS = 0) {
    const auto length = static_cast<size_t>(room.seconds * RATE);
    PlainHeard heard;
    heard.played = band(length);
    std::fill(heard.played.begin(), heard.played.begin() + static_cast<long>(bandFromS * RATE),
              0.0f);
    const std::vector<float>& played = heard.played;
    const std::vector<double> voice = singer(length, {48, 50, 52, 53, 55, 57});
    std::vector<int16_t>& raw = heard.raw;
    std::vector<int16_t>& clean = heard.clean;
    raw.resize(length);
    clean.resize(length);
    double delay = room.delayMs * RATE / 1000;
    double lost = 0;
    for (size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / RATE;
        if (room.dropEveryS > 0) {
            lost = std::floor(t / room.dropEveryS);
        }
        double d =
            delay - lost + (room.slipMs > 0 && t >= room.slipAtS ? room.slipMs * RATE / 1000 : 0);
        // The speaker plays the band's sample n at the microphone's n / (1 + ahead).
        const double back = (static_cast<double>(i) - std::round(d)) * (1 + room.speakerAhead);
        const auto before = static_cast<int64_t>(std::floor(back));
        const double part = back - static_cast<double>(before);
        double echo = 0;
        const bool stalled = t >= room.slipAtS && t < room.slipAtS + room.stallMs / 1000;
        if (before >= 0 && static_cast<size_t>(before) + 1 < length && t >= room.heardFromS &&
            !stalled) {
            const auto n = static_cast<size_t>(before);
            echo = 32767.0 * 0.6 * ((1 - part) * played[n] + part * played[n + 1]);
        }
        double sung = room.singsFromS > 0 && t >= room.singsFromS ? 2000.0 * voice[i] : 0.0;
        clean[i] = static_cast<int16_t>(std::lround(sung));
        raw[i] = static_cast<int16_t>(std::lround(std::clamp(sung + echo, -32767.0, 32767.0)));
    }
    return heard;
}

// Each reading's lane from the moment the band has been heard for a while: none at all while the
// band is heard alone, however it slips; once a singer sings, the singer's.
TEST(Echo, ABandHeardAsPlayedIsNoNoteSoonAfterItIsFirstHeardAndTheSingerIsHeardAtOnce) {
    const PlainRoom rooms[] = {
        {"from the start", 0, 0, 0, 0, 0},
        {"heard two seconds in", 2, 0, 0, 0, 0},
        {"slipping 5 ms", 2, 6, 5, 0, 0},
        {"slipping 10 ms", 2, 6, 10, 0, 0},
        {"losing a sample now and then", 2, 0, 0, 0.25, 0},
        {"then a singer", 2, 6, 5, 0.25, 8},
        // A song long: unless the canceller follows the speaker's clock, the band comes back
        // sooner and sooner, and from 40 s on it seems heard before it was played (94% no note
        // then). Followed, its line steps back a sample or two at a time, 200 times a minute, and
        // a step now and then costs a reading: 97 to 100%, by where between two samples the
        // game's clock stands, so the room is played with the clock where it costs most and
        // where it costs least.
        {"a speaker running ahead", 2, 0, 0, 0, 0, 60, 0.0015, 60, 0.96, 0.75},
        {"a speaker running ahead, the clock elsewhere", 2, 0, 0, 0, 0, 60, 0.0015, 60, 0.96, 0.5},
        // A busy machine: the sound stalls for a moment and comes back later (98.6% where the
        // first frames after it go to the detector).
        {"stalling 40 ms, then 11 ms later", 2, 6.003, 11, 0, 0, 60, 0, SECONDS, 1.0, 0, 40},
    };
    for (const PlainRoom& room : rooms) {
        const PlainHeard heard = hear(room);
        const std::vector<int16_t> out =
            cancel(heard.played, heard.raw, room.speakerAhead, room.phase);
        const size_t from = static_cast<size_t>((room.heardFromS + 0.5) * RATE);
        const size_t to =
            room.singsFromS > 0 ? static_cast<size_t>(room.singsFromS * RATE) : out.size();
        std::vector<int16_t> alone(out.begin() + static_cast<long>(from),
                                   out.begin() + static_cast<long>(to));
        const double quiet = unheard(lanes(alone, 0));
        std::printf("%s: no note in %.1f%% of the readings", room.name, 100 * quiet);
        EXPECT_GE(quiet, room.leastQuiet) << room.name;
        if (room.singsFromS > 0) {
            double right = share(lanes(out, to), lanes(heard.clean, to));
            std::printf(", the singer's lanes %.0f%% right", 100 * right);
            EXPECT_GE(right, 0.85) << room.name;
        }
        std::printf("\n");
    }
}

// Nor is the band a note in the first moments it is heard, before any search of a second of it
// could have found it: from its first note, or from the moment the speakers are turned up while
// it plays, wherever that falls between two of the canceller's looks.
TEST(Echo, ABandHeardAloneIsNoNoteFromItsVeryFirstFrames) {
    struct Start {
        const char* name;
        double bandFromS;   // the song's first note
        double heardFromS;  // the speakers turned up
        double delayMs;
    };
    const Start starts[] = {
        {"the band's first note", 1.0, 0, 60},
        {"the band's first note, far", 1.0, 0, 150},
        {"turned up", 0, 2.0, 60},
        {"turned up a little later", 0, 2.03, 60},
        {"turned up later still", 0, 2.07, 60},
        {"turned up, far", 0, 2.05, 150},
        {"turned up, near", 0, 2.01, 20},
        // Turned up between two of the canceller's frames: the first is only partly the band.
        {"turned up within a frame", 0, 2.0345, 60},
        {"turned up within a frame, far", 0, 2.1172, 150},
    };
    for (const Start& start : starts) {
        PlainRoom room{start.name, start.heardFromS, 0, 0, 0, 0, start.delayMs};
        room.seconds = 5;
        const PlainHeard heard = hear(room, start.bandFromS);
        const std::vector<int16_t> out = cancel(heard.played, heard.raw);
        const auto from = static_cast<long>(std::max(start.bandFromS, start.heardFromS) * RATE);
        const std::vector<int32_t> got =
            lanes(std::vector<int16_t>(out.begin() + from, out.end()), 0);
        const auto noted =
            std::count_if(got.begin(), got.end(), [](int32_t lane) { return lane >= 0; });
        std::printf("%s: a note in %ld of %zu readings\n", start.name, static_cast<long>(noted),
                    got.size());
        EXPECT_EQ(noted, 0) << start.name;
    }
    // Through headphones, a singer who begins while the band plays, in unison with its lowest
    // notes, passes untouched from the first frame.
    for (const double singsFromS : {1.0, 1.0213, 2.55}) {
        PlainRoom room{"headphones", 100, 0, 0, 0, singsFromS};
        room.seconds = 4;
        const PlainHeard heard = hear(room);
        const std::vector<int16_t> out = cancel(heard.played, heard.raw);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), heard.raw.begin()))
            << "a singer from " << singsFromS << " s";
    }
}

TEST(Echo, NothingIsMadeForNoRateAndNothingIsDoneWithNothing) {
    EXPECT_EQ(newEchoCanceller(0), nullptr);
    EchoCanceller* echo = newEchoCanceller(RATE);
    int16_t out[400];
    EXPECT_EQ(echoProcess(echo, nullptr, 160, EchoClock::now(), out), 0u);
    EXPECT_EQ(echoProcess(nullptr, out, 160, EchoClock::now(), out), 0u);
    echoFeedReference(nullptr, nullptr, 0, RATE, EchoClock::now());
    // Whole frames out, the rest kept for the next call.
    int16_t in[130] = {};
    size_t frame = echoFrameSamples(echo);
    EXPECT_EQ(echoProcess(echo, in, 130, EchoClock::now(), out), 130 / frame * frame);
    deleteEchoCanceller(echo);
}

}  // namespace
}  // namespace snowtone::linux_backend
