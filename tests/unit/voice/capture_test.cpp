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

bool holdsNothing() {
    return state.captureDevice == nullptr && state.captureBlock == nullptr &&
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

TEST_F(Capture, OpenMakesTheBuffersAndStartsThePitchThread) {
    ASSERT_EQ(openCapture(), 1);
    EXPECT_EQ(fake::lastCaptureRate(), 8000u);
    EXPECT_EQ(fake::callLines(), std::vector<std::string>{"captureOpen 8000 Hz"});
    ASSERT_NE(state.captureDevice, nullptr);
    EXPECT_NE(state.captureBlock, nullptr);
    EXPECT_NE(state.analysisBuffer, nullptr);
    // The pitch thread waits, and the analysis is idle; nothing is recorded yet.
    EXPECT_NE(state.pitchThread, nullptr);
    EXPECT_NE(state.bufferReady, nullptr);
    EXPECT_EQ(state.analysisIdle.load(), 1);
    EXPECT_EQ(state.recording.load(), 0);
    EXPECT_FALSE(fake::captureIsRecording());
    EXPECT_TRUE(fake::errorBoxes().empty());

    fake::clearCalls();
    EXPECT_EQ(startCapture(), 1);
    EXPECT_EQ(state.recording.load(), 1);
    EXPECT_TRUE(fake::captureIsRecording());
    EXPECT_EQ(fake::callLines(), std::vector<std::string>{"captureStart"});
}

// The buffers fill in turn. The pitch thread sees the newest 1,024 samples, the buffer just filled
// and the one before it, as each buffer fills while it is idle; one that fills while it is busy
// is not analysed, but its samples are heard in the next block.
TEST_F(Capture, TheNewestSamplesAreCopiedWhenIdleRoundTheBlock) {
    record();
    const std::vector<int16_t> silence(BUFFER_SAMPLES, 0);
    const std::vector<int16_t> first = numbered(100);
    const std::vector<int16_t> second = numbered(-3000);
    const std::vector<int16_t> third = numbered(9000);

    // Before anything was heard, the older half is silence.
    ASSERT_TRUE(fake::feedSamples(first.data(), first.size()));
    EXPECT_EQ(state.analysisIdle.load(), 0);
    EXPECT_TRUE(analysisHolds(newest(silence, first)));
    ASSERT_TRUE(fake::waitForNotifications(1, 10s));

    // Before the window has taken the result: requeued, not copied.
    ASSERT_TRUE(fake::feedSamples(second.data(), second.size()));
    EXPECT_TRUE(analysisHolds(newest(silence, first)));
    EXPECT_EQ(state.analysisIdle.load(), 0);

    windowTakesPitch();
    ASSERT_TRUE(fake::feedSamples(third.data(), third.size()));
    EXPECT_TRUE(analysisHolds(newest(second, third)));
    ASSERT_TRUE(fake::waitForNotifications(2, 10s));

    // Round the block twice, a reading of each buffer; the copy of the newest samples wraps
    // from the block's end to its start.
    size_t readings = 2;
    for (size_t i = 3; i < 2 * BUFFERS + 1; ++i) {
        windowTakesPitch();
        const std::vector<int16_t> more = numbered(static_cast<int16_t>(1000 * i));
        ASSERT_TRUE(fake::feedSamples(more.data(), more.size())) << i;
        ASSERT_TRUE(fake::waitForNotifications(++readings, 10s)) << i;
    }
    EXPECT_TRUE(analysisHolds(newest(numbered(15000), numbered(16000))));

    // Stopping the thread waits for any analysis under way: the uncopied buffer woke nobody.
    stopPitchThread();
    EXPECT_EQ(fake::notifications(), std::vector<uintptr_t>(readings, NOTIFY_PITCH));
}

// Buffers longer than the analysed block: the newest samples are the end of the last one.
TEST_F(Capture, ALongBufferGivesItsOwnNewestSamples) {
    settings.captureBuffers = 2;
    record();
    const std::vector<int16_t> sung = numbered(-500, 2048);
    ASSERT_TRUE(fake::feedSamples(sung.data(), sung.size()));
    EXPECT_TRUE(analysisHolds(std::vector<int16_t>(sung.end() - ANALYSED, sung.end())));
    ASSERT_TRUE(fake::waitForNotifications(1, 10s));
}

// The device hands over pieces of its own length: a reading comes as each buffer fills, never
// in between, and holds the newest samples whatever the pieces were.
TEST_F(Capture, PiecesOfAnyLengthFillTheBuffersInTurn) {
    record();
    const std::vector<int16_t> heard = numbered(-8000, 4 * BUFFER_SAMPLES);
    const struct {
        size_t piece;
        size_t readings;  // after the pieces that bring this many samples in all
    } rows[] = {{1, 0}, {160, 0}, {351, 1}, {1, 1}, {511, 2}, {300, 2}, {212, 3}, {512, 4}};
    size_t fed = 0;
    size_t readings = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << fed << " + " << row.piece);
        ASSERT_TRUE(fake::feedSamples(heard.data() + fed, row.piece));
        fed += row.piece;
        while (readings < row.readings) {
            ASSERT_TRUE(fake::waitForNotifications(readings + 1, 10s));
            ++readings;
            const size_t end = readings * BUFFER_SAMPLES;
            std::vector<int16_t> block(ANALYSED, 0);
            const size_t have = std::min(end, ANALYSED);
            std::copy(heard.begin() + static_cast<std::ptrdiff_t>(end - have),
                      heard.begin() + static_cast<std::ptrdiff_t>(end),
                      block.end() - static_cast<std::ptrdiff_t>(have));
            EXPECT_TRUE(analysisHolds(block)) << "reading " << readings;
            windowTakesPitch();
        }
        EXPECT_EQ(fake::notifications().size(), readings);
    }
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
        ASSERT_TRUE(fake::feedSamples(part, BUFFER_SAMPLES));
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
        while (!stop.load() && fake::feedSamples(sung.data(), sung.size())) {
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

TEST_F(Capture, ResetStopsRecordingAndNothingMoreIsHeard) {
    record();
    const std::vector<int16_t> marker = numbered(7, ANALYSED);
    std::memcpy(state.analysisBuffer, marker.data(), ANALYSED * sizeof(int16_t));

    EXPECT_EQ(resetCapture(), 1);
    EXPECT_EQ(state.recording.load(), 0);
    EXPECT_EQ(fake::callLines(), std::vector<std::string>{"captureStop"});
    EXPECT_FALSE(fake::captureIsRecording());
    const std::vector<int16_t> late = numbered(500, 2 * BUFFER_SAMPLES);
    EXPECT_FALSE(fake::feedSamples(late.data(), late.size()));
    // Samples that a device would deliver late anyway are left alone.
    onCaptureSamples(late.data(), late.size(), nullptr);
    EXPECT_TRUE(analysisHolds(marker));
    EXPECT_EQ(state.analysisIdle.load(), 1);
    EXPECT_TRUE(fake::notifications().empty());
}

TEST_F(Capture, CloseReleasesEverythingAndReportsTheClose) {
    record();
    resetCapture();
    fake::clearCalls();

    EXPECT_EQ(closeCapture(), 1);
    EXPECT_EQ(fake::callLines(), std::vector<std::string>{"captureClose"});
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
    EXPECT_EQ(fake::callCount(Op::CaptureStop), 0);
    EXPECT_EQ(fake::callCount(Op::CaptureClose), 0);
    EXPECT_TRUE(holdsNothing());
}

TEST_F(CaptureFailure, DeviceThatCannotStart) {
    ASSERT_EQ(openCapture(), 1);
    fake::failCall(Op::CaptureStart, 1);
    EXPECT_EQ(startCapture(), 1);
    expectOneBox("Unable to start recording.");
    EXPECT_EQ(state.recording.load(), 1);
    EXPECT_TRUE(fake::captureIsOpen());
}

// The device is gone all the same, and everything is released.
TEST_F(CaptureFailure, DeviceThatCannotBeClosed) {
    ASSERT_EQ(openCapture(), 1);
    ASSERT_EQ(startCapture(), 1);
    resetCapture();
    fake::failCall(Op::CaptureClose, 1);
    EXPECT_EQ(closeCapture(), 1);
    expectOneBox("Unable to close wave in device.");
    EXPECT_EQ(fake::callCount(Op::CaptureClose), 1);
    EXPECT_FALSE(fake::captureIsOpen());
    EXPECT_TRUE(holdsNothing());
}

}  // namespace
}  // namespace snowtone
