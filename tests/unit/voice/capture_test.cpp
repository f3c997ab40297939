#include "voice/capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/game_state.h"
#include "platform/fake/fake_platform.h"
#include "tests/support/fresh_game.h"
#include "tests/unit/voice/tones.h"
#include "voice/pitch_thread.h"

namespace snowtone {
namespace {

using namespace std::chrono_literals;
using fake::Op;
using testing::tone;

constexpr size_t BUFFERS = 8;
constexpr size_t BUFFER_SAMPLES = 512;
constexpr size_t ANALYSED = 1024;

// Samples that differ from one buffer to the next and from one position to the next.
std::vector<int16_t> numbered(int16_t first, size_t count = BUFFER_SAMPLES) {
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(first + static_cast<int16_t>(i));
    }
    return samples;
}

bool analysisHolds(const std::vector<int16_t>& block) {
    return std::memcmp(state.analysisBuffer, block.data(), ANALYSED * sizeof(int16_t)) == 0;
}

// The block the pitch thread sees after `older` and then `newer` came back: the newest samples.
std::vector<int16_t> newest(const std::vector<int16_t>& older, const std::vector<int16_t>& newer) {
    std::vector<int16_t> heard = older;
    heard.insert(heard.end(), newer.begin(), newer.end());
    return std::vector<int16_t>(heard.end() - ANALYSED, heard.end());
}

platform::CaptureHeader* header(size_t i) {
    return &state.captureHeaders[i];
}

// Every header, in order, `rounds` times over.
std::vector<const void*> everyHeader(int rounds = 1) {
    std::vector<const void*> headers;
    for (int r = 0; r < rounds; ++r) {
        for (size_t i = 0; i < BUFFERS; ++i) {
            headers.push_back(header(i));
        }
    }
    return headers;
}

// The headers of the recorded calls that start with `prefix`, in order.
std::vector<const void*> headersOf(const std::string& prefix) {
    std::vector<const void*> headers;
    for (const fake::Call& call : fake::calls()) {
        if (call.what.rfind(prefix, 0) == 0) {
            headers.push_back(call.object);
        }
    }
    return headers;
}

// The headers that the device was handed back (queued), in order.
std::vector<const void*> queuedHeaders() {
    return headersOf("captureQueue");
}

bool holdsNothing() {
    return state.captureDevice == nullptr && state.captureBlock == nullptr &&
           state.captureHeaders == nullptr && state.recentSamples == nullptr &&
           state.analysisBuffer == nullptr && state.pitchThread == nullptr &&
           state.bufferReady == nullptr;
}

class Capture : public testing::FreshGame {
  protected:
    void TearDown() override {
        closeCapture();
        FreshGame::TearDown();
    }

    // Opens and starts; the calls so far are forgotten.
    void record() {
        ASSERT_EQ(openCapture(), 1);
        ASSERT_EQ(startCapture(), 1);
        fake::clearCalls();
    }

    // What the window does on NOTIFY_PITCH.
    void windowTakesPitch() { state.analysisIdle.store(1); }
};

TEST_F(Capture, OpenPreparesEightBuffersOfOneBlockAndStartsThePitchThread) {
    ASSERT_EQ(openCapture(), 1);

    const platform::CaptureFormat format = fake::lastCaptureFormat();
    EXPECT_EQ(format.formatTag, 1);
    EXPECT_EQ(format.channels, 1);
    EXPECT_EQ(format.samplesPerSec, 8000u);
    EXPECT_EQ(format.avgBytesPerSec, 16000u);
    EXPECT_EQ(format.blockAlign, 2);
    EXPECT_EQ(format.bitsPerSample, 16);
    EXPECT_EQ(format.extraSize, 0);

    ASSERT_NE(state.captureDevice, nullptr);
    ASSERT_NE(state.captureBlock, nullptr);
    ASSERT_NE(state.captureHeaders, nullptr);
    EXPECT_NE(state.analysisBuffer, nullptr);
    for (size_t i = 0; i < BUFFERS; ++i) {
        EXPECT_EQ(header(i)->data, state.captureBlock + i * 1024) << i;
        EXPECT_EQ(header(i)->bufferLength, 1024u) << i;  // 512 samples, 64 ms
        EXPECT_EQ(header(i)->flags, 0u) << i;
    }

    // The open notification started the pitch thread and left the analysis idle.
    EXPECT_NE(state.pitchThread, nullptr);
    EXPECT_NE(state.bufferReady, nullptr);
    EXPECT_EQ(state.analysisIdle.load(), 1);
    EXPECT_EQ(state.recording.load(), 0);

    const std::vector<fake::Call> calls = fake::calls();
    ASSERT_EQ(calls.size(), 1 + BUFFERS);
    EXPECT_EQ(calls[0].what, "captureOpen 8000 Hz 16 bits 1 ch");
    EXPECT_EQ(headersOf("capturePrepare"), everyHeader());
    EXPECT_TRUE(fake::errorBoxes().empty());
}

TEST_F(Capture, StartQueuesEveryBufferThenRecords) {
    ASSERT_EQ(openCapture(), 1);
    fake::clearCalls();
    EXPECT_EQ(startCapture(), 1);
    EXPECT_EQ(state.recording.load(), 1);
    EXPECT_EQ(fake::queuedBuffers(), BUFFERS);
    EXPECT_EQ(queuedHeaders(), everyHeader());
    EXPECT_EQ(fake::callLines().back(), "captureStart");
    EXPECT_EQ(fake::calls().size(), BUFFERS + 1);
}

// Each buffer goes back at once, in turn. The pitch thread sees the newest 1,024 samples, the
// buffer just come and the one before it, as each buffer comes while it is idle; one that comes
// while it is busy is not analysed, but its samples are heard in the next block.
TEST_F(Capture, TheNewestSamplesAreCopiedWhenIdleAndEveryBufferIsRequeued) {
    record();
    const std::vector<int16_t> silence(BUFFER_SAMPLES, 0);
    const std::vector<int16_t> first = numbered(100);
    const std::vector<int16_t> second = numbered(-3000);
    const std::vector<int16_t> third = numbered(9000);

    // Before anything was heard, the older half is silence.
    ASSERT_TRUE(fake::feedBuffer(first.data(), first.size()));
    EXPECT_EQ(state.analysisIdle.load(), 0);
    EXPECT_TRUE(analysisHolds(newest(silence, first)));
    ASSERT_TRUE(fake::waitForNotifications(1, 10s));

    // Before the window has taken the result: requeued, not copied.
    ASSERT_TRUE(fake::feedBuffer(second.data(), second.size()));
    EXPECT_TRUE(analysisHolds(newest(silence, first)));
    EXPECT_EQ(state.analysisIdle.load(), 0);

    windowTakesPitch();
    ASSERT_TRUE(fake::feedBuffer(third.data(), third.size()));
    EXPECT_TRUE(analysisHolds(newest(second, third)));
    ASSERT_TRUE(fake::waitForNotifications(2, 10s));

    // Two rounds of the buffers, in the order they were queued.
    const std::vector<int16_t> sung = tone(220.0, 0.2, 6000.0, BUFFER_SAMPLES);
    for (size_t i = 3; i < 2 * BUFFERS; ++i) {
        ASSERT_TRUE(fake::feedBuffer(sung.data(), sung.size())) << i;
    }
    EXPECT_EQ(fake::queuedBuffers(), BUFFERS);
    EXPECT_EQ(queuedHeaders(), everyHeader(2));

    // Stopping the thread waits for any analysis under way: the uncopied buffers woke nobody.
    stopPitchThread();
    EXPECT_EQ(fake::notifications(), (std::vector<uintptr_t>{NOTIFY_PITCH, NOTIFY_PITCH}));
}

// Buffers longer than the analysed block: the newest samples are the end of the last one.
TEST_F(Capture, ALongBufferGivesItsOwnNewestSamples) {
    settings.captureBuffers = 2;
    record();
    const std::vector<int16_t> sung = numbered(-500, 2048);
    ASSERT_TRUE(fake::feedBuffer(sung.data(), sung.size()));
    EXPECT_TRUE(analysisHolds(std::vector<int16_t>(sung.end() - ANALYSED, sung.end())));
    ASSERT_TRUE(fake::waitForNotifications(1, 10s));
}

// With the window taking each result before the next buffer, every buffer brings a reading of
// the newest samples: a change of note is heard in the first block of which it fills half.
TEST_F(Capture, EveryBufferBringsAReadingOfTheNewestSamples) {
    record();
    // Each note runs on through the buffers that carry it, as a held note does.
    const std::vector<int16_t> low = tone(165.0, 0.3, 6000.0, 6 * BUFFER_SAMPLES);
    const std::vector<int16_t> high = tone(245.0, 0.7, 6000.0, 6 * BUFFER_SAMPLES);
    const struct {
        const std::vector<int16_t>* sung;
        int32_t lane;
    } buffers[] = {{&low, 128}, {&low, 128}, {&high, -2}, {&high, 384}, {&low, -2}, {&low, 128}};
    size_t readings = 0;
    for (const auto& b : buffers) {
        const int16_t* part = b.sung->data() + readings * BUFFER_SAMPLES;
        ASSERT_TRUE(fake::feedBuffer(part, BUFFER_SAMPLES));
        ASSERT_TRUE(fake::waitForNotifications(++readings, 10s));
        if (b.lane != -2) {  // a block of half one note, half the other may be heard as either
            EXPECT_EQ(state.detectedLane.load(), b.lane) << "reading " << readings;
        }
        windowTakesPitch();
    }
    EXPECT_EQ(fake::notifications().size(), std::size(buffers));
}

// As in the game: the device fills buffers on a thread of its own, without pause, while the
// window takes each pitch. Only analysisIdle keeps the copy away from the block being read, so
// each hand-off must give exactly one analysis.
TEST_F(Capture, HandOffsFromTheDeviceThreadWaitForTheWindow) {
    record();
    const std::vector<int16_t> sung = tone(220.0, 0.2, 6000.0, BUFFER_SAMPLES);
    std::atomic<bool> stop{false};
    std::thread device([&] {
        while (!stop.load() && fake::feedBuffer(sung.data(), sung.size())) {
        }
    });
    for (int handled = 0; handled < 5; ++handled) {
        const bool notified = fake::waitForNotifications(1, 10s);
        EXPECT_TRUE(notified) << "hand-off " << handled;
        if (!notified) {
            break;
        }
        EXPECT_EQ(fake::drainNotifications(), std::vector<uintptr_t>{NOTIFY_PITCH});
        EXPECT_EQ(state.detectedLane.load(), 320);
        windowTakesPitch();
    }
    stop.store(true);
    device.join();
    resetCapture();
}

TEST_F(Capture, ResetStopsRecordingAndLeavesReturnedBuffersAlone) {
    record();
    const std::vector<int16_t> marker = numbered(7, ANALYSED);
    std::memcpy(state.analysisBuffer, marker.data(), ANALYSED * sizeof(int16_t));

    EXPECT_EQ(resetCapture(), 1);
    EXPECT_EQ(state.recording.load(), 0);
    EXPECT_EQ(fake::callLines(), std::vector<std::string>{"captureReset"});
    EXPECT_EQ(fake::queuedBuffers(), 0u);  // both came back and stayed back
    EXPECT_TRUE(analysisHolds(marker));
    EXPECT_EQ(state.analysisIdle.load(), 1);

    // A late buffer while not recording: neither copied nor requeued.
    onCaptureEvent(state.captureDevice, platform::CAPTURE_DATA, 0,
                   reinterpret_cast<uintptr_t>(header(0)), 0);
    EXPECT_TRUE(queuedHeaders().empty());
    EXPECT_TRUE(analysisHolds(marker));
}

TEST_F(Capture, CloseReleasesEverythingAndReportsTheClose) {
    record();
    resetCapture();
    const std::vector<const void*> headers = everyHeader();
    fake::clearCalls();

    EXPECT_EQ(closeCapture(), 1);
    EXPECT_EQ(headersOf("captureUnprepare"), headers);
    EXPECT_EQ(fake::calls().size(), BUFFERS + 1);
    EXPECT_EQ(fake::callLines().back(), "captureClose");
    EXPECT_FALSE(fake::captureIsOpen());
    EXPECT_EQ(fake::notifications(), std::vector<uintptr_t>{NOTIFY_CAPTURE_CLOSED});
    EXPECT_TRUE(holdsNothing());
    EXPECT_TRUE(fake::errorBoxes().empty());

    // Once closed, a second close finds nothing to do and nothing to report.
    fake::clearCalls();
    EXPECT_EQ(closeCapture(), 1);
    EXPECT_TRUE(fake::calls().empty());
    EXPECT_TRUE(holdsNothing());
}

TEST_F(Capture, WithoutADeviceStartDoesNothingAndResetOnlyClearsRecording) {
    EXPECT_EQ(startCapture(), 1);
    EXPECT_EQ(state.recording.load(), 0);
    state.recording.store(1);
    EXPECT_EQ(resetCapture(), 1);
    EXPECT_EQ(state.recording.load(), 0);
    EXPECT_TRUE(fake::calls().empty());
}

TEST_F(Capture, OtherNotificationCodesAreIgnored) {
    record();
    for (uint32_t code : {0u, 957u, 961u, 0xFFFFFFFFu}) {
        onCaptureEvent(state.captureDevice, code, 0, reinterpret_cast<uintptr_t>(header(0)), 0);
    }
    EXPECT_TRUE(fake::calls().empty());
    EXPECT_TRUE(fake::notifications().empty());
    EXPECT_EQ(state.analysisIdle.load(), 1);
}

// ---- Failures: each is reported once, in a box that pauses the game while it is open.

class CaptureFailure : public Capture {
  protected:
    void SetUp() override {
        Capture::SetUp();
        watchBoxes();
    }

    // Between the rows of a table: everything released, a fresh game and fake.
    void startOver() {
        closeCapture();
        testing::freshGame();
        watchBoxes();
    }

    void watchBoxes() {
        pausedDuringBox.clear();
        fake::onErrorBox([this](const char*) { pausedDuringBox.push_back(state.paused.load()); });
    }

    void expectOneBox(const std::string& text) {
        EXPECT_EQ(fake::errorBoxes(), std::vector<std::string>{text});
        EXPECT_EQ(pausedDuringBox, std::vector<int32_t>{1});
        EXPECT_EQ(state.paused.load(), 0);
    }

    std::vector<int32_t> pausedDuringBox;
};

// The microphone is reported missing once; the song's end then closes nothing and says nothing.
TEST_F(CaptureFailure, DeviceThatDoesNotOpen) {
    fake::failCall(Op::CaptureOpen, 1);
    EXPECT_EQ(openCapture(), 0);
    EXPECT_TRUE(holdsNothing());

    EXPECT_EQ(resetCapture(), 1);
    EXPECT_EQ(closeCapture(), 1);
    expectOneBox("Could not open wave in device.");
    EXPECT_EQ(fake::callCount(Op::CaptureUnprepare), 0);
    EXPECT_EQ(fake::callCount(Op::CaptureClose), 0);
    EXPECT_TRUE(holdsNothing());
}

// The headers prepared before the one that failed are unprepared again, and everything goes at
// once: nothing is left for the song's end, nor held by a device that is closed.
TEST_F(CaptureFailure, HeaderThatCannotBePrepared) {
    for (int failing : {1, 2, 8}) {
        SCOPED_TRACE(::testing::Message() << "header " << failing);
        fake::failCall(Op::CapturePrepare, failing);
        EXPECT_EQ(openCapture(), 0);
        EXPECT_EQ(fake::callCount(Op::CapturePrepare), failing);
        EXPECT_EQ(fake::callCount(Op::CaptureUnprepare), failing - 1);
        std::vector<const void*> prepared = headersOf("capturePrepare");
        prepared.pop_back();
        std::vector<const void*> unprepared = headersOf("captureUnprepare");
        std::reverse(unprepared.begin(), unprepared.end());
        EXPECT_EQ(unprepared, prepared);
        EXPECT_EQ(fake::callLines().back(), "captureClose");
        EXPECT_FALSE(fake::captureIsOpen());
        EXPECT_TRUE(holdsNothing());
        EXPECT_EQ(fake::notifications(), std::vector<uintptr_t>{NOTIFY_CAPTURE_CLOSED});

        // The song's end: no second message, nothing more to release.
        fake::clearCalls();
        resetCapture();
        closeCapture();
        EXPECT_TRUE(fake::calls().empty());
        expectOneBox("Unable to prepare headers.");
        EXPECT_TRUE(holdsNothing());
        startOver();
    }
}

TEST_F(CaptureFailure, BufferThatCannotBeQueuedOrStarted) {
    struct Case {
        Op op;
        int call;
        const char* what;
    };
    for (const Case& c :
         {Case{Op::CaptureQueue, 1, "first queue"}, Case{Op::CaptureQueue, 8, "last queue"},
          Case{Op::CaptureStart, 1, "start"}}) {
        SCOPED_TRACE(c.what);
        fake::failCall(c.op, c.call);
        ASSERT_EQ(openCapture(), 1);
        EXPECT_EQ(startCapture(), 1);
        expectOneBox("Unable to start recording.");
        EXPECT_EQ(fake::callCount(Op::CaptureQueue), static_cast<int>(BUFFERS));
        EXPECT_EQ(fake::callCount(Op::CaptureStart), 1);
        EXPECT_EQ(state.recording.load(), 1);
        EXPECT_TRUE(fake::captureIsOpen());
        startOver();
    }
}

TEST_F(CaptureFailure, DeviceThatCannotBeUnpreparedOrClosed) {
    struct Case {
        Op op;
        int call;
        const char* what;
    };
    for (const Case& c :
         {Case{Op::CaptureUnprepare, 1, "first unprepare"},
          Case{Op::CaptureUnprepare, 8, "last unprepare"}, Case{Op::CaptureClose, 1, "close"}}) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(openCapture(), 1);
        ASSERT_EQ(startCapture(), 1);
        resetCapture();
        fake::failCall(c.op, c.call);
        EXPECT_EQ(closeCapture(), 1);
        expectOneBox("Unable to close wave in device.");
        EXPECT_EQ(fake::callCount(Op::CaptureUnprepare), static_cast<int>(BUFFERS));
        EXPECT_EQ(fake::callCount(Op::CaptureClose), 1);
        EXPECT_TRUE(holdsNothing());  // released all the same
        startOver();
    }
}

}  // namespace
}  // namespace snowtone
