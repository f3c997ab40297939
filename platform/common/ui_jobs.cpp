/*
 * Lets any thread have a function run on the UI thread and wait for its outcome. An asker queues a
 * job and wakes the UI thread, which takes jobs in order, runs them and reports back through a
 * shared condition variable. While the UI thread itself waits for something, jobs are refused, so
 * that the two never wait for each other.
 */
#include "platform/common/ui_jobs.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace snowtone {

namespace {

struct Job {
    void (*run)(void*);
    void* data;
    bool finished = false;
    bool refused = false;
};

struct UiJobs {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job*> waiting;
    int refusing = 0;  // nested waits of the UI thread
    UiWake wake = nullptr;
    // Until setUiThread is called, the thread that first reaches jobs() counts as the UI thread.
    std::atomic<std::thread::id> uiThread{std::this_thread::get_id()};
};

UiJobs& jobs() {
    static UiJobs* instance = new UiJobs;  // never destroyed: a worker may still ask at exit
    return *instance;
}

// Called with the mutex held.
void refuseWaiting(UiJobs& j) {
    for (Job* job : j.waiting) {
        job->refused = true;
    }
    j.waiting.clear();
}

}  // namespace

void setUiThread(UiWake wake) {
    UiJobs& j = jobs();
    std::lock_guard<std::mutex> hold(j.mutex);
    j.wake = wake;
    j.uiThread.store(std::this_thread::get_id());
}

bool onUiThread() {
    return jobs().uiThread.load() == std::this_thread::get_id();
}

int runOnUiThreadAndWait(void (*job)(void*), void* data) {
    if (onUiThread()) {
        job(data);
        return 1;
    }
    UiJobs& j = jobs();
    // Lives on the asker's stack while the queue holds its address, so this function may return
    // only once the job is finished, refused or out of the queue.
    Job waiting{job, data};
    std::unique_lock<std::mutex> hold(j.mutex);
    if (j.refusing > 0 || j.wake == nullptr) {
        return 0;
    }
    j.waiting.push_back(&waiting);
    // Called with the mutex held: a wake that ran the waiting jobs itself would lock up.
    if (!j.wake()) {
        std::erase(j.waiting, &waiting);
        return 0;
    }
    j.changed.wait(hold, [&] { return waiting.finished || waiting.refused; });
    return waiting.finished ? 1 : 0;
}

void runWaitingUiJobs() {
    UiJobs& j = jobs();
    for (;;) {
        Job* job;
        {
            std::lock_guard<std::mutex> hold(j.mutex);
            if (j.waiting.empty()) {
                return;
            }
            job = j.waiting.front();
            j.waiting.pop_front();
        }
        job->run(job->data);
        {
            std::lock_guard<std::mutex> hold(j.mutex);
            // From here the asker may return and its Job vanish, so job must not be touched again.
            job->finished = true;
        }
        j.changed.notify_all();
    }
}

void waitRefusingUiJobs(void (*wait)(void*), void* data) {
    if (!onUiThread()) {
        wait(data);
        return;
    }
    UiJobs& j = jobs();
    {
        std::lock_guard<std::mutex> hold(j.mutex);
        ++j.refusing;
        refuseWaiting(j);
    }
    j.changed.notify_all();
    wait(data);
    std::lock_guard<std::mutex> hold(j.mutex);
    --j.refusing;
}

}  // namespace snowtone
