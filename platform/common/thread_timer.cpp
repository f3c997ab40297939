#include "platform/common/thread_timer.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/common/ui_jobs.h"

namespace snowtone::common {
namespace {

using Clock = std::chrono::steady_clock;

// A tick that comes this many periods late (the machine stalled) does not bring the missed ones
// after it in a burst: the schedule starts again from now.
constexpr int MAX_CATCH_UP_PERIODS = 8;

struct Timer {
    uint32_t id = 0;
    Clock::duration period{};
    platform::TimerCallback callback = nullptr;
    bool stopping = false;  // no further tick starts
    bool finished = false;  // the thread has left its loop and only returns
    std::thread thread;
};

// Every timer whose thread has not been joined yet, self-stopped ones included: a tick that
// stopped itself may still be running (showing an error box) when teardown waits for it.
struct Timers {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<uint32_t, std::shared_ptr<Timer>> all;
    uint32_t nextId = 1;

    ~Timers() {
        // At exit no thread may be left joinable; the program has stopped its timers by now, so
        // this normally finds only finished ones.
        std::vector<std::shared_ptr<Timer>> left;
        {
            std::lock_guard<std::mutex> hold(mutex);
            for (auto& [id, timer] : all) {
                timer->stopping = true;
                left.push_back(timer);
            }
            all.clear();
        }
        changed.notify_all();
        for (auto& timer : left) {
            joinOrLetGo(*timer);
        }
    }

    static void joinOrLetGo(Timer& timer) {
        if (!timer.thread.joinable()) {
            return;
        }
        if (timer.thread.get_id() == std::this_thread::get_id()) {
            timer.thread.detach();
        } else {
            timer.thread.join();
        }
    }

    // Joins the threads of timers that have stopped and left their loop (each joins at once),
    // except the calling thread's own.
    void reapFinished() {
        std::vector<std::shared_ptr<Timer>> done;
        {
            std::lock_guard<std::mutex> hold(mutex);
            for (auto it = all.begin(); it != all.end();) {
                if (it->second->finished &&
                    it->second->thread.get_id() != std::this_thread::get_id()) {
                    done.push_back(it->second);
                    it = all.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& timer : done) {
            timer->thread.join();
        }
    }
};

Timers& timers() {
    static Timers instance;
    return instance;
}

void tickLoop(std::shared_ptr<Timer> timer, Clock::time_point start) {
    Timers& t = timers();
    Clock::time_point due = start + timer->period;
    std::unique_lock<std::mutex> hold(t.mutex);
    for (;;) {
        // The wait ends early only when the timer is stopped, so teardown need not sit out a
        // period.
        t.changed.wait_until(hold, due, [&] { return timer->stopping; });
        if (timer->stopping) {
            break;
        }
        hold.unlock();
        timer->callback(timer->id);
        hold.lock();
        // The next tick is due a whole period after the last one was due, however long this one
        // took, so the song keeps its tempo; if that is already past, it runs at once.
        due += timer->period;
        Clock::time_point now = Clock::now();
        if (now - due > MAX_CATCH_UP_PERIODS * timer->period) {
            due = now;
        }
    }
    timer->finished = true;
    hold.unlock();
    t.changed.notify_all();
}

}  // namespace

int startThreadTimer(uint32_t periodMs, platform::TimerCallback callback, uint32_t* timerId) {
    if (periodMs == 0 || callback == nullptr || timerId == nullptr) {
        return 0;
    }
    Timers& t = timers();
    // Each song starts a timer; the threads of those that stopped themselves end here.
    t.reapFinished();
    auto timer = std::make_shared<Timer>();
    timer->period = std::chrono::milliseconds(periodMs);
    timer->callback = callback;
    Clock::time_point start = Clock::now();
    std::lock_guard<std::mutex> hold(t.mutex);
    timer->id = t.nextId++;
    if (t.nextId == 0) {
        t.nextId = 1;  // 0 stands for no timer
    }
    try {
        // Started under the lock, so the thread cannot run before it is in the list.
        timer->thread = std::thread(tickLoop, timer, start);
    } catch (const std::system_error&) {
        return 0;
    }
    t.all[timer->id] = timer;
    *timerId = timer->id;
    return 1;
}

int stopThreadTimer(uint32_t timerId) {
    Timers& t = timers();
    {
        std::lock_guard<std::mutex> hold(t.mutex);
        auto it = t.all.find(timerId);
        if (it == t.all.end() || it->second->stopping) {
            return 0;
        }
        // The thread leaves its loop once this tick returns; the next start or a stop-and-wait
        // joins it.
        it->second->stopping = true;
    }
    t.changed.notify_all();
    return 1;
}

void stopThreadTimerAndWait(uint32_t timerId) {
    Timers& t = timers();
    std::shared_ptr<Timer> timer;
    {
        std::lock_guard<std::mutex> hold(t.mutex);
        auto it = t.all.find(timerId);
        if (it == t.all.end()) {
            return;  // never started, or stopped and joined already
        }
        timer = it->second;
        timer->stopping = true;
        if (timer->thread.get_id() == std::this_thread::get_id()) {
            return;  // a tick cannot wait for itself; its thread ends when it returns
        }
        t.all.erase(it);
    }
    t.changed.notify_all();
    // A running tick may be asking the UI thread for an error box; while the UI thread waits
    // here, such a request is turned down instead of waiting for it.
    waitRefusingUiJobs([](void* thread) { static_cast<std::thread*>(thread)->join(); },
                       &timer->thread);
}

}  // namespace snowtone::common
