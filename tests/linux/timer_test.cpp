// The periodic timer on its own thread: an absolute schedule, one tick at a time, stopping from
// inside a tick, and a stop that waits for the tick under way without deadlocking with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/common/ui_jobs.h"
#include "platform/linux/linux_backend.h"
#include "platform/platform.h"

namespace snowtone {
namespace {

using namespace platform;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr auto TIMEOUT = std::chrono::seconds(30);

// What the ticks of the timer under test saw; one test at a time uses it.
struct Ticks {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Clock::time_point> at;
    std::vector<uint32_t> ids;
    std::vector<std::thread::id> threads;
    size_t finished = 0;  // ticks that have returned
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    // What a tick does besides being counted; given the tick's number, from 0.
    std::atomic<void (*)(uint32_t id, size_t tick)> work{nullptr};

    void reset() {
        std::lock_guard<std::mutex> hold(mutex);
        at.clear();
        ids.clear();
        threads.clear();
        finished = 0;
        running = 0;
        mostAtOnce = 0;
        work = nullptr;
    }

    size_t count() {
        std::lock_guard<std::mutex> hold(mutex);
        return at.size();
    }

    // Waits until n ticks have begun.
    bool waitFor(size_t n) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, TIMEOUT, [&] { return at.size() >= n; });
    }

    // Waits until n ticks have returned.
    bool waitForReturned(size_t n) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, TIMEOUT, [&] { return finished >= n; });
    }
};

// Waits for a flag that a tick sets; false after the time-out.
bool waitUntil(const std::atomic<bool>& flag) {
    auto end = Clock::now() + TIMEOUT;
    while (!flag) {
        if (Clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
}

Ticks ticks;

void onTick(uint32_t id) {
    int now = ++ticks.running;
    int most = ticks.mostAtOnce.load();
    while (now > most && !ticks.mostAtOnce.compare_exchange_weak(most, now)) {
    }
    size_t number;
    {
        std::lock_guard<std::mutex> hold(ticks.mutex);
        number = ticks.at.size();
        ticks.at.push_back(Clock::now());
        ticks.ids.push_back(id);
        ticks.threads.push_back(std::this_thread::get_id());
    }
    ticks.changed.notify_all();
    if (auto work = ticks.work.load()) {
        work(id, number);
    }
    --ticks.running;
    {
        std::lock_guard<std::mutex> hold(ticks.mutex);
        ++ticks.finished;
    }
    ticks.changed.notify_all();
}

class PeriodicTimer : public ::testing::Test {
  protected:
    void SetUp() override { ticks.reset(); }
    void TearDown() override {
        timerStopAndWait(id);
        ticks.reset();
    }

    uint32_t id = 0;
};

TEST_F(PeriodicTimer, RefusesWhatCannotTick) {
    EXPECT_EQ(timerStart(0, onTick, &id), 0);
    EXPECT_EQ(timerStart(25, nullptr, &id), 0);
    EXPECT_EQ(timerStart(25, onTick, nullptr), 0);
    EXPECT_EQ(timerStopFromCallback(12345), 0);
    timerStopAndWait(12345);  // an unknown timer: nothing to wait for
    timerStopAndWait(0);
}

// A tick that takes 40% of its period: a schedule that counted from the end of each tick would
// fall a further 40% behind with every tick; an absolute one does not fall behind at all.
TEST_F(PeriodicTimer, TicksKeepAnAbsoluteScheduleOnTheirOwnThread) {
    constexpr int PERIOD = 25;
    constexpr size_t COUNT = 40;
    ticks.work = [](uint32_t, size_t) {
        std::this_thread::sleep_for(milliseconds(PERIOD * 2 / 5));
    };
    auto begin = Clock::now();
    ASSERT_EQ(timerStart(PERIOD, onTick, &id), 1);
    EXPECT_NE(id, 0u);
    ASSERT_TRUE(ticks.waitFor(COUNT));
    timerStopAndWait(id);

    std::vector<double> late;
    {
        std::lock_guard<std::mutex> hold(ticks.mutex);
        for (size_t k = 0; k < COUNT; ++k) {
            double due = static_cast<double>((k + 1) * PERIOD);
            double came = std::chrono::duration<double, std::milli>(ticks.at[k] - begin).count();
            // Never early: the first tick comes one period after the start.
            EXPECT_GE(came, due) << "tick " << k;
            late.push_back(came - due);
            EXPECT_EQ(ticks.ids[k], id);
            EXPECT_EQ(ticks.threads[k], ticks.threads[0]);
        }
        EXPECT_NE(ticks.threads[0], std::this_thread::get_id());
    }
    std::sort(late.begin(), late.end());
    std::printf("lateness over %zu ticks of %d ms: median %.2f ms, worst %.2f ms\n", COUNT, PERIOD,
                late[COUNT / 2], late.back());
    // Counting from each tick's end, the median tick would be 8 periods late.
    EXPECT_LT(late[COUNT / 2], 2.0 * PERIOD);
}

TEST_F(PeriodicTimer, OneTickAtATimeEvenWhenATickOverruns) {
    // Every third tick takes three periods; the ticks it held up follow it, one by one.
    ticks.work = [](uint32_t, size_t tick) {
        if (tick % 3 == 0) {
            std::this_thread::sleep_for(milliseconds(30));
        }
    };
    ASSERT_EQ(timerStart(10, onTick, &id), 1);
    ASSERT_TRUE(ticks.waitFor(12));
    timerStopAndWait(id);
    EXPECT_EQ(ticks.mostAtOnce.load(), 1);
}

TEST_F(PeriodicTimer, StopsFromInsideItsOwnTickAndANewOneStartsAfter) {
    // Each song starts a timer that stops itself at the song's end; many songs in a row.
    std::vector<uint32_t> used;
    for (int song = 0; song < 20; ++song) {
        ticks.reset();
        ticks.work = [](uint32_t id, size_t tick) {
            if (tick == 2) {
                EXPECT_EQ(timerStopFromCallback(id), 1);
                EXPECT_EQ(timerStopFromCallback(id), 0) << "stopped already";
            }
        };
        ASSERT_EQ(timerStart(5, onTick, &id), 1) << "song " << song;
        ASSERT_TRUE(ticks.waitForReturned(3));
        // The stopped timer ticks no more: its thread ends, and stop-and-wait confirms it.
        timerStopAndWait(id);
        EXPECT_EQ(ticks.count(), 3u) << "song " << song;
        EXPECT_EQ(std::count(used.begin(), used.end(), id), 0) << "ids are not reused";
        used.push_back(id);
    }
}

TEST_F(PeriodicTimer, NextStartDoesNotWaitForASelfStoppedTickStillRunning) {
    // As the song's last tick showing an error box while the player starts the next song.
    static std::atomic<bool> stopped{false};
    static std::atomic<bool> release{false};
    stopped = false;
    release = false;
    ticks.work = [](uint32_t id, size_t tick) {
        if (tick == 0) {
            timerStopFromCallback(id);
            stopped = true;
            waitUntil(release);
        }
    };
    uint32_t first = 0;
    ASSERT_EQ(timerStart(5, onTick, &first), 1);
    ASSERT_TRUE(waitUntil(stopped));
    ticks.work = nullptr;
    ASSERT_EQ(timerStart(5, onTick, &id), 1);
    ASSERT_TRUE(ticks.waitFor(3)) << "the second timer ticks while the first one's tick runs";
    release = true;
    timerStopAndWait(first);
    timerStopAndWait(id);
}

TEST_F(PeriodicTimer, StopAndWaitWaitsForTheTickUnderWay) {
    static std::atomic<bool> entered{false};
    static std::atomic<bool> returned{false};
    entered = false;
    returned = false;
    ticks.work = [](uint32_t, size_t tick) {
        if (tick == 1) {
            entered = true;
            std::this_thread::sleep_for(milliseconds(200));
            returned = true;
        }
    };
    ASSERT_EQ(timerStart(10, onTick, &id), 1);
    ASSERT_TRUE(ticks.waitFor(2));
    timerStopAndWait(id);
    EXPECT_TRUE(entered);
    EXPECT_TRUE(returned) << "stop-and-wait returned while a tick ran";
    size_t after = ticks.count();
    EXPECT_EQ(after, 2u) << "no tick starts once the stop is asked for";
    timerStopAndWait(id);  // stopped and joined already: nothing to wait for
}

// At teardown the UI thread waits for a tick that may be asking the UI thread for an error box:
// the request is turned down instead of waiting, so both go on.
std::atomic<int> uiJobAnswer{-1};

void uiJob(void*) {}

TEST_F(PeriodicTimer, ATickAskingForTheUiThreadDuringStopAndWaitDoesNotDeadlock) {
    // The test's own thread is the UI thread, whose loop never runs here.
    setUiThread([] { return true; });
    static std::atomic<bool> asking{false};
    asking = false;
    uiJobAnswer = -1;
    ticks.work = [](uint32_t, size_t tick) {
        if (tick == 0) {
            asking = true;
            // As the song's last tick does when the output would not close.
            uiJobAnswer = runOnUiThreadAndWait(uiJob, nullptr);
        }
    };
    ASSERT_EQ(timerStart(10, onTick, &id), 1);
    ASSERT_TRUE(ticks.waitFor(1));
    timerStopAndWait(id);
    EXPECT_TRUE(asking);
    EXPECT_NE(uiJobAnswer.load(), -1) << "the tick's request was answered before the stop returned";
    // Afterwards jobs are taken again: from the UI thread a job runs at once.
    EXPECT_EQ(runOnUiThreadAndWait(uiJob, nullptr), 1);
}

}  // namespace
}  // namespace snowtone
