// Only the services that the song and voice side of the core call are here: a tool that pulls in
// the window's or the microphone's code needs a real backend, and its link says so.
#include "platform/headless/headless_platform.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/platform.h"

namespace snowtone {

namespace {

struct Headless {
    std::mutex mutex;
    std::atomic<uint32_t> tick{0};
    platform::TimerCallback timer = nullptr;
    uint32_t timerId = 0;
    uint32_t nextTimerId = 1;
};

Headless& world() {
    static Headless headless;
    return headless;
}

}  // namespace

namespace headless {

void reset() {
    std::lock_guard<std::mutex> hold(world().mutex);
    world().tick.store(0);
    world().timer = nullptr;
}

void setTick(uint32_t ms) {
    world().tick.store(ms);
}

bool tickTimer() {
    platform::TimerCallback callback;
    uint32_t id;
    {
        std::lock_guard<std::mutex> hold(world().mutex);
        callback = world().timer;
        id = world().timerId;
    }
    if (callback == nullptr) {
        return false;
    }
    callback(id);
    return true;
}

bool timerRunning() {
    std::lock_guard<std::mutex> hold(world().mutex);
    return world().timer != nullptr;
}

}  // namespace headless

namespace platform {

struct MidiOut {};

uint32_t tickCount() {
    return world().tick.load();
}

uint32_t systemTimeMs() {
    return world().tick.load();
}

// No window: notifications and frames go nowhere.
void postGameNotify(Window*, uint32_t) {}
void requestFrame(Window*) {}

int presentFrame(Window*, const uint32_t*, int, int, const PaintArea&, const PaintArea*, int) {
    return 0;
}

void showModalError(Window*, const char* text) {
    std::fprintf(stderr, "Snowtone Error! %s\n", text);
}

int midiOpen(MidiOut** out) {
    static MidiOut nowhere;
    *out = &nowhere;
    return 1;
}

void midiSend(MidiOut*, uint32_t) {}

int midiClose(MidiOut* out) {
    return out != nullptr ? 1 : 0;
}

int timerStart(uint32_t, TimerCallback callback, uint32_t* timerId) {
    std::lock_guard<std::mutex> hold(world().mutex);
    world().timer = callback;
    world().timerId = world().nextTimerId++;
    *timerId = world().timerId;
    return 1;
}

int timerStopFromCallback(uint32_t timerId) {
    std::lock_guard<std::mutex> hold(world().mutex);
    if (world().timer == nullptr || timerId != world().timerId) {
        return 0;
    }
    world().timer = nullptr;
    return 1;
}

// Ticks run on the caller's thread only, so none can be under way here.
void timerStopAndWait(uint32_t timerId) {
    std::lock_guard<std::mutex> hold(world().mutex);
    if (timerId == world().timerId) {
        world().timer = nullptr;
    }
}

}  // namespace platform
}  // namespace snowtone
