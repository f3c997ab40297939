// The promises of the seam, one source for every backend: the microphone's order and its stop
// and close, the timer's stops, a sound server that stops answering, a program whose path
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
#include <utility>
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

// ---- Capture ----------------------------------------------------------------------------------

// Records what comes, one callback at a time, and can hold one callback until a stop is under
// way, or try a stop and a close from inside one.
struct Microphone {
    std::mutex mutex;
    std::condition_variable changed;
    CaptureDevice* device = nullptr;
    std::vector<int16_t> samples;
    int calls = 0;
    int overlaps = 0;
    int afterEnd = 0;    // callbacks once a stop or close had returned
    bool ended = false;  // a stop or close has returned
    std::atomic<int> running{0};
    bool holdNext = false;  // the next callback waits for stopBegun
    bool holding = false;
    bool stopBegun = false;
    bool tryInside = false;  // the next callback tries to stop and close its own device
    int insideResults = -1;  // what those two gave, added

    template <typename Predicate>
    bool waitUntil(Predicate done) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, PATIENCE, done);
    }
    size_t heard() {
        std::lock_guard<std::mutex> hold(mutex);
        return samples.size();
    }
    void end() {
        std::lock_guard<std::mutex> hold(mutex);
        ended = true;
    }
};

void onSamples(const int16_t* samples, size_t count, void* user) {
    auto* mic = static_cast<Microphone*>(user);
    bool hold = false;
    bool inside = false;
    {
        std::lock_guard<std::mutex> lock(mic->mutex);
        if (mic->running.fetch_add(1) != 0) {
            ++mic->overlaps;
        }
        if (mic->ended) {
            ++mic->afterEnd;
        }
        mic->samples.insert(mic->samples.end(), samples, samples + count);
        ++mic->calls;
        hold = std::exchange(mic->holdNext, false);
        mic->holding = hold;
        inside = std::exchange(mic->tryInside, false);
    }
    mic->changed.notify_all();
    if (hold) {
        // The callback waits until the stop has begun, and a little more.
        mic->waitUntil([&] { return mic->stopBegun; });
        std::this_thread::sleep_for(milliseconds(100));
    }
    if (inside) {
        const int results = captureStop(mic->device) + captureClose(mic->device);
        std::lock_guard<std::mutex> lock(mic->mutex);
        mic->insideResults = results;
    }
    --mic->running;
    mic->changed.notify_all();
}

// Opens and starts; samples are coming when it returns.
void startRecording(Microphone& mic) {
    ASSERT_EQ(captureOpen(&mic.device, 8000, onSamples, &mic), 1);
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(mic.heard(), 0u) << "samples came before the start";
    ASSERT_EQ(captureStart(mic.device), 1);
    conformance::startMicrophone(mic.device);
    ASSERT_TRUE(mic.waitUntil([&] { return mic.samples.size() >= 2048; })) << "no samples came";
}

// After a stop or close has returned: no callback runs, and none comes.
void expectNothingMore(Microphone& mic) {
    EXPECT_EQ(mic.running.load(), 0) << "returned while a callback ran";
    mic.end();
    std::this_thread::sleep_for(milliseconds(200));
    std::lock_guard<std::mutex> hold(mic.mutex);
    EXPECT_EQ(mic.afterEnd, 0) << "samples came after it had returned";
    EXPECT_EQ(mic.overlaps, 0) << "two callbacks ran at once";
}

// Samples in the order recorded; none after a stop; a start again brings more; none after close.
TEST_F(Conformance, SamplesComeInOrderAndNoneAfterAStopOrTheClose) {
    Microphone mic;
    startRecording(mic);
    EXPECT_EQ(captureStop(mic.device), 1);
    expectNothingMore(mic);
    if (conformance::feedsARamp()) {
        std::lock_guard<std::mutex> hold(mic.mutex);
        size_t outOfOrder = 0;
        for (size_t i = 1; i < mic.samples.size(); ++i) {
            outOfOrder += mic.samples[i] != static_cast<int16_t>(mic.samples[i - 1] + 1);
        }
        EXPECT_EQ(outOfOrder, 0u) << "of " << mic.samples.size() << " samples";
    }
    const size_t before = mic.heard();
    {
        std::lock_guard<std::mutex> hold(mic.mutex);
        mic.ended = false;
    }
    ASSERT_EQ(captureStart(mic.device), 1);
    EXPECT_TRUE(mic.waitUntil([&] { return mic.samples.size() >= before + 1024; }))
        << "no samples after the second start";
    EXPECT_EQ(captureClose(mic.device), 1);
    expectNothingMore(mic);
}

// A stop while a callback is under way, and that callback waits until the stop has begun: the
// stop returns once it has ended, and nothing comes after; the close then has nothing to wait for.
TEST_F(Conformance, AStopWaitsForTheCallbackUnderWayAndTheCallbackNeverWaitsForIt) {
    Microphone mic;
    startRecording(mic);
    {
        std::lock_guard<std::mutex> hold(mic.mutex);
        mic.holdNext = true;
    }
    ASSERT_TRUE(mic.waitUntil([&] { return mic.holding; }));
    {
        std::lock_guard<std::mutex> hold(mic.mutex);
        mic.stopBegun = true;
    }
    mic.changed.notify_all();
    EXPECT_EQ(captureStop(mic.device), 1);
    expectNothingMore(mic);
    EXPECT_EQ(captureClose(mic.device), 1);
}

// A callback cannot stop or close the device that calls it: both refuse, and nothing stops.
TEST_F(Conformance, StopAndCloseFromInsideTheCallbackRefuse) {
    Microphone mic;
    startRecording(mic);
    {
        std::lock_guard<std::mutex> hold(mic.mutex);
        mic.tryInside = true;
    }
    ASSERT_TRUE(mic.waitUntil([&] { return mic.insideResults >= 0; }));
    EXPECT_EQ(mic.insideResults, 0);
    const size_t before = mic.heard();
    EXPECT_TRUE(mic.waitUntil([&] { return mic.samples.size() >= before + 1024; }))
        << "the device stopped";
    EXPECT_EQ(captureClose(mic.device), 1);
    expectNothingMore(mic);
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
    EXPECT_TRUE(endsWithin(milliseconds(5000), [&] {
        auto begin = Clock::now();
        out = nullptr;
        if (midiOpen(&out)) {
            midiClose(out);
        }
        midiMs = msSince(begin);
        begin = Clock::now();
        if (captureOpen(&mic.device, 8000, onSamples, &mic)) {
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
            captureStop(mic.device);
            captureClose(mic.device);
        }));
    }
    conformance::thawSoundServer();
}

// A song plays with the microphone open when the server stops answering: the song's last tick
// closes the output, the song's end resets and closes the microphone, and nothing of it hangs.
TEST_F(Conformance, ASongEndsWhenTheServerFreezesMidSong) {
    // Where the system has no MIDI output, the microphone's part still counts.
    const bool midi = conformance::hasMidiOutput();
    MidiOut* out = nullptr;
    if (midi) {
        ASSERT_EQ(midiOpen(&out), 1);
    }
    Microphone mic;
    startRecording(mic);
    midiSend(out, 0x7F3C90);  // a note that sounds on
    std::this_thread::sleep_for(milliseconds(100));
    conformance::freezeSoundServer();
    std::this_thread::sleep_for(milliseconds(300));  // what was written ahead has run out
    EXPECT_TRUE(endsWithin(milliseconds(3000), [&] {
        midiSend(out, 0x003C80);
        EXPECT_EQ(midiClose(out), midi ? 1 : 0);
        EXPECT_EQ(captureStop(mic.device), 1);
        EXPECT_EQ(captureClose(mic.device), 1);
    })) << "a call waited for the frozen server";
    conformance::thawSoundServer();
    if (!midi) {
        return;
    }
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
