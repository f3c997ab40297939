#include "voice/capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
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

constexpr size_t BUFFER_SAMPLES = 2048;

// Samples that differ from one buffer to the next and from one position to the next.
std::vector<int16_t> numbered(int16_t first) {
    std::vector<int16_t> samples(BUFFER_SAMPLES);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(first + static_cast<int16_t>(i));
    }
    return samples;
}

bool analysisHolds(const std::vector<int16_t>& buffer) {
    return std::memcmp(state.analysisBuffer, buffer.data(), 1024 * sizeof(int16_t)) == 0;
}

// The headers that the device was handed back (queued), in order.
std::vector<const void*> queuedHeaders() {
    std::vector<const void*> headers;
    for (const fake::Call& call : fake::calls()) {
        if (call.what.rfind("captureQueue", 0) == 0) {
            headers.push_back(call.object);
        }
    }
    return headers;
}

bool holdsNothing() {
    return state.captureDevice == nullptr && state.captureBlock == nullptr &&
           state.captureHeaderA == nullptr && state.captureHeaderB == nullptr &&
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

TEST_F(Capture, OpenPreparesTwoHalvesOfOneBlockAndStartsThePitchThread) {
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
    ASSERT_NE(state.captureHeaderA, nullptr);
    ASSERT_NE(state.captureHeaderB, nullptr);
    EXPECT_NE(state.analysisBuffer, nullptr);
    EXPECT_EQ(state.captureHeaderA->data, state.captureBlock);
    EXPECT_EQ(state.captureHeaderB->data, state.captureBlock + 4096);
    EXPECT_EQ(state.captureHeaderA->bufferLength, 4096u);
    EXPECT_EQ(state.captureHeaderB->bufferLength, 4096u);
    EXPECT_EQ(state.captureHeaderA->flags, 0u);
    EXPECT_EQ(state.captureHeaderB->flags, 0u);

    // The open notification started the pitch thread and left the analysis idle.
    EXPECT_NE(state.pitchThread, nullptr);
    EXPECT_NE(state.bufferReady, nullptr);
    EXPECT_EQ(state.analysisIdle.load(), 1);
    EXPECT_EQ(state.recording.load(), 0);

    const std::vector<fake::Call> calls = fake::calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].what, "captureOpen 8000 Hz 16 bits 1 ch");
    EXPECT_EQ(calls[1].object, state.captureHeaderA);
    EXPECT_EQ(calls[2].object, state.captureHeaderB);
    EXPECT_TRUE(fake::errorBoxes().empty());
}

TEST_F(Capture, StartQueuesBothBuffersThenRecords) {
    ASSERT_EQ(openCapture(), 1);
    fake::clearCalls();
    EXPECT_EQ(startCapture(), 1);
    EXPECT_EQ(state.recording.load(), 1);
    EXPECT_EQ(fake::queuedBuffers(), 2u);
    const std::vector<fake::Call> calls = fake::calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].object, state.captureHeaderA);
    EXPECT_EQ(calls[1].object, state.captureHeaderB);
    EXPECT_EQ(calls[2].what, "captureStart");
}

// Buffers alternate A, B, A, B and every one goes back at once; only those that come while the
// pitch thread is idle are copied, and each copy brings one pitch notification.
TEST_F(Capture, FilledBuffersAreCopiedWhenIdleAndAlwaysRequeued) {
    record();
    const std::vector<int16_t> first = tone(220.0, 0.2, 6000.0, BUFFER_SAMPLES);
    const std::vector<int16_t> second = numbered(100);
    const std::vector<int16_t> third = numbered(-3000);

    ASSERT_TRUE(fake::feedBuffer(first.data(), first.size()));
    EXPECT_EQ(state.analysisIdle.load(), 0);
    ASSERT_TRUE(fake::waitForNotifications(1, 10s));
    EXPECT_EQ(state.detectedLane.load(), 320);
    EXPECT_TRUE(analysisHolds(first));

    // Before the window has taken the result: requeued, not copied.
    ASSERT_TRUE(fake::feedBuffer(second.data(), second.size()));
    EXPECT_TRUE(analysisHolds(first));
    EXPECT_EQ(state.analysisIdle.load(), 0);

    windowTakesPitch();
    ASSERT_TRUE(fake::feedBuffer(third.data(), third.size()));
    EXPECT_TRUE(analysisHolds(third));
    ASSERT_TRUE(fake::waitForNotifications(2, 10s));
    ASSERT_TRUE(fake::feedBuffer(first.data(), first.size()));

    EXPECT_EQ(fake::queuedBuffers(), 2u);
    const std::vector<const void*> expected = {state.captureHeaderA, state.captureHeaderB,
                                               state.captureHeaderA, state.captureHeaderB};
    EXPECT_EQ(queuedHeaders(), expected);

    // Stopping the thread waits for any analysis under way: the uncopied buffers woke nobody.
    stopPitchThread();
    EXPECT_EQ(fake::notifications(), (std::vector<uintptr_t>{NOTIFY_PITCH, NOTIFY_PITCH}));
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
    const std::vector<int16_t> marker = numbered(7);
    std::memcpy(state.analysisBuffer, marker.data(), 1024 * sizeof(int16_t));

    EXPECT_EQ(resetCapture(), 1);
    EXPECT_EQ(state.recording.load(), 0);
    EXPECT_EQ(fake::callLines(), std::vector<std::string>{"captureReset"});
    EXPECT_EQ(fake::queuedBuffers(), 0u);  // both came back and stayed back
    EXPECT_TRUE(analysisHolds(marker));
    EXPECT_EQ(state.analysisIdle.load(), 1);

    // A late buffer while not recording: neither copied nor requeued.
    onCaptureEvent(state.captureDevice, platform::CAPTURE_DATA, 0,
                   reinterpret_cast<uintptr_t>(state.captureHeaderA), 0);
    EXPECT_TRUE(queuedHeaders().empty());
    EXPECT_TRUE(analysisHolds(marker));
}

TEST_F(Capture, CloseReleasesEverythingAndReportsTheClose) {
    record();
    resetCapture();
    platform::CaptureHeader* a = state.captureHeaderA;
    platform::CaptureHeader* b = state.captureHeaderB;
    fake::clearCalls();

    EXPECT_EQ(closeCapture(), 1);
    const std::vector<fake::Call> calls = fake::calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].object, a);
    EXPECT_EQ(calls[0].what.rfind("captureUnprepare", 0), 0u);
    EXPECT_EQ(calls[1].object, b);
    EXPECT_EQ(calls[2].what, "captureClose");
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
        onCaptureEvent(state.captureDevice, code, 0,
                       reinterpret_cast<uintptr_t>(state.captureHeaderA), 0);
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

TEST_F(CaptureFailure, HeaderThatCannotBePrepared) {
    for (int failing : {1, 2}) {
        SCOPED_TRACE(failing == 1 ? "first header" : "second header");
        fake::failCall(Op::CapturePrepare, failing);
        EXPECT_EQ(openCapture(), 0);
        EXPECT_EQ(fake::callCount(Op::CapturePrepare), 2);  // both are tried
        EXPECT_EQ(state.captureDevice, nullptr);
        EXPECT_FALSE(fake::captureIsOpen());
        EXPECT_NE(state.captureBlock, nullptr);  // held until the song's end
        EXPECT_NE(state.analysisBuffer, nullptr);
        EXPECT_EQ(fake::notifications(), std::vector<uintptr_t>{NOTIFY_CAPTURE_CLOSED});

        // The song's end: no second message; the memory and the pitch thread go.
        resetCapture();
        closeCapture();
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
         {Case{Op::CaptureQueue, 1, "first queue"}, Case{Op::CaptureQueue, 2, "second queue"},
          Case{Op::CaptureStart, 1, "start"}}) {
        SCOPED_TRACE(c.what);
        fake::failCall(c.op, c.call);
        ASSERT_EQ(openCapture(), 1);
        EXPECT_EQ(startCapture(), 1);
        expectOneBox("Unable to start recording.");
        EXPECT_EQ(fake::callCount(Op::CaptureQueue), 2);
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
          Case{Op::CaptureUnprepare, 2, "second unprepare"}, Case{Op::CaptureClose, 1, "close"}}) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(openCapture(), 1);
        ASSERT_EQ(startCapture(), 1);
        resetCapture();
        fake::failCall(c.op, c.call);
        EXPECT_EQ(closeCapture(), 1);
        expectOneBox("Unable to close wave in device.");
        EXPECT_EQ(fake::callCount(Op::CaptureUnprepare), 2);
        EXPECT_EQ(fake::callCount(Op::CaptureClose), 1);
        EXPECT_TRUE(holdsNothing());  // released all the same
        startOver();
    }
}

}  // namespace
}  // namespace snowtone
