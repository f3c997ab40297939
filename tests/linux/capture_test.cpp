// The PulseAudio microphone against a private server whose microphone is a null sink at 8,000 Hz
// mono: what is sung into it comes back exactly and in order, and nothing comes before a start
// or after a stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "app/game_state.h"
#include "platform/platform.h"
#include "tests/linux/sound_support.h"
#include "voice/capture.h"
#include "voice/pitch_detector.h"
#include "voice/pitch_thread.h"

namespace snowtone {
namespace {

using namespace platform;
using testing::Clock;
using testing::SOUND_TIMEOUT;

constexpr uint32_t RATE = 8000;

std::vector<int16_t> sineTone(double hz, double seconds, double amplitude) {
    std::vector<int16_t> samples(static_cast<size_t>(seconds * 8000));
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(
            std::lround(amplitude * std::sin(2 * 3.141592653589793 * hz * i / 8000.0)));
    }
    return samples;
}

// The samples without their zeros: silence before, after and (should the singer fall behind)
// inside the tone drops out, and what is left must match sample for sample.
std::vector<int16_t> withoutZeros(const std::vector<int16_t>& samples) {
    std::vector<int16_t> kept;
    std::copy_if(samples.begin(), samples.end(), std::back_inserter(kept),
                 [](int16_t s) { return s != 0; });
    return kept;
}

// One callback as it came.
struct Piece {
    size_t count;
    std::thread::id thread;
    Clock::time_point at;
};

// A capture client: records every callback and keeps what it brought.
class Client {
  public:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Piece> pieces;
    std::vector<int16_t> samples;
    std::atomic<int> running{0};
    std::atomic<bool> ended{false};  // a stop or close has returned
    std::atomic<int> afterEnd{0};
    CaptureDevice* device = nullptr;
    // Set by a test to run inside the next callback.
    void (*duringData)(Client&) = nullptr;

    static void callback(const int16_t* samples, size_t count, void* user) {
        auto* self = static_cast<Client*>(user);
        ++self->running;
        if (self->ended) {
            ++self->afterEnd;
        }
        void (*during)(Client&) = nullptr;
        {
            std::lock_guard<std::mutex> hold(self->mutex);
            self->pieces.push_back({count, std::this_thread::get_id(), Clock::now()});
            self->samples.insert(self->samples.end(), samples, samples + count);
            std::swap(during, self->duringData);
        }
        self->changed.notify_all();
        if (during != nullptr) {
            during(*self);
        }
        --self->running;
    }

    size_t heard() {
        std::lock_guard<std::mutex> hold(mutex);
        return samples.size();
    }

    bool waitForSamples(size_t count) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, SOUND_TIMEOUT, [&] { return samples.size() >= count; });
    }

    // After a stop or close has returned: none runs, and none comes.
    void expectNothingMore() {
        EXPECT_EQ(running.load(), 0) << "returned while a callback ran";
        ended = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(afterEnd.load(), 0) << "samples came after it had returned";
    }
};

class PulseCapture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(testing::soundServerNamed()) << "run under with_sound_server.py";
    }

    void TearDown() override {
        if (client.device != nullptr) {
            captureClose(client.device);
        }
    }

    void open() { ASSERT_EQ(captureOpen(&client.device, RATE, Client::callback, &client), 1); }

    void closeNow() {
        EXPECT_EQ(captureClose(client.device), 1);
        client.device = nullptr;
        client.expectNothingMore();
    }

    Client client;
};

TEST_F(PulseCapture, SungToneComesBackExactInOrder) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_EQ(captureStart(client.device), 1);

    // A3 for a second and a half: its lane's pitch, and many samples to lose or double.
    std::vector<int16_t> tone = sineTone(220.0, 1.5, 8000.0);
    testing::Singer singer("mic", tone);
    ASSERT_TRUE(singer.ok());
    singer.wait();
    // The tone has been played; a little more carries its end out of the device.
    ASSERT_TRUE(client.waitForSamples(client.heard() + 1600));
    EXPECT_EQ(captureStop(client.device), 1);
    client.expectNothingMore();

    std::vector<int16_t> got;
    std::vector<Piece> pieces;
    {
        std::lock_guard<std::mutex> hold(client.mutex);
        got = client.samples;
        pieces = client.pieces;
    }
    EXPECT_EQ(withoutZeros(got), withoutZeros(tone)) << "every sung sample, once, in order";
    for (const Piece& piece : pieces) {
        EXPECT_NE(piece.thread, std::this_thread::get_id()) << "delivered on the device's thread";
    }

    // The samples come as they are recorded, in short pieces, not in bursts.
    std::vector<double> gaps;
    for (size_t i = 1; i < pieces.size(); ++i) {
        gaps.push_back(
            std::chrono::duration<double, std::milli>(pieces[i].at - pieces[i - 1].at).count());
    }
    if (!gaps.empty()) {
        auto [least, most] = std::minmax_element(gaps.begin(), gaps.end());
        std::printf("%zu pieces of %.0f samples on average came %.1f to %.1f ms apart\n",
                    pieces.size(), static_cast<double>(got.size()) / pieces.size(), *least, *most);
    }

    // What the game reads of the tone: A3's lane.
    size_t first =
        std::find_if(got.begin(), got.end(), [](int16_t s) { return s != 0; }) - got.begin();
    ASSERT_LE(first + 512 + ANALYSIS_SAMPLES, got.size());
    int32_t pitch = detectPitchOf(got.data() + first + 512);
    EXPECT_NEAR(pitch, 220, 2);
    EXPECT_EQ(pitchToLane(pitch), pitchToLane(220));
}

TEST_F(PulseCapture, NothingIsRecordedBeforeStart) {
    ASSERT_NO_FATAL_FAILURE(open());
    testing::Singer singer("mic", sineTone(220.0, 0.6, 8000.0));
    ASSERT_TRUE(singer.ok());
    singer.wait();
    EXPECT_EQ(client.heard(), 0u) << "the device was open but not started";
    ASSERT_EQ(captureStart(client.device), 1);
    ASSERT_TRUE(client.waitForSamples(2400));
    closeNow();
    std::lock_guard<std::mutex> hold(client.mutex);
    EXPECT_TRUE(withoutZeros(client.samples).empty()) << "what was sung before the start came";
}

// The stop must not return while a callback still runs (the game frees its buffers right after
// the close); after it the device records again from a start.
std::atomic<bool> slowCallbackReturned{false};

TEST_F(PulseCapture, StopWaitsForARunningCallbackAndAStartRecordsAgain) {
    slowCallbackReturned = false;
    ASSERT_NO_FATAL_FAILURE(open());
    client.duringData = [](Client&) {
        // Long enough for the stop to start meanwhile; the test holds whatever the timing.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        slowCallbackReturned = true;
    };
    ASSERT_EQ(captureStart(client.device), 1);
    testing::Singer singer("mic", sineTone(220.0, 3.0, 8000.0));
    ASSERT_TRUE(singer.ok());
    ASSERT_TRUE(client.waitForSamples(1));
    ASSERT_EQ(captureStop(client.device), 1);
    EXPECT_TRUE(slowCallbackReturned) << "the stop returned while a callback ran";
    client.expectNothingMore();

    client.ended = false;
    const size_t before = client.heard();
    ASSERT_EQ(captureStart(client.device), 1);
    ASSERT_TRUE(client.waitForSamples(before + 2400)) << "nothing after the second start";
    closeNow();
}

// A close while recording, with no stop before it, waits for a callback under way as well.
TEST_F(PulseCapture, CloseWhileRecordingWaitsForTheCallbackAndNothingComesAfter) {
    slowCallbackReturned = false;
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_EQ(captureStart(client.device), 1);
    testing::Singer singer("mic", sineTone(220.0, 1.0, 8000.0));
    ASSERT_TRUE(singer.ok());
    ASSERT_TRUE(client.waitForSamples(800));
    {
        std::lock_guard<std::mutex> hold(client.mutex);
        client.duringData = [](Client&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            slowCallbackReturned = true;
        };
    }
    ASSERT_TRUE(client.waitForSamples(client.heard() + 1));
    closeNow();
    EXPECT_TRUE(slowCallbackReturned);
}

TEST_F(PulseCapture, NoSuchSourceFails) {
    // libpulse takes the default source from PULSE_SOURCE when it makes a connection.
    ASSERT_EQ(setenv("PULSE_SOURCE", "no-such-source", 1), 0);
    CaptureDevice* device = nullptr;
    int opened = captureOpen(&device, RATE, Client::callback, &client);
    unsetenv("PULSE_SOURCE");
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(client.heard(), 0u);
}

TEST_F(PulseCapture, RatesTheServerCannotTakeAndNoCallbackAreRefused) {
    for (uint32_t rate : {0u, 100000000u}) {
        CaptureDevice* device = nullptr;
        EXPECT_EQ(captureOpen(&device, rate, Client::callback, &client), 0) << rate;
    }
    CaptureDevice* device = nullptr;
    EXPECT_EQ(captureOpen(&device, RATE, nullptr, &client), 0);
}

// The game's own microphone on this device: a sung A3 moves the voice to its lane, and the end of
// the song stops and releases everything while the device's thread is still delivering.
TEST(GameMicrophone, ASungToneReachesItsLaneAndTheEndReleasesEverything) {
    ASSERT_TRUE(testing::soundServerNamed()) << "run under with_sound_server.py";
    constexpr int32_t NOTHING_YET = -1000;
    state.detectedLane.store(NOTHING_YET);
    ASSERT_EQ(openCapture(), 1);
    ASSERT_EQ(startCapture(), 1);
    testing::Singer singer("mic", sineTone(220.0, 3.0, 8000.0));
    ASSERT_TRUE(singer.ok());
    // What the window does with each estimate the pitch thread posts: take the lane, then let the
    // next buffer be analysed.
    int32_t lane = NOTHING_YET;
    auto end = Clock::now() + SOUND_TIMEOUT;
    while (lane != pitchToLane(220) && Clock::now() < end) {
        int32_t got = state.detectedLane.load();
        if (got == NOTHING_YET) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        lane = got;
        state.detectedLane.store(NOTHING_YET);
        state.analysisIdle.store(1, std::memory_order_release);
    }
    EXPECT_EQ(lane, pitchToLane(220));
    // The song ends while buffers keep coming.
    EXPECT_EQ(resetCapture(), 1);
    EXPECT_EQ(closeCapture(), 1);
    EXPECT_EQ(state.captureDevice, nullptr);
    EXPECT_EQ(state.analysisBuffer, nullptr);
    EXPECT_EQ(state.captureBlock, nullptr);
}

// Run with no sound server at all: the open fails at once, and says nothing.
TEST(NoSoundServer, CaptureOpenFailsAtOnce) {
    Client client;
    CaptureDevice* device = nullptr;
    auto begin = Clock::now();
    int opened = captureOpen(&device, RATE, Client::callback, &client);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(client.heard(), 0u);
    std::printf("captureOpen without a server failed after %.1f ms\n", ms);
    // Far below the five seconds allowed to a server that is there but does not answer.
    EXPECT_LT(ms, 3000.0);
}

}  // namespace
}  // namespace snowtone
