/*
 * Stands in for a real system beneath the game's core and lets a test steer and observe it. The
 * platform functions at the end write what the core asks into one shared FakeWorld, and the test
 * controls before them script its answers and read back what was kept. That state is guarded by
 * one mutex, and hooks and callbacks run only after it is released, because they may call straight
 * back into functions that lock it. Microphone callbacks hold a second lock, the device's own,
 * which is taken before the world's mutex and never while that is held. A test calls reset first,
 * so that call numbers and ids start afresh.
 */
#include "platform/fake/fake_platform.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "app/resource_ids.h"
#include "platform/common/file_list.h"
#include "platform/common/thread_timer.h"

namespace snowtone::platform {

// Only its address counts: midiSend and midiClose compare the handle they get with the one that
// the world owns.
struct MidiOut {
    int unused;
};

// The world owns the one open device, and the pointer given to the core is its handle. It must
// outlive both its thread and a callback under way, which is why captureClose waits for both
// before freeing it.
struct CaptureDevice {
    CaptureCallback callback = nullptr;
    void* user = nullptr;
    uint32_t rate = 0;
    bool started = false;  // under the world's mutex: samples are delivered
    bool closing = false;  // the device thread ends
    // Held while a callback runs: one at a time, and what a stop or close waits for.
    std::mutex delivery;
    // Filled before the thread starts and then read by it without a lock, so it must not change
    // while the thread runs.
    std::vector<int16_t> threadSamples;
    std::thread thread;  // the device's own recording thread, when a test started it
};

}  // namespace snowtone::platform

namespace snowtone::fake {

using namespace snowtone::platform;

namespace {

struct FakeWorld {
    // Not recursive: a function that holds it must not call a test control or a platform function
    // that locks it again.
    std::mutex mutex;
    // Signalled by postGameNotify, awaited by waitForNotifications.
    std::condition_variable posted;

    std::array<int, static_cast<size_t>(Op::Count)> counts{};
    // Call numbers, from 1, that shall fail. A number stays in the set after its call, but hits
    // only once, as the count only grows until the next reset.
    std::array<std::set<int>, static_cast<size_t>(Op::Count)> failingCalls;
    std::array<bool, static_cast<size_t>(Op::Count)> failingAlways{};
    std::vector<Call> calls;

    uint32_t tick = 0;
    std::deque<uint32_t> scriptedTicks;
    uint32_t systemTime = 0;

    std::vector<uintptr_t> notifications;
    std::vector<std::string> errorBoxes;
    std::function<void(const char*)> errorHook;
    std::function<void()> aboutHook;
    std::function<void()> destroyHook;
    // Tells the device's own thread that `started` or `closing` has changed; both are written
    // under the mutex, so the thread cannot miss a change between its check and its wait.
    std::condition_variable deviceChanged;
    std::vector<int> startEnabled;
    int frameRequests = 0;
    int abouts = 0;

    // The window: what the frames showed there, pixel for pixel.
    int windowWidth = 0;
    int windowHeight = 0;
    std::vector<uint32_t> windowPixels;
    // Differs from windowPixels in what a paint copies into it: the parts reported as changed, not
    // the paint's area. A change that the core forgets to report therefore shows up as a
    // difference between the two.
    std::vector<uint32_t> keptPixels;
    int presents = 0;

    std::unique_ptr<MidiOut> midi;
    std::vector<uint32_t> midiMessages;

    // Null means that no timer runs. The id below stays after a stop, so that timerStopAndWait can
    // still recognise the timer and wait for its thread.
    TimerCallback timerCallback = nullptr;
    bool timerOwnThread = false;  // ticks come from the standard-thread timer's own thread
    uint32_t threadTimerId = 0;   // the last such timer
    uint32_t timerId = 0;
    uint32_t timerPeriodMs = 0;
    uint32_t nextTimerId = 1;

    std::unique_ptr<CaptureDevice> capture;
    uint32_t captureRate = 0;

    std::string executablePath;
};

// Made at the first call, which the language guards against two threads arriving at once.
FakeWorld& world() {
    static FakeWorld* w = new FakeWorld;  // never destroyed: lists may clear after main returns
    return *w;
}

// Counts the call and tells whether it is scripted to fail. Caller holds the mutex.
bool failsNow(FakeWorld& w, Op op) {
    // The count goes up before the lookup, so the present call has number n. After failCall(op, 2)
    // the first call gives n = 1 and passes, the second gives n = 2 and fails, the third passes
    // again.
    size_t i = static_cast<size_t>(op);
    int n = ++w.counts[i];
    return w.failingAlways[i] || w.failingCalls[i].count(n) > 0;
}

// The caller holds the mutex, as for failsNow. The object is kept as a bare address to compare
// with; it may be gone by the time a test reads it.
void record(FakeWorld& w, std::string what, const void* object = nullptr) {
    w.calls.push_back({std::move(what), object});
}

// Text beyond 255 characters is cut off, so a long error text is whole in errorBoxes() but not in
// its call line. The arguments go through to snprintf and must match the format: a C string, not a
// std::string, for %s.
std::string fmt(const char* format, auto... args) {
    char line[256];
    std::snprintf(line, sizeof line, format, args...);
    return line;
}

// Cuts the text to fit and always ends it when there is room for a terminator: "abcdef" into 4
// bytes gives n = min(6, 3) = 3, hence "abc". Size 0 returns early, since size - 1 would wrap
// round to a huge number.
void copyName(const std::string& from, char* name, size_t size) {
    if (size == 0) {
        return;
    }
    size_t n = std::min(from.size(), size - 1);
    std::memcpy(name, from.data(), n);
    name[n] = '\0';
}

}  // namespace

// ---- Test controls --------------------------------------------------------------------------

void reset() {
    FakeWorld& w = world();
    std::lock_guard<std::mutex> hold(w.mutex);
    w.counts.fill(0);
    for (auto& s : w.failingCalls) {
        s.clear();
    }
    w.failingAlways.fill(false);
    w.calls.clear();
    w.tick = 0;
    w.scriptedTicks.clear();
    w.systemTime = 0;
    w.notifications.clear();
    w.errorBoxes.clear();
    w.errorHook = nullptr;
    w.aboutHook = nullptr;
    w.destroyHook = nullptr;
    w.startEnabled.clear();
    w.frameRequests = 0;
    w.abouts = 0;
    w.windowWidth = 0;
    w.windowHeight = 0;
    w.windowPixels.clear();
    w.keptPixels.clear();
    w.presents = 0;
    w.midi.reset();
    w.midiMessages.clear();
    w.timerCallback = nullptr;
    w.timerOwnThread = false;
    if (w.threadTimerId != 0) {
        // A test that failed half-way: the thread ends after its tick, and the next start or the
        // program's exit joins it.
        common::stopThreadTimer(w.threadTimerId);
        w.threadTimerId = 0;
    }
    w.timerId = 0;
    w.timerPeriodMs = 0;
    w.nextTimerId = 1;
    if (w.capture) {
        // A test that ended with the device open: its threads are let go, and it is leaked
        // with them.
        w.capture->closing = true;
        w.deviceChanged.notify_all();
        // Detached, not joined: to leave its wait the thread must take the mutex that this
        // function holds, so a join here would never end.
        if (w.capture->thread.joinable()) {
            w.capture->thread.detach();
        }
        (void)w.capture.release();
    }
    w.captureRate = 0;
    w.executablePath.clear();
}

// Numbers count from the last reset, not from now: after three calls, 5 means the second call from
// here, and 2 can no longer be reached. Further numbers add to those already scripted.
void failCall(Op op, int callNumber) {
    std::lock_guard<std::mutex> hold(world().mutex);
    world().failingCalls[static_cast<size_t>(op)].insert(callNumber);
}

void failAlways(Op op) {
    std::lock_guard<std::mutex> hold(world().mutex);
    world().failingAlways[static_cast<size_t>(op)] = true;
}

// The call count runs on, so a later failCall still has to reckon with the calls made so far.
void stopFailing(Op op) {
    std::lock_guard<std::mutex> hold(world().mutex);
    world().failingAlways[static_cast<size_t>(op)] = false;
    world().failingCalls[static_cast<size_t>(op)].clear();
}

int callCount(Op op) {
    std::lock_guard<std::mutex> hold(world().mutex);
    return world().counts[static_cast<size_t>(op)];
}

// Gives a copy, so a test can go through it while other threads go on recording.
std::vector<Call> calls() {
    std::lock_guard<std::mutex> hold(world().mutex);
    return world().calls;
}

std::vector<std::string> callLines() {
    std::vector<std::string> lines;
    for (const Call& c : calls()) {
        lines.push_back(c.what);
    }
    return lines;
}

void clearCalls() {
    std::lock_guard<std::mutex> hold(world().mutex);
    world().calls.clear();
}

void setTick(uint32_t tick) {
    std::lock_guard<std::mutex> hold(world().mutex);
    world().tick = tick;
}

// Replaces the ticks still left from an earlier script instead of adding to them.
void scriptTicks(const std::vector<uint32_t>& ticks) {
    std::lock_guard<std::mutex> hold(world().mutex);
    world().scriptedTicks.assign(ticks.begin(), ticks.end());
}

void setSystemTime(uint32_t ms) {
    std::lock_guard<std::mutex> hold(world().mutex);
    world().systemTime = ms;
}

std::vector<uintptr_t> notifications() {
    std::lock_guard<std::mutex> hold(world().mutex);
    return world().notifications;
}

// Takes and empties the list under one lock, so a code posted by another thread lands either in
// this result or in the next, never in neither.
std::vector<uintptr_t> drainNotifications() {
    std::lock_guard<std::mutex> hold(world().mutex);
    std::vector<uintptr_t> out;
    out.swap(world().notifications);
    return out;
}

// Returns at once when enough codes are there already. Otherwise the condition is checked again
// after each wake-up, and at the timeout the result says whether it holds by then.
bool waitForNotifications(size_t count, std::chrono::milliseconds timeout) {
    FakeWorld& w = world();
    std::unique_lock<std::mutex> hold(w.mutex);
    return w.posted.wait_for(hold, timeout, [&] { return w.notifications.size() >= count; });
}

std::vector<std::string> errorBoxes() {
    std::lock_guard<std::mutex> hold(world().mutex);
    return world().errorBoxes;
}

void onErrorBox(std::function<void(const char*)> hook) {
    std::lock_guard<std::mutex> hold(world().mutex);
    world().errorHook = std::move(hook);
}

void onAboutDialog(std::function<void()> hook) {
    std::lock_guard<std::mutex> hold(world().mutex);
    world().aboutHook = std::move(hook);
}

void onDestroyWindow(std::function<void()> hook) {
    std::lock_guard<std::mutex> hold(world().mutex);
    world().destroyHook = std::move(hook);
}

std::vector<int> startEnabledCalls() {
    std::lock_guard<std::mutex> hold(world().mutex);
    return world().startEnabled;
}

int frameRequests() {
    std::lock_guard<std::mutex> hold(world().mutex);
    return world().frameRequests;
}

int aboutDialogs() {
    std::lock_guard<std::mutex> hold(world().mutex);
    return world().abouts;
}

std::vector<uint32_t> keptPixels() {
    std::lock_guard<std::mutex> hold(world().mutex);
    return world().keptPixels;
}

uint32_t windowPixel(int x, int y) {
    std::lock_guard<std::mutex> hold(world().mutex);
    const FakeWorld& w = world();
    if (x < 0 || y < 0 || x >= w.windowWidth || y >= w.windowHeight) {
        return 0;
    }
    // Rows lie one after the other: in a window 4 wide, (1, 2) is at 2 * 4 + 1 = 9.
    return w.windowPixels[static_cast<size_t>(y) * w.windowWidth + x];
}

int framesPresented() {
    std::lock_guard<std::mutex> hold(world().mutex);
    return world().presents;
}

std::vector<uint32_t> midiMessages() {
    std::lock_guard<std::mutex> hold(world().mutex);
    return world().midiMessages;
}

bool midiIsOpen() {
    std::lock_guard<std::mutex> hold(world().mutex);
    return world().midi != nullptr;
}

// Callback and id are copied under the lock and the call is made outside it, because a tick may
// stop its own timer through timerStopFromCallback, which takes the same mutex.
bool tickTimer() {
    TimerCallback callback;
    uint32_t id;
    {
        std::lock_guard<std::mutex> hold(world().mutex);
        callback = world().timerCallback;
        id = world().timerId;
    }
    if (callback == nullptr) {
        return false;
    }
    callback(id);
    return true;
}

// The two stop functions read this as well, to know whether there is a thread to stop, so change
// it only while no timer runs.
void runTimersOnTheirOwnThread(bool on) {
    std::lock_guard<std::mutex> hold(world().mutex);
    world().timerOwnThread = on;
}

bool timerRunning() {
    std::lock_guard<std::mutex> hold(world().mutex);
    return world().timerCallback != nullptr;
}

uint32_t timerPeriod() {
    std::lock_guard<std::mutex> hold(world().mutex);
    return world().timerPeriodMs;
}

namespace {

// Set on the thread that is inside the game's callback. captureStop and captureClose refuse there:
// they would wait for the delivery lock, which that very thread holds.
thread_local bool inCaptureCallback = false;

// Hands `count` samples to the game's callback on this thread, as the device's thread would;
// false while the device is not recording.
bool deliver(CaptureDevice* device, const int16_t* samples, size_t count) {
    // Taken before `started` is read. captureStop clears the flag first and takes this lock
    // second, so a delivery either sees the cleared flag or is waited for; no callback runs on
    // after the stop has returned.
    std::lock_guard<std::mutex> one(device->delivery);
    {
        std::lock_guard<std::mutex> hold(world().mutex);
        if (!device->started) {
            return false;
        }
    }
    inCaptureCallback = true;
    device->callback(samples, count, device->user);
    inCaptureCallback = false;
    return true;
}

// Records the test's samples over and over, in real time, until the device is closed.
void deviceThreadMain(CaptureDevice* device) {
    FakeWorld& w = world();
    // How long the samples last, in microseconds: 800 samples at 8000 Hz give 800 * 1000000 / 8000
    // = 100000, a tenth of a second. The floor of 1000 keeps a very short recording from spinning:
    // 4 samples would give 500.
    const auto piece = std::chrono::microseconds(
        std::max<int64_t>(1000, static_cast<int64_t>(device->threadSamples.size()) * 1000000 /
                                    std::max<uint32_t>(device->rate, 1)));
    std::unique_lock<std::mutex> hold(w.mutex);
    while (!device->closing) {
        if (device->started) {
            // deliver takes this mutex itself, and the callback may call the platform, so it must
            // be free here.
            hold.unlock();
            deliver(device, device->threadSamples.data(), device->threadSamples.size());
            hold.lock();
            // Only closing cuts this pause short; a stop in the meantime is noticed at the top of
            // the loop.
            w.deviceChanged.wait_for(hold, piece, [&] { return device->closing; });
        } else {
            w.deviceChanged.wait(hold, [&] { return device->closing || device->started; });
        }
    }
}

CaptureDevice* openDevice() {
    std::lock_guard<std::mutex> hold(world().mutex);
    return world().capture.get();
}

}  // namespace

// The pointer is used after openDevice has released the mutex, so the test must not close the
// device on another thread at the same time.
bool feedSamples(const int16_t* samples, size_t count) {
    CaptureDevice* device = openDevice();
    return device != nullptr && deliver(device, samples, count);
}

// May come before captureStart: the thread then sleeps until the device is started. A joinable
// thread means that one was already started for this device, and a second is refused.
bool startDeviceThread(const std::vector<int16_t>& samples) {
    FakeWorld& w = world();
    std::lock_guard<std::mutex> hold(w.mutex);
    CaptureDevice* device = w.capture.get();
    if (device == nullptr || device->thread.joinable() || samples.empty()) {
        return false;
    }
    device->threadSamples = samples;
    device->thread = std::thread(deviceThreadMain, device);
    return true;
}

bool captureIsOpen() {
    return openDevice() != nullptr;
}

bool captureIsRecording() {
    std::lock_guard<std::mutex> hold(world().mutex);
    return world().capture != nullptr && world().capture->started;
}

// The rate last asked for, even when that open was refused, since captureOpen notes it before its
// checks.
uint32_t lastCaptureRate() {
    std::lock_guard<std::mutex> hold(world().mutex);
    return world().captureRate;
}

void setExecutablePath(const std::string& path) {
    std::lock_guard<std::mutex> hold(world().mutex);
    world().executablePath = path;
}

}  // namespace snowtone::fake

// ---- The platform, as the core sees it ------------------------------------------------------

namespace snowtone::platform {

using fake::Op;
using fake::world;

// Scripted ticks go first, one a call: after setTick(5) and scriptTicks({10, 20}) the calls give
// 10, 20, 5, 5.
uint32_t tickCount() {
    auto& w = world();
    std::lock_guard<std::mutex> hold(w.mutex);
    if (!w.scriptedTicks.empty()) {
        uint32_t t = w.scriptedTicks.front();
        w.scriptedTicks.pop_front();
        return t;
    }
    return w.tick;
}

uint32_t systemTimeMs() {
    std::lock_guard<std::mutex> hold(world().mutex);
    return world().systemTime;
}

void postGameNotify(Window*, uint32_t code) {
    auto& w = world();
    {
        std::lock_guard<std::mutex> hold(w.mutex);
        w.notifications.push_back(code);
    }
    // Sent after the lock is released, so that a woken waiter need not block on it again.
    w.posted.notify_all();
}

// The text is stored before the hook runs, so the hook already finds this box in errorBoxes().
void showModalError(Window*, const char* text) {
    std::function<void(const char*)> hook;
    {
        std::lock_guard<std::mutex> hold(world().mutex);
        world().errorBoxes.push_back(text);
        fake::record(world(), fake::fmt("errorBox %s", text));
        hook = world().errorHook;
    }
    if (hook) {
        hook(text);
    }
}

void setStartEnabled(Window*, int enabled) {
    std::lock_guard<std::mutex> hold(world().mutex);
    world().startEnabled.push_back(enabled);
    fake::record(world(), fake::fmt("setStartEnabled %d", enabled));
}

void requestFrame(Window*) {
    std::lock_guard<std::mutex> hold(world().mutex);
    ++world().frameRequests;
    fake::record(world(), "requestFrame");
}

void destroyMainWindow(Window*) {
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> hold(world().mutex);
        fake::record(world(), "destroyMainWindow");
        hook = world().destroyHook;
    }
    if (hook) {
        hook();
    }
}

// A scripted failure is recorded and counted by callCount, but it does not raise aboutDialogs()
// and the hook does not run.
int runAboutDialog(Window*) {
    std::function<void()> hook;
    {
        auto& w = world();
        std::lock_guard<std::mutex> hold(w.mutex);
        fake::record(w, "runAboutDialog");
        if (fake::failsNow(w, Op::AboutDialog)) {
            return 0;
        }
        ++w.abouts;
        hook = w.aboutHook;
    }
    if (hook) {
        hook();
    }
    return 1;
}

// `pixels` holds width * height values, row by row. A negative changedCount means that the whole
// frame changed, and `changed` is then not read.
int presentFrame(Window*, const uint32_t* pixels, int width, int height, const PaintArea& area,
                 const PaintArea* changed, int changedCount) {
    fake::FakeWorld& w = world();
    std::lock_guard<std::mutex> hold(w.mutex);
    fake::record(w, fake::fmt("presentFrame %dx%d %d,%d,%d,%d", width, height, area.left, area.top,
                              area.right, area.bottom));
    ++w.presents;
    // The window is the field's size; a paint shows only its own area of the frame.
    if (w.windowWidth != width || w.windowHeight != height) {
        w.windowWidth = width;
        w.windowHeight = height;
        w.windowPixels.assign(static_cast<size_t>(width) * height, 0u);
        w.keptPixels.assign(static_cast<size_t>(width) * height, 0u);
        // The fresh kept copy is blank, so the changed parts alone would leave holes in it; the
        // first frame of a new size is taken whole.
        changedCount = -1;
    }
    // Right and bottom are exclusive, and parts reaching outside the frame are clipped: left -2
    // and right 3 copy columns 0 to 2. An empty or inverted part copies nothing.
    const auto show = [&](std::vector<uint32_t>& to, const PaintArea& part) {
        for (int y = std::max(part.top, 0); y < std::min(part.bottom, height); ++y) {
            for (int x = std::max(part.left, 0); x < std::min(part.right, width); ++x) {
                to[static_cast<size_t>(y) * width + x] = pixels[static_cast<size_t>(y) * width + x];
            }
        }
    };
    show(w.windowPixels, area);
    // The kept copy takes every part that changed, shown in this paint's area or not.
    if (changedCount < 0) {
        show(w.keptPixels, {0, 0, width, height});
    }
    for (int i = 0; i < changedCount; ++i) {
        show(w.keptPixels, changed[i]);
    }
    return 1;
}

// On a scripted failure `*out` is left as it was.
int midiOpen(MidiOut** out) {
    auto& w = world();
    std::lock_guard<std::mutex> hold(w.mutex);
    fake::record(w, "midiOpen");
    if (fake::failsNow(w, Op::MidiOpen)) {
        return 0;
    }
    w.midi = std::make_unique<MidiOut>();
    *out = w.midi.get();
    return 1;
}

// The call is recorded whatever the handle, but only messages to the open output reach
// midiMessages(). The line pads to six hex digits: 0x90 is written as "midiSend 000090".
void midiSend(MidiOut* out, uint32_t message) {
    auto& w = world();
    std::lock_guard<std::mutex> hold(w.mutex);
    fake::record(w, fake::fmt("midiSend %06x", message), out);
    if (out != nullptr && out == w.midi.get()) {
        w.midiMessages.push_back(message);
    }
}

int midiClose(MidiOut* out) {
    auto& w = world();
    std::lock_guard<std::mutex> hold(w.mutex);
    fake::record(w, "midiClose", out);
    // Asked before the handle is checked, so a close with a wrong handle uses up a call number
    // too. A scripted failure leaves the output open, and a later close can still succeed.
    bool fails = fake::failsNow(w, Op::MidiClose);
    if (out == nullptr || out != w.midi.get()) {
        return 0;
    }
    if (fails) {
        return 0;
    }
    w.midi.reset();
    return 1;
}

int timerStart(uint32_t periodMs, TimerCallback callback, uint32_t* timerId) {
    auto& w = world();
    std::lock_guard<std::mutex> hold(w.mutex);
    fake::record(w, fake::fmt("timerStart %u", periodMs));
    if (fake::failsNow(w, Op::TimerStart)) {
        return 0;
    }
    if (w.timerOwnThread) {
        // The standard-thread timer, whose ids the core then sees. Its first tick may come at
        // once; it waits for this lock, so the timer is known before the tick can stop it.
        uint32_t threadId = 0;
        if (!common::startThreadTimer(periodMs, callback, &threadId)) {
            return 0;
        }
        w.threadTimerId = threadId;
        w.timerId = threadId;
    } else {
        // Timers that the test drives by hand get the ids 1, 2, 3 and so on after a reset.
        w.timerId = w.nextTimerId++;
    }
    w.timerCallback = callback;
    w.timerPeriodMs = periodMs;
    *timerId = w.timerId;
    return 1;
}

// Stops without waiting, as it may run inside the tick itself. A scripted failure changes only the
// answer: the timer has stopped all the same. A second stop, or one with another id, gives 0.
int timerStopFromCallback(uint32_t timerId) {
    auto& w = world();
    std::lock_guard<std::mutex> hold(w.mutex);
    fake::record(w, fake::fmt("timerStop %u", timerId));
    bool fails = fake::failsNow(w, Op::TimerStop);
    if (w.timerCallback == nullptr || timerId != w.timerId) {
        return 0;
    }
    w.timerCallback = nullptr;
    if (w.timerOwnThread && w.threadTimerId != 0) {
        common::stopThreadTimer(w.threadTimerId);
    }
    return fails ? 0 : 1;
}

void timerStopAndWait(uint32_t timerId) {
    auto& w = world();
    std::unique_lock<std::mutex> hold(w.mutex);
    fake::record(w, fake::fmt("timerStopAndWait %u", timerId));
    // Only the id is compared, not whether the timer still runs: after timerStopFromCallback the
    // last tick may be under way, and its thread must still be waited for.
    if (timerId != w.timerId) {
        return;
    }
    w.timerCallback = nullptr;
    const uint32_t threadId = w.timerOwnThread ? w.threadTimerId : 0;
    // A tick under way may need this mutex to finish, for instance to post a notification; holding
    // it through the wait would lock both threads for good.
    hold.unlock();
    if (threadId != 0) {
        common::stopThreadTimerAndWait(threadId);
    }
}

// Refuses a second device while one is open. `*device` is written only on success.
int captureOpen(CaptureDevice** device, uint32_t rate, CaptureCallback callback, void* user) {
    auto& w = world();
    std::lock_guard<std::mutex> hold(w.mutex);
    w.captureRate = rate;
    fake::record(w, fake::fmt("captureOpen %u Hz", rate));
    if (fake::failsNow(w, Op::CaptureOpen) || w.capture != nullptr || device == nullptr ||
        callback == nullptr || rate == 0) {
        return 0;
    }
    w.capture = std::make_unique<CaptureDevice>();
    w.capture->callback = callback;
    w.capture->user = user;
    w.capture->rate = rate;
    *device = w.capture.get();
    return 1;
}

int captureStart(CaptureDevice* device) {
    auto& w = world();
    {
        std::lock_guard<std::mutex> hold(w.mutex);
        fake::record(w, "captureStart");
        // The script is asked first, so calls with a null or stale handle are counted as well.
        if (fake::failsNow(w, Op::CaptureStart) || device == nullptr || device != w.capture.get()) {
            return 0;
        }
        device->started = true;
    }
    w.deviceChanged.notify_all();
    return 1;
}

// A refused or scripted-to-fail stop returns before the flag is cleared, so the device goes on
// recording.
int captureStop(CaptureDevice* device) {
    auto& w = world();
    {
        std::lock_guard<std::mutex> hold(w.mutex);
        fake::record(w, "captureStop");
        if (fake::failsNow(w, Op::CaptureStop) || device == nullptr || device != w.capture.get() ||
            fake::inCaptureCallback) {
            return 0;
        }
        device->started = false;
    }
    // A callback under way ends before the stop returns.
    std::lock_guard<std::mutex> wait(device->delivery);
    return 1;
}

// The order matters: flag the end, wake the thread, join it, let a feedSamples callback finish,
// and only then free the device. The join happens without the mutex, which the thread needs to
// leave its loop. A call refused for its handle or from inside a callback is not counted, unlike
// in captureStop.
int captureClose(CaptureDevice* device) {
    auto& w = world();
    bool fails;
    {
        std::lock_guard<std::mutex> hold(w.mutex);
        fake::record(w, "captureClose");
        if (device == nullptr || device != w.capture.get() || fake::inCaptureCallback) {
            return 0;
        }
        // A failing close reports it, yet the device is gone all the same.
        fails = fake::failsNow(w, Op::CaptureClose);
        device->started = false;
        device->closing = true;
    }
    w.deviceChanged.notify_all();
    if (device->thread.joinable()) {
        device->thread.join();
    }
    { std::lock_guard<std::mutex> wait(device->delivery); }
    std::lock_guard<std::mutex> hold(w.mutex);
    w.capture.reset();
    return fails ? 0 : 1;
}

int executablePath(char* buffer, size_t size) {
    auto& w = world();
    std::lock_guard<std::mutex> hold(w.mutex);
    // The terminator needs a byte too: a path of 10 characters fits from size 11 on. An unset or
    // too long path gives 0 and an empty string, never a cut one.
    if (w.executablePath.empty() || w.executablePath.size() >= size) {
        fake::copyName("", buffer, size);
        return 0;
    }
    fake::copyName(w.executablePath, buffer, size);
    return 1;
}

// As on a POSIX system; here, not in a file of its own, so that it links wherever the rest does.
const char* lastPathSeparator(const char* path) {
    return std::strrchr(path, '/');
}

char pathSeparator() {
    return '/';
}

// Names are gathered first and handed on afterwards, so a listing that fails calls `each` not
// once.
int listFiles(const char* folder, FileNameCallback each, void* data) {
    {
        auto& w = world();
        std::lock_guard<std::mutex> hold(w.mutex);
        fake::record(w, fake::fmt("listFiles %s", folder));
    }
    // In the reverse of the name order, so that a test sees the core put them in order.
    std::vector<std::string> names;
    // The callback is a plain function pointer, so the lambda captures nothing and gets the list
    // through its data pointer.
    if (!common::listRegularFiles(
            folder,
            [](const char* name, void* list) {
                static_cast<std::vector<std::string>*>(list)->push_back(name);
            },
            &names)) {
        return 0;
    }
    std::sort(names.rbegin(), names.rend());
    for (const std::string& name : names) {
        // The pointer is good only until this function returns; a callback that keeps the name
        // must copy it.
        each(name.c_str(), data);
    }
    return 1;
}

}  // namespace snowtone::platform
