// The periodic timer: a worker thread per timer, ticking on an absolute schedule.
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "platform/web/web_backend.h"

namespace snowtone::platform {
namespace {

using Clock = std::chrono::steady_clock;

// A tick this many periods late (the tab was in the background) brings no burst of missed ticks
// after it: the schedule starts again from now.
constexpr int MAX_CATCH_UP_PERIODS = 8;

struct Timer {
    uint32_t id = 0;
    Clock::duration period{};
    TimerCallback callback = nullptr;
    bool stopping = false;
    bool finished = false;  // left its loop; joining it does not wait
    std::thread thread;
};

std::mutex timersMutex;
std::condition_variable timersChanged;
std::list<Timer> timers;  // every timer whose thread is not joined yet
uint32_t nextId = 1;

Timer* find(uint32_t id) {
    for (Timer& timer : timers) {
        if (timer.id == id) {
            return &timer;
        }
    }
    return nullptr;
}

void tickLoop(Timer* timer, Clock::time_point due) {
    std::unique_lock<std::mutex> hold(timersMutex);
    for (;;) {
        due += timer->period;
        timersChanged.wait_until(hold, due, [&] { return timer->stopping; });
        if (timer->stopping) {
            break;
        }
        hold.unlock();
        timer->callback(timer->id);
        hold.lock();
        if (Clock::now() - due > MAX_CATCH_UP_PERIODS * timer->period) {
            due = Clock::now();
        }
    }
    timer->finished = true;
}

// Joins the threads of the timers that stopped themselves, but for the caller's own.
void reapFinished() {
    std::list<Timer> done;
    {
        std::lock_guard<std::mutex> hold(timersMutex);
        for (auto it = timers.begin(); it != timers.end();) {
            auto here = it++;
            if (here->finished && here->thread.get_id() != std::this_thread::get_id()) {
                done.splice(done.end(), timers, here);
            }
        }
    }
    for (Timer& timer : done) {
        timer.thread.join();
    }
}

}  // namespace

int timerBeginResolution(uint32_t) {
    return 1;
}

int timerEndResolution(uint32_t) {
    return 1;
}

int timerStart(uint32_t periodMs, TimerCallback callback, uint32_t* timerId) {
    if (periodMs == 0 || callback == nullptr || timerId == nullptr) {
        return 0;
    }
    reapFinished();
    std::lock_guard<std::mutex> hold(timersMutex);
    Timer& timer = timers.emplace_back();
    timer.id = nextId;
    timer.period = std::chrono::milliseconds(periodMs);
    timer.callback = callback;
    nextId = nextId == UINT32_MAX ? 1 : nextId + 1;  // 0 stands for no timer
    try {
        // Under the lock: the thread cannot tick before it stands in the list.
        timer.thread = std::thread(tickLoop, &timer, Clock::now());
    } catch (const std::system_error&) {
        timers.pop_back();
        return 0;
    }
    *timerId = timer.id;
    return 1;
}

int timerStopFromCallback(uint32_t timerId) {
    {
        std::lock_guard<std::mutex> hold(timersMutex);
        Timer* timer = find(timerId);
        if (timer == nullptr || timer->stopping) {
            return 0;
        }
        timer->stopping = true;
    }
    timersChanged.notify_all();
    return 1;
}

void timerStopAndWait(uint32_t timerId) {
    std::list<Timer> stopped;
    {
        std::lock_guard<std::mutex> hold(timersMutex);
        Timer* timer = find(timerId);
        if (timer == nullptr) {
            return;
        }
        timer->stopping = true;
        if (timer->thread.get_id() == std::this_thread::get_id()) {
            return;  // a tick cannot wait for itself
        }
        for (auto it = timers.begin(); it != timers.end(); ++it) {
            if (&*it == timer) {
                stopped.splice(stopped.end(), timers, it);
                break;
            }
        }
    }
    timersChanged.notify_all();
    // A tick under way may be asking the UI thread for an error box: refused while it waits.
    const bool refusing = web_backend::onUiThread();
    if (refusing) {
        web_backend::refuseUiJobs(true);
    }
    stopped.front().thread.join();
    if (refusing) {
        web_backend::refuseUiJobs(false);
    }
}

}  // namespace snowtone::platform
