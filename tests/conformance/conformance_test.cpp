// The promises of the seam, one source for every backend: the capture device's order and its
// reset and close, the timer's stops, a sound server that stops answering, a program whose path
// does not fit, and the order of the songs. Each backend links this with its support file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/game_state.h"
#include "platform/platform.h"
#include "song/song_files.h"
#include "tests/conformance/support.h"

namespace snowtone {
namespace {

using namespace platform;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Generous, for a busy two-core machine: every wait ends as soon as what it waits for is there.
constexpr auto PATIENCE = std::chrono::seconds(20);

class Conformance : public ::testing::Test {
  protected:
    void SetUp() override {
        std::printf("backend: %s\n", conformance::backendName());
        conformance::setUpBackend();
    }
    void TearDown() override { conformance::tearDownBackend(); }
};

double msSince(Clock::time_point begin) {
    return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

CaptureFormat monoAt8000() {
    return CaptureFormat{1, 1, 8000, 16000, 2, 16, 0};
}

// ---- Capture ----------------------------------------------------------------------------------

// Records every notification, queues each buffer again as the game does, and can hold one data
// notification until a reset is under way.
struct Microphone {
    std::mutex mutex;
    std::condition_variable changed;
    CaptureDevice* device = nullptr;
    std::vector<uint32_t> codes;
    std::map<CaptureHeader*, int> queued;    // times given to the device
    std::map<CaptureHeader*, int> returned;  // times handed back
    int dataCount = 0;
    std::atomic<int> running{0};
    std::atomic<bool> recording{true};  // as the game's flag: cleared before a reset
    bool holdNext = false;              // the next data notification waits for resetBegun
    bool holding = false;
    bool resetBegun = false;

    bool queue(CaptureHeader* header) {
        {
            std::lock_guard<std::mutex> hold(mutex);
            ++queued[header];  // first: the buffer may be back before the call returns
        }
        if (captureQueue(device, header)) {
            return true;
        }
        std::lock_guard<std::mutex> hold(mutex);
        --queued[header];
        return false;
    }

    template <typename Predicate>
    bool waitUntil(Predicate done) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, PATIENCE, done);
    }
};

void onCapture(CaptureDevice*, uint32_t code, uintptr_t instance, uintptr_t param1, uintptr_t) {
    auto* mic = reinterpret_cast<Microphone*>(instance);
    ++mic->running;
    auto* header = reinterpret_cast<CaptureHeader*>(param1);
    // As the game's notification: checked first, so one under way may queue after the reset.
    const bool recording = mic->recording;
    bool hold = false;
    {
        std::lock_guard<std::mutex> lock(mic->mutex);
        mic->codes.push_back(code);
        if (code == CAPTURE_DATA) {
            ++mic->returned[header];
            ++mic->dataCount;
            hold = mic->holdNext;
            mic->holdNext = false;
            mic->holding = hold;
        }
    }
    mic->changed.notify_all();
    if (hold) {
        // Past any check of the device's own, the notification waits until the reset has begun,
        // and a little more, then queues its buffer again.
        mic->waitUntil([&] { return mic->resetBegun; });
        std::this_thread::sleep_for(milliseconds(100));
    }
    if (code == CAPTURE_DATA && recording) {
        mic->queue(header);
    }
    --mic->running;
}

struct Buffers {
    std::vector<std::vector<char>> data;
    std::vector<CaptureHeader> headers;

    Buffers(size_t count, uint32_t samples) : data(count), headers(count) {
        for (size_t i = 0; i < count; ++i) {
            data[i].assign(samples * 2, 0);
            headers[i] = CaptureHeader{data[i].data(), samples * 2, 0, 0, nullptr};
        }
    }
};

// Opens, prepares, queues and starts; data is flowing when it returns.
void startRecording(Microphone& mic, Buffers& buffers) {
    ASSERT_EQ(captureOpen(&mic.device, monoAt8000(), onCapture, reinterpret_cast<uintptr_t>(&mic)),
              1);
    {
        std::lock_guard<std::mutex> hold(mic.mutex);
        ASSERT_EQ(mic.codes, std::vector<uint32_t>{CAPTURE_OPEN}) << "open returned after OPEN";
    }
    for (CaptureHeader& header : buffers.headers) {
        ASSERT_EQ(capturePrepare(mic.device, &header), 1);
    }
    for (CaptureHeader& header : buffers.headers) {
        ASSERT_TRUE(mic.queue(&header));
    }
    ASSERT_EQ(captureStart(mic.device), 1);
    conformance::startMicrophone(mic.device);
    const int wanted = static_cast<int>(buffers.headers.size()) + 1;
    ASSERT_TRUE(mic.waitUntil([&] { return mic.dataCount >= wanted; })) << "no data came";
}

// After close: CLOSE came once, last, and nothing comes after it.
void expectClosedForGood(Microphone& mic) {
    std::vector<uint32_t> codes;
    {
        std::lock_guard<std::mutex> hold(mic.mutex);
        codes = mic.codes;
    }
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), CAPTURE_OPEN);
    EXPECT_EQ(codes.back(), CAPTURE_CLOSE) << "close returned before CLOSE, or data came after";
    EXPECT_EQ(std::count(codes.begin(), codes.end(), CAPTURE_CLOSE), 1);
    EXPECT_EQ(mic.running.load(), 0);
    std::this_thread::sleep_for(milliseconds(200));
    std::lock_guard<std::mutex> hold(mic.mutex);
    EXPECT_EQ(mic.codes.size(), codes.size()) << "a notification came after close";
}

struct Shape {
    size_t buffers;
    uint32_t samples;
};
// The game's two long buffers, many short ones, and an odd length.
const Shape SHAPES[] = {{2, 2048}, {8, 512}, {3, 301}};

TEST_F(Conformance, ABufferQueuedByANotificationDuringResetComesBackBeforeResetReturns) {
    for (const Shape& shape : SHAPES) {
        SCOPED_TRACE(std::to_string(shape.buffers) + " buffers of " +
                     std::to_string(shape.samples));
        Microphone mic;
        Buffers buffers(shape.buffers, shape.samples);
        startRecording(mic, buffers);
        ASSERT_NE(mic.device, nullptr);
        {
            std::lock_guard<std::mutex> hold(mic.mutex);
            mic.holdNext = true;
        }
        ASSERT_TRUE(mic.waitUntil([&] { return mic.holding; }));
        mic.recording = false;
        {
            std::lock_guard<std::mutex> hold(mic.mutex);
            mic.resetBegun = true;
        }
        mic.changed.notify_all();
        EXPECT_EQ(captureReset(mic.device), 1);
        EXPECT_EQ(mic.running.load(), 0) << "reset returned while a notification ran";
        {
            std::lock_guard<std::mutex> hold(mic.mutex);
            for (CaptureHeader& header : buffers.headers) {
                EXPECT_EQ(mic.returned[&header], mic.queued[&header])
                    << "reset returned with a buffer still in the device";
            }
        }
        // Back means the device no longer holds them.
        for (CaptureHeader& header : buffers.headers) {
            EXPECT_EQ(captureUnprepare(mic.device, &header), 1);
        }
        EXPECT_EQ(captureClose(mic.device), 1);
        expectClosedForGood(mic);
    }
}

// Reset and closed while buffers keep coming, each queued again at once until the reset: every
// buffer is handed back before CLOSE, CLOSE is the last notification, and none comes after close
// returns.
TEST_F(Conformance, CloseComesLastAndNothingAfter) {
    for (const Shape& shape : SHAPES) {
        SCOPED_TRACE(std::to_string(shape.buffers) + " buffers of " +
                     std::to_string(shape.samples));
        Microphone mic;
        Buffers buffers(shape.buffers, shape.samples);
        startRecording(mic, buffers);
        ASSERT_NE(mic.device, nullptr);
        mic.recording = false;
        EXPECT_EQ(captureReset(mic.device), 1);
        for (CaptureHeader& header : buffers.headers) {
            EXPECT_EQ(captureUnprepare(mic.device, &header), 1);
        }
        EXPECT_EQ(captureClose(mic.device), 1);
        expectClosedForGood(mic);
        std::lock_guard<std::mutex> hold(mic.mutex);
        for (CaptureHeader& header : buffers.headers) {
            EXPECT_EQ(mic.returned[&header], mic.queued[&header]);
        }
    }
}

// ---- Timer ------------------------------------------------------------------------------------

struct Ticks {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    std::atomic<bool> inTick{false};
    std::function<void(uint32_t, int)> work;
};
Ticks* ticks = nullptr;

void onTick(uint32_t id) {
    ticks->inTick = true;
    int n;
    {
        std::lock_guard<std::mutex> hold(ticks->mutex);
        n = ticks->count;
    }
    if (ticks->work) {
        ticks->work(id, n);
    }
    ticks->inTick = false;
    {
        std::lock_guard<std::mutex> hold(ticks->mutex);
        ++ticks->count;
    }
    ticks->changed.notify_all();
}

class Timer : public Conformance {
  protected:
    void SetUp() override {
        Conformance::SetUp();
        ticks = &t;
    }
    void TearDown() override {
        timerStopAndWait(id);
        ticks = nullptr;
        Conformance::TearDown();
    }
    bool waitForTicks(int count) {
        std::unique_lock<std::mutex> hold(t.mutex);
        return t.changed.wait_for(hold, PATIENCE, [&] { return t.count >= count; });
    }
    int tickCount() {
        std::lock_guard<std::mutex> hold(t.mutex);
        return t.count;
    }

    Ticks t;
    uint32_t id = 0;
};

TEST_F(Timer, ATickStopsItsOwnTimerAndNoTickComesAfter) {
    t.work = [](uint32_t timerId, int n) {
        if (n == 2) {
            EXPECT_EQ(timerStopFromCallback(timerId), 1);
        }
    };
    ASSERT_EQ(timerStart(10, onTick, &id), 1);
    ASSERT_TRUE(waitForTicks(3));
    std::this_thread::sleep_for(milliseconds(150));
    EXPECT_EQ(tickCount(), 3);
    timerStopAndWait(id);  // stopped already: returns at once
    // A new timer starts after a self-stopped one.
    t.work = nullptr;
    ASSERT_EQ(timerStart(10, onTick, &id), 1);
    EXPECT_TRUE(waitForTicks(5));
}

// Teardown on the UI thread stops the timer and waits, while the tick asks the UI thread for an
// error box: neither waits for the other, and no tick runs once the stop has returned.
TEST_F(Timer, StopAndWaitReturnsWhileATickWaitsForAnErrorBox) {
    static std::atomic<bool> asking{false};
    asking = false;
    t.work = [](uint32_t, int n) {
        if (n == 0) {
            asking = true;
            showModalError(state.mainWindow, "Could not close Midi out.");
        }
    };
    ASSERT_EQ(timerStart(10, onTick, &id), 1);
    const auto end = Clock::now() + PATIENCE;
    while (!asking && Clock::now() < end) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    ASSERT_TRUE(asking);
    std::this_thread::sleep_for(milliseconds(50));  // the box is asked for by now
    timerStopAndWait(id);
    EXPECT_FALSE(t.inTick) << "stop-and-wait returned while the tick ran";
    const int after = tickCount();
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(tickCount(), after) << "a tick ran after stop-and-wait";
}

// ---- A sound server that stops answering ------------------------------------------------------

// Runs `work` on a thread and waits for it at most `limit`; a call that hangs fails the case, and
// is let go once the server answers again.
bool endsWithin(std::chrono::milliseconds limit, std::function<void()> work) {
    std::packaged_task<void()> task(std::move(work));
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    const bool ended = done.wait_for(limit) == std::future_status::ready;
    if (!ended) {
        conformance::thawSoundServer();
    }
    runner.join();
    return ended;
}

// What File > Start opens answers within a fraction of a second: it works, or fails as it may.
// Before the freeze the output was opened once, as a song before would have.
TEST_F(Conformance, StartWithAFrozenServerDoesNotKeepTheUiWaiting) {
    MidiOut* out = nullptr;
    if (midiOpen(&out)) {
        midiClose(out);
    }
    conformance::freezeSoundServer();
    double midiMs = 0, captureMs = 0;
    Microphone mic;
    Buffers buffers(2, 256);
    EXPECT_TRUE(endsWithin(milliseconds(5000), [&] {
        auto begin = Clock::now();
        out = nullptr;
        if (midiOpen(&out)) {
            midiClose(out);
        }
        midiMs = msSince(begin);
        begin = Clock::now();
        if (captureOpen(&mic.device, monoAt8000(), onCapture, reinterpret_cast<uintptr_t>(&mic))) {
            capturePrepare(mic.device, &buffers.headers[0]);
            mic.queue(&buffers.headers[0]);
            captureStart(mic.device);
        }
        captureMs = msSince(begin);
    }));
    std::printf("with the server frozen: MIDI open %.0f ms, microphone open and start %.0f ms\n",
                midiMs, captureMs);
    // The window paints again within a second; it did not for 5 to 15 s.
    EXPECT_LT(midiMs + captureMs, 1000.0);
    if (mic.device != nullptr) {
        EXPECT_TRUE(endsWithin(milliseconds(3000), [&] {
            captureReset(mic.device);
            captureUnprepare(mic.device, &buffers.headers[0]);
            captureClose(mic.device);
        }));
    }
    conformance::thawSoundServer();
}

// A song plays with the microphone open when the server stops answering: the song's last tick
// closes the output, the song's end resets and closes the microphone, and nothing of it hangs.
TEST_F(Conformance, ASongEndsWhenTheServerFreezesMidSong) {
    MidiOut* out = nullptr;
    ASSERT_EQ(midiOpen(&out), 1);
    Microphone mic;
    Buffers buffers(2, 256);
    startRecording(mic, buffers);
    midiSend(out, 0x7F3C90);  // a note that sounds on
    std::this_thread::sleep_for(milliseconds(100));
    conformance::freezeSoundServer();
    std::this_thread::sleep_for(milliseconds(300));  // what was written ahead has run out
    EXPECT_TRUE(endsWithin(milliseconds(3000), [&] {
        midiSend(out, 0x003C80);
        EXPECT_EQ(midiClose(out), 1);
        mic.recording = false;
        EXPECT_EQ(captureReset(mic.device), 1);
        for (CaptureHeader& header : buffers.headers) {
            EXPECT_EQ(captureUnprepare(mic.device, &header), 1);
        }
        EXPECT_EQ(captureClose(mic.device), 1);
    })) << "a call waited for the frozen server";
    conformance::thawSoundServer();
    // The next song finds the output again.
    EXPECT_TRUE(endsWithin(milliseconds(5000), [&] {
        out = nullptr;
        const auto end = Clock::now() + std::chrono::seconds(4);
        while (!midiOpen(&out) && Clock::now() < end) {
            std::this_thread::sleep_for(milliseconds(50));
        }
        EXPECT_NE(out, nullptr);
        if (out != nullptr) {
            midiClose(out);
        }
    }));
}

// ---- Files ------------------------------------------------------------------------------------

// A path that does not fit is reported as such, never cut and used: cut, it names an ancestor
// folder (or another folder), whose songs the game would play.
TEST_F(Conformance, AProgramPathThatDoesNotFitIsReportedNotCut) {
    char full[4096];
    ASSERT_EQ(executablePath(full, sizeof full), 1);
    const size_t length = std::strlen(full);
    ASSERT_GT(length, 4u);
    std::vector<char> exact(length + 1, 'x');
    EXPECT_EQ(executablePath(exact.data(), exact.size()), 1);
    EXPECT_STREQ(exact.data(), full);
    for (size_t size : {length, length - 1, size_t{8}, size_t{1}}) {
        std::vector<char> small(size + 1, 'x');
        EXPECT_EQ(executablePath(small.data(), size), 0) << "size " << size;
        EXPECT_EQ(small[0], '\0') << "a cut path was left in a buffer of " << size;
        EXPECT_EQ(small[size], 'x') << "written past a buffer of " << size;
    }
}

// The songs come in the byte order of their names whatever order the system lists them in, and
// only regular files named *.mid in any case count.
TEST_F(Conformance, SongsComeInByteOrderAndOnlyRegularMidFilesCount) {
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::temp_directory_path() /
        ("snowtone-conformance-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    ASSERT_TRUE(fs::create_directory(folder));
    for (const char* name : {"carol.MID", "Bells.mid", "angels.Mid", "_noel.mid", "Zeta.mid",
                             "wassail.midi", "readme.txt", "mid"}) {
        std::ofstream(folder / name) << "MThd";
    }
    fs::create_directory(folder / "folder.mid");
    const std::string text = folder.string();
    ASSERT_LT(text.size(), static_cast<size_t>(PATH_BUFFER_SIZE) - 16);
    std::snprintf(state.songFolder, sizeof state.songFolder, "%s", text.c_str());
    state.lastSong[0] = '\0';
    std::vector<std::string> chosen;
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(selectNextSong(), 1);
        chosen.push_back(fs::path(state.songPath).filename().string());
        EXPECT_EQ(fs::path(state.songPath).parent_path(), folder);
    }
    EXPECT_EQ(chosen, (std::vector<std::string>{"Bells.mid", "Zeta.mid", "_noel.mid", "angels.Mid",
                                                "carol.MID", "Bells.mid"}));
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace
}  // namespace snowtone
