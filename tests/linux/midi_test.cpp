// The FluidSynth MIDI output against a private sound server: what is sent reaches the synth and
// is heard at the speaker sink soon after, the echo canceller is told when it plays, and closing
// the output leaves nothing sounding.
#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/linux_backend.h"
#include "platform/platform.h"
#include "tests/linux/sound_support.h"

namespace snowtone {
namespace {

using namespace platform;
using testing::Clock;

// The null sink carries exact zeros while nothing plays; a sounding note is far above this.
constexpr int QUIET = 8;
constexpr int LOUD = 64;
// What a new song may still carry of the last one: the synth's reverb dying away under -50 dBFS
// on a busy machine, far below any note (the voice count says none is left).
constexpr int LEFTOVER = 100;

uint32_t pack(int status, int data1, int data2) {
    return static_cast<uint32_t>(status | data1 << 8 | data2 << 16);
}

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

class Synth : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { linux_backend::startSynthLoading(); }

    void SetUp() override {
        ASSERT_TRUE(testing::soundServerNamed()) << "run under with_sound_server.py";
        ASSERT_NE(linux_backend::loadedSynth(), nullptr) << "no SoundFont";
    }

    void TearDown() override {
        if (out != nullptr) {
            midiClose(out);
        }
    }

    MidiOut* out = nullptr;
};

TEST_F(Synth, ChannelMessagesReachTheSynth) {
    ASSERT_EQ(midiOpen(&out), 1);
    fluid_synth_t* synth = linux_backend::loadedSynth();

    auto voiceOn = [&](int channel, int key) {
        std::vector<fluid_voice_t*> voices(64);
        fluid_synth_get_voicelist(synth, voices.data(), static_cast<int>(voices.size()), -1);
        return std::any_of(voices.begin(), voices.end(), [&](fluid_voice_t* v) {
            return v != nullptr && fluid_voice_get_channel(v) == channel &&
                   fluid_voice_get_key(v) == key && fluid_voice_is_on(v);
        });
    };
    auto cc = [&](int channel, int number) {
        int value = -1;
        fluid_synth_get_cc(synth, channel, number, &value);
        return value;
    };
    auto bend = [&](int channel) {
        int value = -1;
        fluid_synth_get_pitch_bend(synth, channel, &value);
        return value;
    };
    auto program = [&](int channel) {
        fluid_preset_t* preset = fluid_synth_get_channel_preset(synth, channel);
        return preset ? fluid_preset_get_num(preset) : -1;
    };

    struct Case {
        const char* what;
        uint32_t message;
        std::function<bool()> holds;
    } cases[] = {
        {"note on", pack(0x93, 64, 90), [&] { return voiceOn(3, 64); }},
        {"note off", pack(0x83, 64, 40), [&] { return !voiceOn(3, 64); }},
        {"note on", pack(0x94, 67, 90), [&] { return voiceOn(4, 67); }},
        {"note on at velocity 0 ends the note", pack(0x94, 67, 0), [&] { return !voiceOn(4, 67); }},
        {"control change", pack(0xB5, 7, 33), [&] { return cc(5, 7) == 33; }},
        {"control change, data bytes seven bits", pack(0xB5, 0x80 | 10, 0x80 | 99),
         [&] { return cc(5, 10) == 99; }},
        {"program change", pack(0xC2, 40, 0), [&] { return program(2) == 40; }},
        {"pitch bend: first byte low seven bits", pack(0xE1, 0x05, 0x50),
         [&] { return bend(1) == (0x50 << 7 | 0x05); }},
        {"system message does nothing", pack(0xF0, 7, 1), [&] { return cc(0, 7) == 100; }},
    };
    for (const Case& c : cases) {
        midiSend(out, c.message);
        EXPECT_TRUE(c.holds()) << c.what;
    }

    // Closing puts every channel back for the next song.
    ASSERT_EQ(midiClose(out), 1);
    out = nullptr;
    EXPECT_EQ(cc(5, 7), 100);
    EXPECT_EQ(bend(1), 8192);
    EXPECT_EQ(program(2), 0);
}

TEST_F(Synth, OneOutputAtATime) {
    ASSERT_EQ(midiOpen(&out), 1);
    MidiOut* second = nullptr;
    EXPECT_EQ(midiOpen(&second), 0);
    EXPECT_EQ(midiClose(out), 1);
    out = nullptr;
    EXPECT_EQ(midiClose(out), 0);
    ASSERT_EQ(midiOpen(&out), 1) << "the synth is kept for the next song";
}

TEST_F(Synth, ANoteOnIsHeardAtTheSpeakerSoonAfter) {
    testing::Listener ear("speaker.monitor");
    ASSERT_TRUE(ear.ok());
    ASSERT_TRUE(ear.waitForSamples(800));  // the listener runs
    std::printf("SoundFont loaded in %.0f ms\n", linux_backend::synthLoadMs());

    auto opening = Clock::now();
    ASSERT_EQ(midiOpen(&out), 1);
    auto opened = Clock::now();
    std::vector<double> latencies;
    // The first right after opening, as a song's first tick finds it; then a few more.
    for (int note = 0; note < 6; ++note) {
        size_t from = ear.heard();
        auto sent = Clock::now();
        midiSend(out, pack(0x90, 72, 110));
        long loud = ear.waitForLoud(from, LOUD);
        ASSERT_GE(loud, 0) << "note " << note << " never heard";
        latencies.push_back(msBetween(sent, ear.playedAt(static_cast<size_t>(loud))));
        // All sound off between notes, so each onset stands out of silence.
        midiSend(out, pack(0x80, 72, 0));
        midiSend(out, pack(0xB0, 120, 0));
        ASSERT_GE(ear.waitForQuiet(static_cast<size_t>(loud), QUIET, 400), 0);
    }
    ASSERT_EQ(midiClose(out), 1);
    out = nullptr;
    std::printf("midiOpen took %.1f ms\n", msBetween(opening, opened));
    std::printf("note-on to sound at the sink (at most), ms:");
    for (double ms : latencies) {
        std::printf(" %.1f", ms);
    }
    std::printf("\n");
}

TEST_F(Synth, CloseSilencesEveryNoteAndTheNextSongStartsClean) {
    testing::Listener ear("speaker.monitor");
    ASSERT_TRUE(ear.ok());
    ASSERT_TRUE(ear.waitForSamples(800));
    ASSERT_EQ(midiOpen(&out), 1);
    // Organs on three channels hold their notes for as long as the keys are down.
    for (int channel = 0; channel < 3; ++channel) {
        midiSend(out, pack(0xC0 | channel, 19, 0));
        midiSend(out, pack(0x90 | channel, 60 + 4 * channel, 100));
    }
    size_t from = ear.heard();
    long loud = ear.waitForLoud(from, LOUD);
    ASSERT_GE(loud, 0);
    // Half a second of them, still sounding when the output closes.
    ASSERT_TRUE(ear.waitForSamples(static_cast<size_t>(loud) + 4000));
    ASSERT_GT(ear.loudest(static_cast<size_t>(loud) + 3600, static_cast<size_t>(loud) + 4000),
              LOUD);
    ASSERT_EQ(midiClose(out), 1);
    out = nullptr;
    long quiet = ear.waitForQuiet(static_cast<size_t>(loud), QUIET, 800);
    ASSERT_GE(quiet, 0) << "notes went on sounding after the close";

    // The next song: nothing left over sounds, and no note is stuck.
    ASSERT_EQ(midiOpen(&out), 1);
    size_t reopened = ear.heard();
    ASSERT_TRUE(ear.waitForSamples(reopened + 4000));  // half a second of the new song
    EXPECT_LE(ear.loudest(reopened, reopened + 4000), LEFTOVER);
    EXPECT_EQ(fluid_synth_get_active_voice_count(linux_backend::loadedSynth()), 0);
}

// What the band's thread hands the echo canceller, as a test's tap sees it: every frame, and
// when the first of each block plays. The tap can keep the band's thread from its stream once,
// for as long as asked, as a busy machine does.
struct Handed {
    std::mutex mutex;
    std::vector<float> frames;
    std::vector<std::pair<size_t, Clock::time_point>> blocks;  // (first frame, played at)
    uint32_t rate = 0;
    std::atomic<int> stallMs{0};

    static Handed& instance() {
        static Handed handed;
        return handed;
    }
    static void tap(const float* mono, size_t count, uint32_t rate, Clock::time_point playedAt) {
        Handed& h = instance();
        {
            std::lock_guard<std::mutex> hold(h.mutex);
            h.blocks.emplace_back(h.frames.size(), playedAt);
            h.frames.insert(h.frames.end(), mono, mono + count);
            h.rate = rate;
        }
        if (int ms = h.stallMs.exchange(0); ms > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
    }
    size_t count() {
        std::lock_guard<std::mutex> hold(mutex);
        return frames.size();
    }
    // When the first frame from `from` on louder than `level` plays, as handed over; waits for it.
    bool loudAt(size_t from, float level, Clock::time_point* at) {
        auto deadline = Clock::now() + testing::SOUND_TIMEOUT;
        while (Clock::now() < deadline) {
            {
                std::lock_guard<std::mutex> hold(mutex);
                for (size_t i = from; i < frames.size(); ++i) {
                    if (std::fabs(frames[i]) > level) {
                        auto block = std::upper_bound(
                            blocks.begin(), blocks.end(), i,
                            [](size_t frame, const auto& b) { return frame < b.first; });
                        --block;
                        *at = block->second +
                              std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(double(i - block->first) / rate));
                        return true;
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
};

// The canceller must know when the band really plays, or it loses the room each time the
// machine is busy: a note is heard at the speaker as long after the time handed over as before,
// across the stream running dry for as long as the band's thread was kept from it.
TEST_F(Synth, TheBandIsHandedOnAsItPlaysAcrossARunDry) {
    testing::Listener ear("speaker.monitor");
    ASSERT_TRUE(ear.ok());
    ASSERT_TRUE(ear.waitForSamples(800));
    Handed& handed = Handed::instance();
    linux_backend::tapBand(Handed::tap);
    ASSERT_EQ(midiOpen(&out), 1);
    struct Case {
        const char* what;
        int stallMs;  // the band's thread kept away before the note
    } cases[] = {{"first note", 0}, {"a note later", 0},         {"after a run dry", 60},
                 {"and later", 0},  {"after a longer one", 150}, {"and later", 0}};
    std::vector<double> late;  // how much later the speaker played it than handed over, ms
    for (const Case& c : cases) {
        if (c.stallMs > 0) {
            handed.stallMs = c.stallMs;
            // The stall happens; the stream plays again.
            size_t stalled = handed.count();
            auto deadline = Clock::now() + testing::SOUND_TIMEOUT;
            while (handed.count() < stalled + 8000 && Clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        size_t from = ear.heard();
        size_t handedFrom = handed.count();
        midiSend(out, pack(0x90, 72, 110));
        long loud = ear.waitForLoud(from, LOUD);
        ASSERT_GE(loud, 0) << c.what << " never heard";
        Clock::time_point handedAt;
        ASSERT_TRUE(handed.loudAt(handedFrom, LOUD / 32768.0f, &handedAt)) << c.what;
        late.push_back(msBetween(handedAt, ear.playedAt(static_cast<size_t>(loud))));
        midiSend(out, pack(0x80, 72, 0));
        midiSend(out, pack(0xB0, 120, 0));
        ASSERT_GE(ear.waitForQuiet(static_cast<size_t>(loud), QUIET, 400), 0);
    }
    linux_backend::tapBand(nullptr);
    std::printf("heard at the speaker after the time handed over, ms:");
    for (double ms : late) {
        std::printf(" %.1f", ms);
    }
    std::printf("\n");
    // The listener's thread wakes late now and then, the speaker's clock parts a little from the
    // game's (a few milliseconds over these seconds), and the first word from the server after a
    // long run dry may place the band up to a dozen milliseconds short until the next; a run dry
    // not handed on at all moves every note after it by as long as it lasted.
    for (size_t i = 1; i < late.size(); ++i) {
        EXPECT_NEAR(late[i], late[0], 20.0) << cases[i].what;
    }
}

// Run with no sound server at all: the output cannot open, and says so at once.
TEST(NoSoundServer, MidiOpenFailsAtOnce) {
    linux_backend::startSynthLoading();
    ASSERT_NE(linux_backend::loadedSynth(), nullptr) << "the synth loads without a server";
    MidiOut* out = nullptr;
    auto begin = Clock::now();
    EXPECT_EQ(midiOpen(&out), 0);
    double ms = msBetween(begin, Clock::now());
    std::printf("midiOpen without a server failed after %.1f ms\n", ms);
    EXPECT_LT(ms, 3000.0);
}

}  // namespace
}  // namespace snowtone

namespace snowtone {
namespace {

// Run with SNOWTONE_SOUNDFONT naming a file that is not there: no synth, so no output, at once.
TEST(NoSoundFont, MidiOpenFails) {
    linux_backend::startSynthLoading();
    EXPECT_EQ(linux_backend::loadedSynth(), nullptr);
    platform::MidiOut* out = nullptr;
    EXPECT_EQ(platform::midiOpen(&out), 0);
}

}  // namespace
}  // namespace snowtone
