// The PulseAudio microphone against a private server whose microphone is a null sink at 8,000 Hz
// mono: what is sung into it comes back exactly, in whole buffers, in the order the device
// promises.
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

constexpr uint32_t BUFFER_BYTES = 4096;  // 2,048 samples, 256 ms: the game's own size

CaptureFormat gameFormat() {
    CaptureFormat format{};
    format.formatTag = 1;
    format.channels = 1;
    format.samplesPerSec = 8000;
    format.avgBytesPerSec = 16000;
    format.blockAlign = 2;
    format.bitsPerSample = 16;
    return format;
}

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

// One notification as the callback saw it.
struct Seen {
    uint32_t code;
    CaptureHeader* header;
    uint32_t bytesRecorded;
    std::thread::id thread;
    Clock::time_point at;
};

// A capture client: records every notification, keeps what the buffers brought and, while
// `requeue` is set, hands each buffer straight back as the game does.
class Client {
  public:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Seen> seen;
    std::vector<int16_t> samples;
    std::atomic<bool> requeue{true};
    CaptureDevice* device = nullptr;
    // Set by a test to run inside the next data notification.
    void (*duringData)(Client&) = nullptr;

    static void callback(CaptureDevice* device, uint32_t code, uintptr_t instance, uintptr_t param1,
                         uintptr_t) {
        auto* self = reinterpret_cast<Client*>(instance);
        auto* header = reinterpret_cast<CaptureHeader*>(param1);
        void (*during)(Client&) = nullptr;
        {
            std::lock_guard<std::mutex> hold(self->mutex);
            self->seen.push_back({code, header, header ? header->bytesRecorded : 0,
                                  std::this_thread::get_id(), Clock::now()});
            if (code == CAPTURE_DATA) {
                auto* data = reinterpret_cast<const int16_t*>(header->data);
                self->samples.insert(self->samples.end(), data,
                                     data + header->bytesRecorded / sizeof(int16_t));
                std::swap(during, self->duringData);
            }
        }
        self->changed.notify_all();
        if (during != nullptr) {
            during(*self);
        }
        if (code == CAPTURE_DATA && self->requeue) {
            captureQueue(device, header);
        }
    }

    size_t dataCount() {
        std::lock_guard<std::mutex> hold(mutex);
        return static_cast<size_t>(std::count_if(
            seen.begin(), seen.end(), [](const Seen& s) { return s.code == CAPTURE_DATA; }));
    }

    bool waitForData(size_t count) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, SOUND_TIMEOUT, [&] {
            return static_cast<size_t>(std::count_if(seen.begin(), seen.end(), [](const Seen& s) {
                       return s.code == CAPTURE_DATA;
                   })) >= count;
        });
    }

    std::vector<Seen> notifications() {
        std::lock_guard<std::mutex> hold(mutex);
        return seen;
    }
};

class PulseCapture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(testing::soundServerNamed()) << "run under with_sound_server.py";
        for (auto& buffer : blocks) {
            buffer.assign(BUFFER_BYTES, '\x55');
        }
        for (size_t i = 0; i < 2; ++i) {
            headers[i].data = blocks[i].data();
            headers[i].bufferLength = BUFFER_BYTES;
        }
    }

    void TearDown() override {
        if (client.device != nullptr) {
            captureReset(client.device);
            captureUnprepare(client.device, &headers[0]);
            captureUnprepare(client.device, &headers[1]);
            captureClose(client.device);
        }
    }

    void openAndPrepare() {
        ASSERT_EQ(captureOpen(&client.device, gameFormat(), Client::callback,
                              reinterpret_cast<uintptr_t>(&client)),
                  1);
        ASSERT_EQ(capturePrepare(client.device, &headers[0]), 1);
        ASSERT_EQ(capturePrepare(client.device, &headers[1]), 1);
    }

    // Queues both buffers, A first, and starts recording.
    void queueBothAndStart() {
        ASSERT_EQ(captureQueue(client.device, &headers[0]), 1);
        ASSERT_EQ(captureQueue(client.device, &headers[1]), 1);
        ASSERT_EQ(captureStart(client.device), 1);
    }

    void closeNow() {
        client.requeue = false;
        EXPECT_EQ(captureReset(client.device), 1);
        EXPECT_EQ(captureUnprepare(client.device, &headers[0]), 1);
        EXPECT_EQ(captureUnprepare(client.device, &headers[1]), 1);
        EXPECT_EQ(captureClose(client.device), 1);
        client.device = nullptr;
    }

    Client client;
    std::vector<char> blocks[2];
    CaptureHeader headers[2]{};
};

TEST_F(PulseCapture, SungToneComesBackExactInWholeBuffersThatAlternate) {
    ASSERT_NO_FATAL_FAILURE(openAndPrepare());
    {
        auto seen = client.notifications();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].code, CAPTURE_OPEN) << "open is delivered before captureOpen returns";
    }
    ASSERT_NO_FATAL_FAILURE(queueBothAndStart());

    // A3 for a second and a half: its lane's pitch, and many samples to lose or double.
    std::vector<int16_t> tone = sineTone(220.0, 1.5, 8000.0);
    testing::Singer singer("mic", tone);
    ASSERT_TRUE(singer.ok());
    singer.wait();
    // The tone has been played; two more buffers carry its end out of the device.
    size_t after = client.dataCount();
    ASSERT_TRUE(client.waitForData(after + 2));
    closeNow();

    auto seen = client.notifications();
    ASSERT_GE(seen.size(), 5u);
    EXPECT_EQ(seen.back().code, CAPTURE_CLOSE);
    std::vector<int16_t> got;
    {
        std::lock_guard<std::mutex> hold(client.mutex);
        got = client.samples;
    }
    EXPECT_EQ(withoutZeros(got), withoutZeros(tone)) << "every sung sample, once, in order";

    // While recording, buffers come back full and in turn; the reset hands back the rest.
    size_t data = 0;
    for (size_t i = 1; i + 1 < seen.size(); ++i) {
        ASSERT_EQ(seen[i].code, CAPTURE_DATA) << i;
        EXPECT_EQ(seen[i].header, &headers[data % 2]) << "buffer " << data;
        EXPECT_NE(seen[i].thread, std::this_thread::get_id()) << "delivered on the device's thread";
        if (i + 3 < seen.size()) {
            EXPECT_EQ(seen[i].bytesRecorded, BUFFER_BYTES) << "buffer " << data;
        }
        ++data;
    }

    // Each buffer comes back as soon as it is full: one every 256 ms, not in bursts.
    std::vector<double> gaps;
    for (size_t i = 2; i + 3 < seen.size(); ++i) {
        gaps.push_back(
            std::chrono::duration<double, std::milli>(seen[i].at - seen[i - 1].at).count());
    }
    if (!gaps.empty()) {
        auto [least, most] = std::minmax_element(gaps.begin(), gaps.end());
        std::printf("%zu full buffers of 256 ms came %.1f to %.1f ms apart\n", gaps.size() + 1,
                    *least, *most);
    }

    // What the game does with a full buffer: its first 1,024 samples read as A3's lane.
    size_t first =
        std::find_if(got.begin(), got.end(), [](int16_t s) { return s != 0; }) - got.begin();
    size_t whole = (first / 2048 + 1) * 2048;  // the first buffer that is tone from its start
    ASSERT_LE(whole + ANALYSIS_SAMPLES, got.size());
    int32_t pitch = detectPitchOf(got.data() + whole);
    EXPECT_NEAR(pitch, 220, 2);
    EXPECT_EQ(pitchToLane(pitch), pitchToLane(220));
}

TEST_F(PulseCapture, NothingIsRecordedBeforeStart) {
    ASSERT_NO_FATAL_FAILURE(openAndPrepare());
    ASSERT_EQ(captureQueue(client.device, &headers[0]), 1);
    testing::Singer singer("mic", sineTone(220.0, 0.6, 8000.0));
    ASSERT_TRUE(singer.ok());
    singer.wait();
    client.requeue = false;
    ASSERT_EQ(captureReset(client.device), 1);
    auto seen = client.notifications();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].code, CAPTURE_DATA);
    EXPECT_EQ(seen[1].header, &headers[0]);
    EXPECT_EQ(seen[1].bytesRecorded, 0u) << "the device was open but not started";
}

// The reset must not return while a data notification still runs (the game frees the buffers
// right after), and must hand back the other buffer with what it holds.
std::atomic<bool> slowNotificationReturned{false};

TEST_F(PulseCapture, ResetWaitsForARunningNotificationAndHandsBackTheRest) {
    slowNotificationReturned = false;
    ASSERT_NO_FATAL_FAILURE(openAndPrepare());
    client.requeue = false;
    client.duringData = [](Client&) {
        // Long enough for the reset to start meanwhile; the test holds whatever the timing.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        slowNotificationReturned = true;
    };
    ASSERT_NO_FATAL_FAILURE(queueBothAndStart());
    testing::Singer singer("mic", sineTone(220.0, 3.0, 8000.0));
    ASSERT_TRUE(singer.ok());
    ASSERT_TRUE(client.waitForData(1));
    ASSERT_EQ(captureReset(client.device), 1);
    EXPECT_TRUE(slowNotificationReturned) << "reset returned while a notification ran";

    auto seen = client.notifications();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].header, &headers[0]);
    EXPECT_EQ(seen[1].bytesRecorded, BUFFER_BYTES);
    EXPECT_EQ(seen[2].code, CAPTURE_DATA);
    EXPECT_EQ(seen[2].header, &headers[1]) << "the queued buffer comes back on reset";
    EXPECT_LE(seen[2].bytesRecorded, BUFFER_BYTES);
    EXPECT_EQ(seen[2].bytesRecorded % 2, 0u) << "whole samples";
    EXPECT_EQ(headers[1].bytesRecorded, seen[2].bytesRecorded);

    // After a reset the same buffers record again.
    client.requeue = true;
    ASSERT_NO_FATAL_FAILURE(queueBothAndStart());
    ASSERT_TRUE(client.waitForData(4));
    closeNow();
}

TEST_F(PulseCapture, CloseHandsBackWhatIsQueuedAndSaysCloseLast) {
    ASSERT_NO_FATAL_FAILURE(openAndPrepare());
    ASSERT_NO_FATAL_FAILURE(queueBothAndStart());
    testing::Singer singer("mic", sineTone(220.0, 1.0, 8000.0));
    ASSERT_TRUE(singer.ok());
    ASSERT_TRUE(client.waitForData(1));
    // No reset: the close itself must give the buffers back before it says close.
    client.requeue = false;
    ASSERT_EQ(captureClose(client.device), 1);
    client.device = nullptr;
    auto seen = client.notifications();
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen.front().code, CAPTURE_OPEN);
    EXPECT_EQ(seen.back().code, CAPTURE_CLOSE);
    size_t data = 0;
    for (size_t i = 1; i + 1 < seen.size(); ++i) {
        EXPECT_EQ(seen[i].code, CAPTURE_DATA);
        ++data;
    }
    EXPECT_GE(data, 2u) << "both buffers came back before close";
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                            [](const Seen& s) { return s.code == CAPTURE_CLOSE; }),
              1);
}

TEST_F(PulseCapture, ANotificationMayQueueAndPrepareFromInside) {
    ASSERT_NO_FATAL_FAILURE(openAndPrepare());
    // A third buffer, prepared and queued from inside the first notification.
    static std::vector<char> third(BUFFER_BYTES);
    static CaptureHeader thirdHeader{third.data(), BUFFER_BYTES, 0, 0, nullptr};
    client.duringData = [](Client& c) {
        capturePrepare(c.device, &thirdHeader);
        captureQueue(c.device, &thirdHeader);
    };
    ASSERT_NO_FATAL_FAILURE(queueBothAndStart());
    testing::Singer singer("mic", sineTone(220.0, 2.0, 8000.0));
    ASSERT_TRUE(singer.ok());
    ASSERT_TRUE(client.waitForData(4));
    client.requeue = false;
    ASSERT_EQ(captureReset(client.device), 1);
    EXPECT_EQ(captureUnprepare(client.device, &thirdHeader), 1);
    auto seen = client.notifications();
    std::vector<CaptureHeader*> order;
    for (const Seen& s : seen) {
        if (s.code == CAPTURE_DATA) {
            order.push_back(s.header);
        }
    }
    ASSERT_GE(order.size(), 4u);
    // A, then B, then the third queued during A's notification, then A requeued after it.
    EXPECT_EQ(order[0], &headers[0]);
    EXPECT_EQ(order[1], &headers[1]);
    EXPECT_EQ(order[2], &thirdHeader);
    EXPECT_EQ(order[3], &headers[0]);
    closeNow();
}

TEST_F(PulseCapture, HeadersMustBePreparedAndHeldOnce) {
    ASSERT_NO_FATAL_FAILURE(openAndPrepare());
    CaptureHeader stranger{blocks[0].data(), BUFFER_BYTES, 0, 0, nullptr};
    EXPECT_EQ(captureQueue(client.device, &stranger), 0) << "not prepared";
    ASSERT_EQ(captureQueue(client.device, &headers[0]), 1);
    EXPECT_EQ(captureQueue(client.device, &headers[0]), 0) << "queued already";
    EXPECT_EQ(captureUnprepare(client.device, &headers[0]), 0) << "the device holds it";
    client.requeue = false;
    ASSERT_EQ(captureReset(client.device), 1);
    closeNow();
}

TEST_F(PulseCapture, NoSuchSourceFailsWithoutOpenNotification) {
    // libpulse takes the default source from PULSE_SOURCE when it makes a connection.
    ASSERT_EQ(setenv("PULSE_SOURCE", "no-such-source", 1), 0);
    CaptureDevice* device = nullptr;
    int opened =
        captureOpen(&device, gameFormat(), Client::callback, reinterpret_cast<uintptr_t>(&client));
    unsetenv("PULSE_SOURCE");
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(client.notifications().empty());
}

TEST_F(PulseCapture, UnsupportedFormatsAreRefused) {
    struct Case {
        const char* what;
        uint16_t formatTag, channels, bits;
        uint32_t rate;
    } cases[] = {
        {"not PCM", 3, 1, 16, 8000},
        {"no channels", 1, 0, 16, 8000},
        {"24 bits", 1, 1, 24, 8000},
        {"no rate", 1, 1, 16, 0},
    };
    for (const Case& c : cases) {
        CaptureFormat format = gameFormat();
        format.formatTag = c.formatTag;
        format.channels = c.channels;
        format.bitsPerSample = c.bits;
        format.samplesPerSec = c.rate;
        CaptureDevice* device = nullptr;
        EXPECT_EQ(
            captureOpen(&device, format, Client::callback, reinterpret_cast<uintptr_t>(&client)), 0)
            << c.what;
    }
    EXPECT_TRUE(client.notifications().empty());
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
    EXPECT_EQ(state.captureHeaders, nullptr);
}

// Run with no sound server at all: the open fails at once, and says nothing.
TEST(NoSoundServer, CaptureOpenFailsAtOnce) {
    Client client;
    CaptureDevice* device = nullptr;
    auto begin = Clock::now();
    int opened =
        captureOpen(&device, gameFormat(), Client::callback, reinterpret_cast<uintptr_t>(&client));
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(client.notifications().empty());
    std::printf("captureOpen without a server failed after %.1f ms\n", ms);
    // Far below the five seconds allowed to a server that is there but does not answer.
    EXPECT_LT(ms, 3000.0);
}

}  // namespace
}  // namespace snowtone
