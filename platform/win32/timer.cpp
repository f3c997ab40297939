// The periodic timer. The multimedia timer keeps the period, at a resolution of the period that
// each timer asks for while it runs; but its callback may do little more than post or set an
// event, while a song tick closes the MIDI output, takes the sprite lock and may show a box. So
// the timer only sets an event, and a thread of our own runs the tick.
#include <process.h>

#include <memory>
#include <mutex>
#include <vector>

#include "platform/common/ui_jobs.h"
#include "platform/win32/win32_backend.h"

namespace snowtone::platform {
namespace {

struct PeriodicTimer {
    uint32_t id = 0;
    TimerCallback callback = nullptr;
    UINT systemId = 0;      // the multimedia timer; 0 once killed
    UINT resolution = 0;    // the resolution it holds, in ms; 0 once given back
    HANDLE tick = nullptr;  // auto-reset, set by the multimedia timer every period
    HANDLE stop = nullptr;  // manual-reset, set to end the thread between ticks
    HANDLE thread = nullptr;
    volatile LONG stopped = 0;  // no further tick may start
    volatile LONG ended = 0;    // the thread has returned
};

std::mutex timersMutex;
std::vector<std::unique_ptr<PeriodicTimer>> timers;
uint32_t lastId = 0;

unsigned __stdcall tickThread(void* data) {
    PeriodicTimer& timer = *static_cast<PeriodicTimer*>(data);
    // A tick that comes late plays its notes late: run ahead of the game's other threads.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    const HANDLE wakes[2] = {timer.stop, timer.tick};
    for (;;) {
        // The stop comes first when both are set.
        if (WaitForMultipleObjects(2, wakes, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
            break;
        }
        if (InterlockedCompareExchange(&timer.stopped, 0, 0) != 0) {
            break;
        }
        timer.callback(timer.id);
        if (InterlockedCompareExchange(&timer.stopped, 0, 0) != 0) {
            break;
        }
    }
    InterlockedExchange(&timer.ended, 1);
    return 0;
}

void freeTimer(PeriodicTimer& timer) {
    if (timer.thread != nullptr) {
        CloseHandle(timer.thread);
    }
    if (timer.tick != nullptr) {
        CloseHandle(timer.tick);
    }
    if (timer.stop != nullptr) {
        CloseHandle(timer.stop);
    }
}

// Timers whose thread has ended by itself (stopped from their own tick); called under the lock.
void reapEnded() {
    for (auto it = timers.begin(); it != timers.end();) {
        PeriodicTimer& timer = **it;
        if (InterlockedCompareExchange(&timer.ended, 0, 0) != 0) {
            WaitForSingleObject(timer.thread, INFINITE);
            freeTimer(timer);
            it = timers.erase(it);
        } else {
            ++it;
        }
    }
}

PeriodicTimer* findTimer(uint32_t id) {
    for (auto& timer : timers) {
        if (timer->id == id) {
            return timer.get();
        }
    }
    return nullptr;
}

// Gives back the resolution a timer holds, once.
void releaseResolution(PeriodicTimer& timer) {
    if (timer.resolution != 0) {
        timeEndPeriod(timer.resolution);
        timer.resolution = 0;
    }
}

int killSystemTimer(PeriodicTimer& timer) {
    InterlockedExchange(&timer.stopped, 1);
    if (timer.systemId == 0) {
        return 0;
    }
    const MMRESULT result = timeKillEvent(timer.systemId);
    timer.systemId = 0;
    releaseResolution(timer);
    return result == TIMERR_NOERROR ? 1 : 0;
}

}  // namespace

int timerStart(uint32_t periodMs, TimerCallback callback, uint32_t* timerId) {
    std::lock_guard<std::mutex> hold(timersMutex);
    reapEnded();
    auto timer = std::make_unique<PeriodicTimer>();
    if (++lastId == 0) {
        ++lastId;  // 0 is never an id
    }
    timer->id = lastId;
    timer->callback = callback;
    timer->tick = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    timer->stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (timer->tick == nullptr || timer->stop == nullptr) {
        freeTimer(*timer);
        return 0;
    }
    timer->thread =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, tickThread, timer.get(), 0, nullptr));
    if (timer->thread == nullptr) {
        freeTimer(*timer);
        return 0;
    }
    // The first tick may come before this returns, and may stop the timer at once: the timer is
    // in the list and its id known before the multimedia timer exists.
    PeriodicTimer& started = *timer;
    timers.push_back(std::move(timer));
    if (timeBeginPeriod(periodMs) == TIMERR_NOERROR) {
        started.resolution = periodMs;
        started.systemId =
            timeSetEvent(periodMs, periodMs, reinterpret_cast<LPTIMECALLBACK>(started.tick), 0,
                         TIME_PERIODIC | TIME_CALLBACK_EVENT_SET);
    }
    if (started.systemId == 0) {
        releaseResolution(started);
        InterlockedExchange(&started.stopped, 1);
        SetEvent(started.stop);
        WaitForSingleObject(started.thread, INFINITE);
        freeTimer(started);
        timers.pop_back();
        return 0;
    }
    *timerId = started.id;
    return 1;
}

int timerStopFromCallback(uint32_t timerId) {
    std::lock_guard<std::mutex> hold(timersMutex);
    PeriodicTimer* timer = findTimer(timerId);
    if (timer == nullptr) {
        return 0;
    }
    // The thread ends when this tick returns; the next start or stop frees what is left.
    return killSystemTimer(*timer);
}

void timerStopAndWait(uint32_t timerId) {
    HANDLE thread = nullptr;
    {
        std::lock_guard<std::mutex> hold(timersMutex);
        PeriodicTimer* timer = findTimer(timerId);
        if (timer == nullptr) {
            reapEnded();
            return;
        }
        killSystemTimer(*timer);
        SetEvent(timer->stop);
        // A handle of our own: a start on another thread may free the timer once it has ended.
        if (!DuplicateHandle(GetCurrentProcess(), timer->thread, GetCurrentProcess(), &thread,
                             SYNCHRONIZE, FALSE, 0)) {
            return;
        }
    }
    // A tick under way may be waiting for an error box that only this thread could show: while
    // the UI thread waits here, such a box is turned down instead.
    waitRefusingUiJobs(
        [](void* handle) { WaitForSingleObject(static_cast<HANDLE>(handle), INFINITE); }, thread);
    CloseHandle(thread);
    std::lock_guard<std::mutex> hold(timersMutex);
    reapEnded();
}

}  // namespace snowtone::platform
