#include "platform/fake/fake_platform.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "app/resource_ids.h"

namespace snowtone::platform {

struct Bitmap {
    std::string name;
    int width;
    int height;
    std::vector<uint32_t> pixels;
};

struct Surface {
    std::string name;
    Bitmap* bitmap;
};

struct Font {
    int height;
};

struct MidiOut {
    int unused;
};

struct CaptureDevice {
    CaptureCallback callback = nullptr;
    void* user = nullptr;
    uint32_t rate = 0;
    bool started = false;  // under the world's mutex: samples are delivered
    bool closing = false;  // the device thread ends
    // Held while a callback runs: one at a time, and what a stop or close waits for.
    std::mutex delivery;
    std::vector<int16_t> threadSamples;
    std::thread thread;  // the device's own recording thread, when a test started it
};

}  // namespace snowtone::platform

namespace snowtone::fake {

using namespace snowtone::platform;

namespace {

struct FakeWorld {
    std::mutex mutex;
    std::condition_variable posted;

    std::array<int, static_cast<size_t>(Op::Count)> counts{};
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
    std::condition_variable deviceChanged;
    std::vector<int> startEnabled;
    int paints = 0;
    int abouts = 0;

    std::vector<std::unique_ptr<Surface>> surfaces;
    std::vector<std::unique_ptr<Bitmap>> bitmaps;
    std::vector<std::unique_ptr<Font>> fonts;
    std::string scoreText;

    std::unique_ptr<MidiOut> midi;
    std::vector<uint32_t> midiMessages;

    TimerCallback timerCallback = nullptr;
    bool timerOwnThread = false;  // ticks come from a thread of the timer's own
    std::thread timerThread;      // the last timer's, in that mode
    bool tickRunning = false;
    uint32_t timerId = 0;
    uint32_t timerPeriodMs = 0;
    uint32_t nextTimerId = 1;

    std::unique_ptr<CaptureDevice> capture;
    uint32_t captureRate = 0;

    std::string executablePath;
};

FakeWorld& world() {
    static FakeWorld* w = new FakeWorld;  // never destroyed: lists may clear after main returns
    return *w;
}

// Counts the call and tells whether it is scripted to fail. Caller holds the mutex.
bool failsNow(FakeWorld& w, Op op) {
    size_t i = static_cast<size_t>(op);
    int n = ++w.counts[i];
    return w.failingAlways[i] || w.failingCalls[i].count(n) > 0;
}

void record(FakeWorld& w, std::string what, const void* object = nullptr) {
    w.calls.push_back({std::move(what), object});
}

std::string nameOf(const Surface* s) {
    return s == nullptr ? "null" : s->name;
}

std::string fmt(const char* format, auto... args) {
    char line[256];
    std::snprintf(line, sizeof line, format, args...);
    return line;
}

bool usable(const Surface* s) {
    return s != nullptr && s->bitmap != nullptr;
}

// The block [x, x+w) x [y, y+h) of dst from src at (sx, sy), clipped to both.
template <typename Combine>
int blit(Surface* dst, int x, int y, int width, int height, Surface* src, int sx, int sy,
         Combine combine) {
    if (!usable(dst) || !usable(src)) {
        return 0;
    }
    Bitmap& d = *dst->bitmap;
    Bitmap& s = *src->bitmap;
    for (int row = 0; row < height; ++row) {
        int dy = y + row, syy = sy + row;
        if (dy < 0 || dy >= d.height || syy < 0 || syy >= s.height) {
            continue;
        }
        for (int col = 0; col < width; ++col) {
            int dx = x + col, sxx = sx + col;
            if (dx < 0 || dx >= d.width || sxx < 0 || sxx >= s.width) {
                continue;
            }
            uint32_t& out = d.pixels[static_cast<size_t>(dy) * d.width + dx];
            out = combine(out, s.pixels[static_cast<size_t>(syy) * s.width + sxx]);
        }
    }
    return 1;
}

Bitmap* newBitmap(FakeWorld& w, std::string name, int width, int height) {
    auto b = std::make_unique<Bitmap>();
    b->name = std::move(name);
    b->width = std::max(width, 0);
    b->height = std::max(height, 0);
    b->pixels.assign(static_cast<size_t>(b->width) * b->height, 0);
    w.bitmaps.push_back(std::move(b));
    return w.bitmaps.back().get();
}

Surface* newSurface(FakeWorld& w, std::string name) {
    w.surfaces.push_back(std::make_unique<Surface>(Surface{std::move(name), nullptr}));
    return w.surfaces.back().get();
}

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
    w.paints = 0;
    w.abouts = 0;
    w.surfaces.clear();
    w.bitmaps.clear();
    w.fonts.clear();
    w.scoreText.clear();
    w.midi.reset();
    w.midiMessages.clear();
    w.timerCallback = nullptr;
    w.timerOwnThread = false;
    if (w.timerThread.joinable()) {
        w.timerThread.detach();  // a test that failed half-way; the thread sees no timer and ends
    }
    w.tickRunning = false;
    w.timerId = 0;
    w.timerPeriodMs = 0;
    w.nextTimerId = 1;
    if (w.capture) {
        // A test that ended with the device open: its threads are let go, and it is leaked
        // with them.
        w.capture->closing = true;
        w.deviceChanged.notify_all();
        if (w.capture->thread.joinable()) {
            w.capture->thread.detach();
        }
        (void)w.capture.release();
    }
    w.captureRate = 0;
    w.executablePath.clear();
}

void failCall(Op op, int callNumber) {
    std::lock_guard<std::mutex> hold(world().mutex);
    world().failingCalls[static_cast<size_t>(op)].insert(callNumber);
}

void failAlways(Op op) {
    std::lock_guard<std::mutex> hold(world().mutex);
    world().failingAlways[static_cast<size_t>(op)] = true;
}

void stopFailing(Op op) {
    std::lock_guard<std::mutex> hold(world().mutex);
    world().failingAlways[static_cast<size_t>(op)] = false;
    world().failingCalls[static_cast<size_t>(op)].clear();
}

int callCount(Op op) {
    std::lock_guard<std::mutex> hold(world().mutex);
    return world().counts[static_cast<size_t>(op)];
}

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

std::vector<uintptr_t> drainNotifications() {
    std::lock_guard<std::mutex> hold(world().mutex);
    std::vector<uintptr_t> out;
    out.swap(world().notifications);
    return out;
}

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

int paintRequests() {
    std::lock_guard<std::mutex> hold(world().mutex);
    return world().paints;
}

int aboutDialogs() {
    std::lock_guard<std::mutex> hold(world().mutex);
    return world().abouts;
}

Surface* makeSurface(const char* name, int width, int height) {
    FakeWorld& w = world();
    std::lock_guard<std::mutex> hold(w.mutex);
    Surface* s = newSurface(w, name);
    s->bitmap = newBitmap(w, std::string(name) + ".bitmap", width, height);
    return s;
}

uint32_t pixel(Surface* surface, int x, int y) {
    Bitmap& b = *surface->bitmap;
    return b.pixels.at(static_cast<size_t>(y) * b.width + x);
}

void setPixel(Surface* surface, int x, int y, uint32_t rgb) {
    Bitmap& b = *surface->bitmap;
    b.pixels.at(static_cast<size_t>(y) * b.width + x) = rgb;
}

void fillSurface(Surface* surface, uint32_t rgb) {
    std::fill(surface->bitmap->pixels.begin(), surface->bitmap->pixels.end(), rgb);
}

std::string lastScoreText() {
    std::lock_guard<std::mutex> hold(world().mutex);
    return world().scoreText;
}

std::vector<uint32_t> midiMessages() {
    std::lock_guard<std::mutex> hold(world().mutex);
    return world().midiMessages;
}

bool midiIsOpen() {
    std::lock_guard<std::mutex> hold(world().mutex);
    return world().midi != nullptr;
}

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

thread_local bool inCaptureCallback = false;

// Hands `count` samples to the game's callback on this thread, as the device's thread would;
// false while the device is not recording.
bool deliver(CaptureDevice* device, const int16_t* samples, size_t count) {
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
    const auto piece = std::chrono::microseconds(
        std::max<int64_t>(1000, static_cast<int64_t>(device->threadSamples.size()) * 1000000 /
                                    std::max<uint32_t>(device->rate, 1)));
    std::unique_lock<std::mutex> hold(w.mutex);
    while (!device->closing) {
        if (device->started) {
            hold.unlock();
            deliver(device, device->threadSamples.data(), device->threadSamples.size());
            hold.lock();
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

bool feedSamples(const int16_t* samples, size_t count) {
    CaptureDevice* device = openDevice();
    return device != nullptr && deliver(device, samples, count);
}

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

void postGameNotify(Window*, uintptr_t code) {
    auto& w = world();
    {
        std::lock_guard<std::mutex> hold(w.mutex);
        w.notifications.push_back(code);
    }
    w.posted.notify_all();
}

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

void requestPaint(Window*) {
    std::lock_guard<std::mutex> hold(world().mutex);
    ++world().paints;
    fake::record(world(), "requestPaint");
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

int loadString(int resourceId, char* buffer, size_t size) {
    static const std::pair<int, const char*> strings[] = {{IDS_TITLE, "Snowtone"},
                                                          {IDS_CLASS_NAME, "SNOWTONE"}};
    auto& w = world();
    std::lock_guard<std::mutex> hold(w.mutex);
    fake::record(w, fake::fmt("loadString %d", resourceId));
    for (const auto& [id, text] : strings) {
        if (id == resourceId) {
            fake::copyName(text, buffer, size);
            return 1;
        }
    }
    fake::copyName("", buffer, size);
    return 0;
}

Surface* createSurface() {
    auto& w = world();
    std::lock_guard<std::mutex> hold(w.mutex);
    if (fake::failsNow(w, Op::CreateSurface)) {
        return nullptr;
    }
    Surface* s = fake::newSurface(w, fake::fmt("surface%zu", w.surfaces.size() + 1));
    fake::record(w, "createSurface " + s->name, s);
    return s;
}

Surface* createDisplaySurface() {
    auto& w = world();
    std::lock_guard<std::mutex> hold(w.mutex);
    if (fake::failsNow(w, Op::CreateSurface)) {
        return nullptr;
    }
    Surface* s = fake::newSurface(w, "display");
    fake::record(w, "createDisplaySurface", s);
    return s;
}

Bitmap* createBitmap(int width, int height) {
    auto& w = world();
    std::lock_guard<std::mutex> hold(w.mutex);
    if (fake::failsNow(w, Op::CreateBitmap)) {
        return nullptr;
    }
    Bitmap* b = fake::newBitmap(w, fake::fmt("bitmap%dx%d", width, height), width, height);
    fake::record(w, "createBitmap " + b->name, b);
    return b;
}

Bitmap* loadPicture(int resourceId) {
    auto& w = world();
    std::lock_guard<std::mutex> hold(w.mutex);
    if (fake::failsNow(w, Op::LoadPicture)) {
        return nullptr;
    }
    // The keyboard strip is the one wide picture; every other picture is one sprite cell.
    bool keyboard = resourceId == IDB_KEYBOARD;
    Bitmap* b = fake::newBitmap(w, fake::fmt("picture%d", resourceId), keyboard ? 640 : 64, 64);
    std::fill(b->pixels.begin(), b->pixels.end(), 0x010000u * static_cast<uint32_t>(resourceId));
    fake::record(w, "loadPicture " + b->name, b);
    return b;
}

int selectBitmap(Surface* surface, Bitmap* bitmap) {
    {
        std::lock_guard<std::mutex> hold(world().mutex);
        fake::record(world(),
                     "selectBitmap " + fake::nameOf(surface) + " <- " +
                         (bitmap ? bitmap->name : std::string("null")),
                     surface);
    }
    if (surface == nullptr || bitmap == nullptr) {
        return 0;
    }
    surface->bitmap = bitmap;
    return 1;
}

Font* createScoreFont(int height) {
    auto& w = world();
    std::lock_guard<std::mutex> hold(w.mutex);
    if (fake::failsNow(w, Op::CreateFont)) {
        return nullptr;
    }
    w.fonts.push_back(std::make_unique<Font>(Font{height}));
    fake::record(w, fake::fmt("createScoreFont %d", height), w.fonts.back().get());
    return w.fonts.back().get();
}

void releaseSurface(Surface* surface) {
    std::lock_guard<std::mutex> hold(world().mutex);
    fake::record(world(), "releaseSurface " + fake::nameOf(surface), surface);
}

void releaseBitmap(Bitmap* bitmap) {
    std::lock_guard<std::mutex> hold(world().mutex);
    fake::record(world(), "releaseBitmap " + (bitmap ? bitmap->name : std::string("null")), bitmap);
}

void releaseFont(Font* font) {
    std::lock_guard<std::mutex> hold(world().mutex);
    fake::record(world(), "releaseFont", font);
}

int fillBlack(Surface* dst, int left, int top, int right, int bottom) {
    {
        std::lock_guard<std::mutex> hold(world().mutex);
        fake::record(world(),
                     fake::fmt("fillBlack %s %d,%d,%d,%d", fake::nameOf(dst).c_str(), left, top,
                               right, bottom),
                     dst);
    }
    if (!fake::usable(dst)) {
        return 0;
    }
    Bitmap& b = *dst->bitmap;
    for (int y = std::max(top, 0); y < std::min(bottom, b.height); ++y) {
        for (int x = std::max(left, 0); x < std::min(right, b.width); ++x) {
            b.pixels[static_cast<size_t>(y) * b.width + x] = 0;
        }
    }
    return 1;
}

int copyBlit(Surface* dst, int x, int y, int width, int height, Surface* src, int sx, int sy) {
    {
        std::lock_guard<std::mutex> hold(world().mutex);
        fake::record(world(),
                     fake::fmt("copyBlit %s %d,%d %dx%d <- %s %d,%d", fake::nameOf(dst).c_str(), x,
                               y, width, height, fake::nameOf(src).c_str(), sx, sy),
                     dst);
    }
    return fake::blit(dst, x, y, width, height, src, sx, sy,
                      [](uint32_t, uint32_t s) { return s; });
}

int orBlit(Surface* dst, int x, int y, int width, int height, Surface* src, int sx, int sy) {
    {
        std::lock_guard<std::mutex> hold(world().mutex);
        fake::record(world(),
                     fake::fmt("orBlit %s %d,%d %dx%d <- %s %d,%d", fake::nameOf(dst).c_str(), x, y,
                               width, height, fake::nameOf(src).c_str(), sx, sy),
                     dst);
    }
    return fake::blit(dst, x, y, width, height, src, sx, sy,
                      [](uint32_t d, uint32_t s) { return d | s; });
}

int drawScoreText(Surface* dst, Font* font, const char* text, int left, int top, int right,
                  int bottom) {
    {
        std::lock_guard<std::mutex> hold(world().mutex);
        world().scoreText = text;
        fake::record(world(),
                     fake::fmt("drawScoreText %s \"%s\" %d,%d,%d,%d", fake::nameOf(dst).c_str(),
                               text, left, top, right, bottom),
                     dst);
    }
    if (!fake::usable(dst) || font == nullptr) {
        return 0;
    }
    // Opaque white cells, 8 pixels a character and one font height tall, centred on the box.
    Bitmap& b = *dst->bitmap;
    int width = 8 * static_cast<int>(std::strlen(text));
    int x0 = (left + right) / 2 - width / 2;
    for (int y = top; y < top + font->height; ++y) {
        for (int x = x0; x < x0 + width; ++x) {
            if (x >= 0 && x < b.width && y >= 0 && y < b.height) {
                b.pixels[static_cast<size_t>(y) * b.width + x] = 0xFFFFFF;
            }
        }
    }
    return 1;
}

int presentBlit(const Paint& paint, Surface* back) {
    {
        std::lock_guard<std::mutex> hold(world().mutex);
        fake::record(
            world(),
            fake::fmt("presentBlit %s %d,%d,%d,%d <- %s", fake::nameOf(paint.target).c_str(),
                      paint.left, paint.top, paint.right, paint.bottom, fake::nameOf(back).c_str()),
            paint.target);
    }
    return fake::blit(paint.target, paint.left, paint.top, paint.right - paint.left,
                      paint.bottom - paint.top, back, paint.left, paint.top,
                      [](uint32_t, uint32_t s) { return s; });
}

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

int timerBeginResolution(uint32_t ms) {
    auto& w = world();
    std::lock_guard<std::mutex> hold(w.mutex);
    fake::record(w, fake::fmt("timerBeginResolution %u", ms));
    return fake::failsNow(w, Op::TimerBeginResolution) ? 0 : 1;
}

int timerEndResolution(uint32_t ms) {
    auto& w = world();
    std::lock_guard<std::mutex> hold(w.mutex);
    fake::record(w, fake::fmt("timerEndResolution %u", ms));
    return fake::failsNow(w, Op::TimerEndResolution) ? 0 : 1;
}

namespace {

// A real timer's thread, for the tests that need one: a tick every period, one at a time, until
// the timer is stopped.
void timerThreadMain(uint32_t id, std::chrono::milliseconds period) {
    auto& w = world();
    std::unique_lock<std::mutex> hold(w.mutex);
    auto due = std::chrono::steady_clock::now() + period;
    for (;;) {
        w.deviceChanged.wait_until(hold, due, [&] { return w.timerId != id || !w.timerCallback; });
        if (w.timerId != id || w.timerCallback == nullptr) {
            return;
        }
        if (std::chrono::steady_clock::now() < due) {
            continue;
        }
        TimerCallback callback = w.timerCallback;
        w.tickRunning = true;
        hold.unlock();
        callback(id);
        hold.lock();
        w.tickRunning = false;
        due += period;
    }
}

// Joins the last timer's thread unless it is this one; called with the mutex unlocked.
void joinTimerThread(std::unique_lock<std::mutex>& hold) {
    auto& w = world();
    if (!w.timerThread.joinable() || w.timerThread.get_id() == std::this_thread::get_id()) {
        return;
    }
    std::thread thread = std::move(w.timerThread);
    w.deviceChanged.notify_all();
    hold.unlock();
    thread.join();
    hold.lock();
}

}  // namespace

int timerStart(uint32_t periodMs, TimerCallback callback, uint32_t* timerId) {
    auto& w = world();
    std::unique_lock<std::mutex> hold(w.mutex);
    fake::record(w, fake::fmt("timerStart %u", periodMs));
    if (fake::failsNow(w, Op::TimerStart)) {
        return 0;
    }
    if (w.timerOwnThread) {
        joinTimerThread(hold);
    }
    w.timerCallback = callback;
    w.timerId = w.nextTimerId++;
    w.timerPeriodMs = periodMs;
    *timerId = w.timerId;
    if (w.timerOwnThread) {
        w.timerThread =
            std::thread(timerThreadMain, w.timerId, std::chrono::milliseconds(periodMs));
    }
    return 1;
}

int timerStopFromCallback(uint32_t timerId) {
    auto& w = world();
    std::lock_guard<std::mutex> hold(w.mutex);
    fake::record(w, fake::fmt("timerStop %u", timerId));
    bool fails = fake::failsNow(w, Op::TimerStop);
    if (w.timerCallback == nullptr || timerId != w.timerId) {
        return 0;
    }
    w.timerCallback = nullptr;
    w.deviceChanged.notify_all();
    return fails ? 0 : 1;
}

void timerStopAndWait(uint32_t timerId) {
    auto& w = world();
    std::unique_lock<std::mutex> hold(w.mutex);
    fake::record(w, fake::fmt("timerStopAndWait %u", timerId));
    if (timerId == w.timerId) {
        w.timerCallback = nullptr;
        joinTimerThread(hold);
    }
}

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
        if (fake::failsNow(w, Op::CaptureStart) || device == nullptr || device != w.capture.get()) {
            return 0;
        }
        device->started = true;
    }
    w.deviceChanged.notify_all();
    return 1;
}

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
    if (w.executablePath.empty() || w.executablePath.size() >= size) {
        fake::copyName("", buffer, size);
        return 0;
    }
    fake::copyName(w.executablePath, buffer, size);
    return 1;
}

const char* lastPathSeparator(const char* path) {
    return std::strrchr(path, '/');
}

char pathSeparator() {
    return '/';
}

int listFiles(const char* folder, FileNameCallback each, void* data) {
    {
        auto& w = world();
        std::lock_guard<std::mutex> hold(w.mutex);
        fake::record(w, fake::fmt("listFiles %s", folder));
    }
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) {
        return 0;
    }
    // In the reverse of the name order, so that a test sees the core put them in order.
    std::vector<std::string> names;
    for (const auto& entry : entries) {
        if (entry.is_regular_file(error)) {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.rbegin(), names.rend());
    for (const std::string& name : names) {
        each(name.c_str(), data);
    }
    return 1;
}

}  // namespace snowtone::platform
