// Checks the Windows backend against the real system, under Wine on the test machines: the parts
// that the game itself cannot show there, since it opens no microphone without a MIDI device.
//   backend_check timer              the periodic timer: its period, one tick at a time, the stop
//                                    from a tick, the stop that waits, and no deadlock with a box
//   backend_check box                a tick's error box, shown by the UI thread over the window
//                                    while the tick waits, until the player closes it
//   backend_check repaint            a window that asks for a paint after every paint, as the
//                                    game does, shows the About box and then an error box at once
//   backend_check frames             the game's own window, idle and then full of sprites: how
//                                    many frames it draws a second, and what that costs
//   backend_check words SONG SECONDS the game's own window showing SONG's words as its clock
//                                    runs, without a MIDI device (which Wine here has not):
//                                    prints "showing" after SECONDS and goes on for 8 s more
//   backend_check device             the microphone's promises where they are hard to keep: a
//                                    stop while a callback lingers, and nothing of the device
//                                    left behind by a close
//   backend_check capture LANE...    the microphone: samples on a thread of their own, none
//                                    after a stop or a close, then
//                                    the game's capture, pitch thread and NOTIFY_PITCH, until each
//                                    LANE in turn has come three times in a row
// Prints what it measured and "ok" last; exit code 0 on success.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "app/game_state.h"
#include "app/main_window.h"
#include "platform/common/ui_jobs.h"
#include "platform/platform.h"
#include "platform/win32/win32_backend.h"
#include "playfield/frame.h"
#include "playfield/sprite_list.h"
#include "song/midi_reader.h"
#include "voice/capture.h"

// Every allocation of the program is counted, so that a check can tell what a call left behind.
std::atomic<long> liveAllocations{0};

void* operator new(size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    ++liveAllocations;
    return block;
}

void operator delete(void* block) noexcept {
    if (block != nullptr) {
        --liveAllocations;
        std::free(block);
    }
}

void operator delete(void* block, size_t) noexcept {
    operator delete(block);
}

namespace snowtone {
namespace {

using namespace platform;

constexpr uint32_t PERIOD_MS = 25;

int failures = 0;

void check(bool good, const char* what) {
    std::printf("%s %s\n", good ? "pass" : "FAIL", what);
    std::fflush(stdout);
    if (!good) {
        ++failures;
    }
}

double nowMs() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return 1000.0 * static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Waits, pumping this thread's messages, until `done` holds or `timeoutMs` has passed.
template <typename Done>
bool pumpUntil(Done done, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > timeoutMs) {
            return false;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        MSG message;
        // A window that always asks for another paint always has a message waiting.
        while (!done() && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    return true;
}

// ---- the window that receives what the game's threads post

std::atomic<int> pitchNotices{0};
std::atomic<bool> captureClosedNotice{false};
std::vector<int32_t> wantedLanes;
size_t wantedIndex = 0;
int inARow = 0;

LRESULT CALLBACK checkWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == win32::WM_GAME_NOTIFY) {
        const uint32_t code = win32::gameNotifyCode(wParam);
        if (code == NOTIFY_PITCH) {
            const int32_t lane = state.detectedLane.load();
            std::printf("pitch lane %d\n", lane);
            if (wantedIndex < wantedLanes.size()) {
                inARow = lane == wantedLanes[wantedIndex] ? inARow + 1 : 0;
                if (inARow == 3) {
                    std::printf("got lane %d\n", lane);
                    ++wantedIndex;
                    inARow = 0;
                }
            }
            std::fflush(stdout);
            ++pitchNotices;
        } else if (code == NOTIFY_CAPTURE_CLOSED) {
            captureClosedNotice = true;
        }
        onGameNotify(code);
        return 0;
    }
    if (message == win32::WM_RUN_UI_JOBS) {
        runWaitingUiJobs();
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// A window of its own class with `procedure`; shown on the screen when `title` is given.
HWND makeWindow(WNDPROC procedure, const char* className, const char* title = nullptr) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = className;
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    RegisterClassA(&windowClass);
    const HWND window =
        CreateWindowExA(0, className, title != nullptr ? title : className, WS_OVERLAPPEDWINDOW,
                        100, 100, 400, 300, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (title != nullptr) {
        ShowWindow(window, SW_SHOWNORMAL);
        UpdateWindow(window);
    }
    return window;
}

// ---- timer

struct TickLog {
    std::atomic<int> count{0};
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> stopResult{-1};
    std::atomic<uint32_t> seenId{0};
    std::atomic<bool> wrongId{false};
    std::atomic<bool> wrongThread{false};
    double at[256] = {};
    HANDLE done = nullptr;
};

constexpr int PERIOD_TICKS = 80;
TickLog periodLog;
DWORD mainThreadId = 0;

void periodTick(uint32_t timerId) {
    const int n = periodLog.count.load();
    if (periodLog.inside.exchange(1) != 0) {
        ++periodLog.overlaps;
    }
    uint32_t expected = 0;
    if (!periodLog.seenId.compare_exchange_strong(expected, timerId) && expected != timerId) {
        periodLog.wrongId = true;
    }
    if (GetCurrentThreadId() == mainThreadId) {
        periodLog.wrongThread = true;
    }
    if (n < 256) {
        periodLog.at[n] = nowMs();
    }
    // One long tick: the next may not start while it runs.
    if (n == 10) {
        Sleep(3 * PERIOD_MS);
    }
    periodLog.count = n + 1;
    if (n + 1 == PERIOD_TICKS) {
        periodLog.stopResult = timerStopFromCallback(timerId);
        SetEvent(periodLog.done);
    }
    periodLog.inside = 0;
}

TickLog slowLog;

void slowTick(uint32_t) {
    slowLog.inside = 1;
    Sleep(4 * PERIOD_MS);
    ++slowLog.count;
    slowLog.inside = 0;
}

HWND boxOwner = nullptr;
std::atomic<int> boxAsked{0};
std::atomic<int> boxReturned{0};

void boxTick(uint32_t) {
    if (boxAsked.exchange(1) == 0) {
        // The UI thread is about to wait for this tick instead of showing the box.
        showModalError(win32::fromHwnd(boxOwner), "a box that teardown never shows");
        boxReturned = 1;
    }
}

int checkTimer() {
    mainThreadId = GetCurrentThreadId();
    win32::setUiThread();
    boxOwner = makeWindow(checkWindowProc, "SnowtoneTimerCheck");

    periodLog.done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const double started = nowMs();
    uint32_t id = 0;
    const int startedOk = timerStart(PERIOD_MS, periodTick, &id);
    check(startedOk == 1 && id != 0, "the periodic timer starts");
    const bool finished = WaitForSingleObject(periodLog.done, 30000) == WAIT_OBJECT_0;
    check(finished, "the timer ticks 80 times");
    // Any tick after the stop would come within a few periods.
    Sleep(10 * PERIOD_MS);
    check(periodLog.count.load() == PERIOD_TICKS, "no tick after the stop from inside a tick");
    check(periodLog.stopResult.load() == 1, "the stop from inside a tick reports success");
    check(periodLog.overlaps.load() == 0, "ticks never overlap, even after a long one");
    check(!periodLog.wrongId.load() && periodLog.seenId.load() == id,
          "each tick is given its timer's id");
    check(!periodLog.wrongThread.load(), "ticks run on a thread of their own");

    std::vector<double> gaps;
    for (int i = 1; i < std::min(PERIOD_TICKS, 256); ++i) {
        // The gaps around the long tick measure that tick, not the period.
        if (i != 11 && i != 12) {
            gaps.push_back(periodLog.at[i] - periodLog.at[i - 1]);
        }
    }
    std::sort(gaps.begin(), gaps.end());
    const double median = gaps[gaps.size() / 2];
    const double first = periodLog.at[0] - started;
    std::printf("period median %.2f ms, shortest %.2f, longest %.2f; first tick after %.2f ms\n",
                median, gaps.front(), gaps.back(), first);
    check(median > 0.8 * PERIOD_MS && median < 1.6 * PERIOD_MS, "the ticks keep the period");
    check(first > 0.5 * PERIOD_MS, "the first tick comes after one period, not at once");

    slowLog.count = 0;
    uint32_t slowId = 0;
    check(timerStart(PERIOD_MS, slowTick, &slowId) == 1, "a second timer starts");
    const DWORD waitStart = GetTickCount();
    while (slowLog.inside.load() == 0 && GetTickCount() - waitStart < 10000) {
        Sleep(1);
    }
    check(slowLog.inside.load() == 1, "a slow tick is under way");
    timerStopAndWait(slowId);
    check(slowLog.inside.load() == 0, "stop and wait returns after the tick under way");
    const int afterStop = slowLog.count.load();
    Sleep(10 * PERIOD_MS);
    check(slowLog.count.load() == afterStop, "no tick after stop and wait");

    uint32_t boxId = 0;
    check(timerStart(PERIOD_MS, boxTick, &boxId) == 1, "a third timer starts");
    const DWORD boxStart = GetTickCount();
    while (boxAsked.load() == 0 && GetTickCount() - boxStart < 10000) {
        Sleep(1);
    }
    timerStopAndWait(boxId);
    check(boxReturned.load() == 1,
          "a tick that asks for a box while the UI thread waits for it goes on without it");
    pumpUntil([] { return false; }, 100);
    return failures == 0 ? 0 : 1;
}

// ---- an error box asked for by a tick

std::atomic<int> boxTicks{0};
std::atomic<int> boxClosed{0};
std::atomic<int> pausedWhileOpen{-1};

void errorBoxTick(uint32_t) {
    if (boxTicks.fetch_add(1) == 0) {
        showErrorBox("Could not close Midi out.");
        boxClosed = 1;
    }
}

LRESULT CALLBACK boxOwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER) {
        // Delivered by the box's modal loop, which runs on this thread while the tick waits.
        // Looked at only while the box is up: just before and after it, the tick moves the pause.
        const HWND box = FindWindowA("#32770", "Snowtone Error!");
        if (box != nullptr && IsWindowVisible(box)) {
            const int paused = state.paused.load();
            if (pausedWhileOpen.load() != 0) {
                pausedWhileOpen = paused;
            }
        }
        return 0;
    }
    return checkWindowProc(window, message, wParam, lParam);
}

int checkErrorBox() {
    win32::setUiThread();
    const HWND owner = makeWindow(boxOwnerProc, "SnowtoneBoxOwner", "backend check");
    SetTimer(owner, 1, 50, nullptr);
    state.mainWindow = win32::fromHwnd(owner);
    uint32_t id = 0;
    check(timerStart(PERIOD_MS, errorBoxTick, &id) == 1, "the timer starts");
    std::printf("waiting for the box\n");
    std::fflush(stdout);
    const bool closed = pumpUntil([] { return boxClosed.load() == 1; }, 90000);
    check(closed, "the tick goes on once the box has been closed");
    check(pausedWhileOpen.load() == 1, "the game is paused while the box is open");
    check(state.paused.load() == 0, "and runs again after it");
    timerStopAndWait(id);
    return failures == 0 ? 0 : 1;
}

// ---- boxes over a window that never stops painting

std::atomic<int> paints{0};

LRESULT CALLBACK busyWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        FillRect(paint.hdc, &paint.rcPaint, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        EndPaint(window, &paint);
        ++paints;
        requestFrame(win32::fromHwnd(window));
        return 0;
    }
    if (message == WM_ERASEBKGND) {
        return 1;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int checkBusyWindow() {
    win32::setUiThread();
    const HWND window = makeWindow(busyWindowProc, "SnowtoneBusyWindow", "always painting");
    check(pumpUntil([] { return paints.load() > 100; }, 20000), "the window paints on and on");
    std::printf("showing the About box\n");
    std::fflush(stdout);
    check(runAboutDialog(win32::fromHwnd(window)) == 1, "the About box was shown and closed");
    std::printf("showing the error box\n");
    std::fflush(stdout);
    showModalError(win32::fromHwnd(window), "Unable to load midi files.");
    std::printf("closed\n");
    std::fflush(stdout);
    return failures == 0 ? 0 : 1;
}

// ---- the game's window, as the game paints it

std::atomic<int> gamePaints{0};

LRESULT CALLBACK countingWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        ++gamePaints;
    }
    return mainWindowProc(window, message, wParam, lParam);
}

double processCpuMs() {
    FILETIME created, ended, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    const auto ms = [](const FILETIME& t) {
        return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) |
                                   t.dwLowDateTime) /
               10000.0;
    };
    return ms(kernel) + ms(user);
}

// Paints a second and the share of a core that this process took over `seconds`.
void measureFrames(const char* what, double seconds, double& perSecond, double& cpuShare) {
    const int paintsBefore = gamePaints.load();
    const double cpuBefore = processCpuMs();
    const double start = nowMs();
    pumpUntil([&] { return nowMs() - start >= seconds * 1000.0; }, 60000);
    const double elapsed = nowMs() - start;
    perSecond = 1000.0 * (gamePaints.load() - paintsBefore) / elapsed;
    cpuShare = (processCpuMs() - cpuBefore) / elapsed;
    std::printf("%s: %.1f frames a second, %.0f%% of a core\n", what, perSecond, 100.0 * cpuShare);
    std::fflush(stdout);
}

int checkFrames() {
    win32::setUiThread();
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    loadWindowTexts();
    registerMainClass(instance);
    check(createMainWindow(instance, SW_SHOWNORMAL) == 1, "the game's window opens");
    const HWND window = win32::toHwnd(state.mainWindow);
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(countingWindowProc));
    check(pumpUntil([] { return gamePaints.load() > 0; }, 20000), "the window paints");
    pumpUntil([] { return false; }, 300);

    double idleRate = 0, idleCpu = 0;
    measureFrames("idle", 3.0, idleRate, idleCpu);
    // About as many sprites as a busy song has on the field at once, standing still.
    {
        std::lock_guard<std::mutex> hold(spriteLock);
        for (int i = 0; i < 24; ++i) {
            elves.add(static_cast<float>(24 * i), static_cast<float>(10 * i), 64, 64, 0, 0);
            presents.add(static_cast<float>(24 * i + 12), static_cast<float>(10 * i + 5), 64, 64, 0,
                         0);
        }
    }
    wantFrame();
    double busyRate = 0, busyCpu = 0;
    measureFrames("with sprites", 3.0, busyRate, busyCpu);
    // Nothing to change, nothing drawn; with sprites on the field, paced to the display: near its
    // rate, never as fast as the machine can go.
    check(idleRate < 1, "an idle game draws nothing");
    check(busyRate > 30 && busyRate < 90,
          "one full of sprites draws as often as the display shows");

    // The frames stop while the game is paused, and start again after it.
    state.paused.store(1);
    pumpUntil([] { return false; }, 200);
    const int pausedAt = gamePaints.load();
    pumpUntil([] { return false; }, 500);
    check(gamePaints.load() - pausedAt <= 1, "no frames while paused");
    state.paused.store(0);
    wantFrame();
    const int resumedAt = gamePaints.load();
    check(pumpUntil([&] { return gamePaints.load() - resumedAt > 10; }, 5000),
          "the frames run again after the pause");

    DestroyWindow(window);
    return failures == 0 ? 0 : 1;
}

// ---- the words of a song, on the game's own window

int checkWords(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: backend_check words SONG SECONDS\n");
        return 2;
    }
    const double seconds = std::atof(argv[3]);
    win32::setUiThread();
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    loadWindowTexts();
    registerMainClass(instance);
    check(createMainWindow(instance, SW_SHOWNORMAL) == 1, "the game's window opens");
    check(loadSong(argv[2]) == 1, "the song loads");
    // The song's clock as the timer would run it, at the first tempo, with nothing sent.
    const uint32_t perPeriod = settings.ticksPerPeriod;
    state.songPlaying.store(1);
    const double start = nowMs();
    auto run = [&](double until) {
        pumpUntil(
            [&] {
                const double ms = nowMs() - start;
                state.songClock.store(static_cast<int32_t>(ms / settings.timerPeriodMs) *
                                      static_cast<int32_t>(perPeriod));
                wantFrame();
                return ms >= until;
            },
            static_cast<DWORD>(until + 60000));
    };
    run(seconds * 1000.0);
    std::printf("showing\n");
    std::fflush(stdout);
    run(seconds * 1000.0 + 8000.0);
    state.songPlaying.store(0);
    DestroyWindow(win32::toHwnd(state.mainWindow));
    return failures == 0 ? 0 : 1;
}

// ---- capture

struct OrderLog {
    std::atomic<int> calls{0};
    std::atomic<long> samples{0};
    std::atomic<int> afterStop{0};  // counted while `stopped` is set
    std::atomic<bool> stopped{false};
    std::atomic<int> onCallerThread{0};
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> sound{0};
    std::atomic<int> insideStops{0};  // a stop from inside the callback that did not refuse
    std::atomic<bool> tryStopInside{false};
    CaptureDevice* device = nullptr;
};
OrderLog order;

void orderCallback(const int16_t* samples, size_t count, void*) {
    if (order.inside.exchange(1) != 0) {
        ++order.overlaps;
    }
    if (order.stopped.load()) {
        ++order.afterStop;
    }
    if (GetCurrentThreadId() == mainThreadId) {
        ++order.onCallerThread;
    }
    for (size_t i = 0; i < count; ++i) {
        if (samples[i] > 1000 || samples[i] < -1000) {
            ++order.sound;
            break;
        }
    }
    if (order.tryStopInside.exchange(false) && captureStop(order.device) != 0) {
        ++order.insideStops;
    }
    order.samples += static_cast<long>(count);
    ++order.calls;
    order.inside = 0;
}

void checkCaptureOrder() {
    CaptureDevice* device = nullptr;
    const int opened = captureOpen(&device, 8000, orderCallback, nullptr);
    check(opened == 1, "the default microphone opens at 8000 Hz");
    if (!opened) {
        return;
    }
    order.device = device;
    Sleep(300);
    check(order.calls.load() == 0, "nothing comes before the start");
    check(captureStart(device) == 1, "recording starts");
    // A second and a half of sound.
    const bool filled = pumpUntil([] { return order.samples.load() >= 12000; }, 20000);
    check(filled, "samples come");
    order.tryStopInside = true;
    pumpUntil([] { return !order.tryStopInside.load(); }, 5000);
    check(order.insideStops.load() == 0, "a stop from inside the callback refuses");
    check(captureStop(device) == 1, "the stop succeeds");
    check(order.inside.load() == 0, "no callback runs when the stop has returned");
    order.stopped = true;
    Sleep(300);
    check(order.afterStop.load() == 0, "nothing comes after the stop");
    order.stopped = false;
    const long before = order.samples.load();
    check(captureStart(device) == 1, "recording starts again");
    check(pumpUntil([&] { return order.samples.load() >= before + 4000; }, 20000),
          "and samples come again");
    check(captureClose(device) == 1, "the device closes");
    check(order.inside.load() == 0, "no callback runs when the close has returned");
    order.stopped = true;
    Sleep(300);
    check(order.afterStop.load() == 0, "nothing comes after the close");
    check(order.overlaps.load() == 0, "one callback at a time");
    check(order.onCallerThread.load() == 0, "samples come on a thread of the backend's own");
    check(order.sound.load() > 0, "the samples hold the tone, not silence");
}

// ---- the device's promises under pressure

struct PromiseLog {
    std::atomic<int> calls{0};
    std::atomic<int> running{0};
    std::atomic<bool> stopped{false};
    std::atomic<int> afterStop{0};
    HANDLE entered = nullptr;  // set when the first callback has begun
    DWORD holdMs = 0;          // how long the first callback lingers
};
PromiseLog promise;

void promiseCallback(const int16_t*, size_t, void*) {
    ++promise.running;
    if (promise.stopped.load()) {
        ++promise.afterStop;
    }
    if (promise.calls.fetch_add(1) == 0) {
        SetEvent(promise.entered);
        Sleep(promise.holdMs);
    }
    --promise.running;
}

DWORD WINAPI stopThread(void* device) {
    return static_cast<DWORD>(captureStop(static_cast<CaptureDevice*>(device)));
}

// The stop on a thread of its own, so that a stop that never returns is a failure, not a hang.
bool stopWithin(CaptureDevice* device, DWORD timeoutMs) {
    const HANDLE thread = CreateThread(nullptr, 0, stopThread, device, 0, nullptr);
    const bool returned = WaitForSingleObject(thread, timeoutMs) == WAIT_OBJECT_0;
    DWORD result = 0;
    GetExitCodeThread(thread, &result);
    CloseHandle(thread);
    return returned && result == 1;
}

// A stop while a callback lingers returns once it has ended, and nothing comes after it; a close
// leaves nothing of the device behind.
void checkStopWhileACallbackRuns() {
    promise.holdMs = 500;
    const long before = liveAllocations.load();
    CaptureDevice* device = nullptr;
    check(captureOpen(&device, 8000, promiseCallback, nullptr) == 1, "the microphone opens");
    if (device == nullptr) {
        return;
    }
    captureStart(device);
    check(WaitForSingleObject(promise.entered, 20000) == WAIT_OBJECT_0, "samples come");
    check(stopWithin(device, 20000), "the stop returns");
    check(promise.running.load() == 0, "no callback runs when the stop has returned");
    promise.stopped = true;
    Sleep(300);
    check(promise.afterStop.load() == 0, "nothing comes after the stop");
    check(captureClose(device) == 1, "the device closes");
    const long left = liveAllocations.load() - before;
    std::printf("close: %ld allocations left\n", left);
    check(left == 0, "nothing of the device or its buffers is left after the close");
}

int checkDevice() {
    mainThreadId = GetCurrentThreadId();
    win32::setUiThread();
    promise.entered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    checkStopWhileACallbackRuns();
    return failures == 0 ? 0 : 1;
}

int checkCapture(int argc, char** argv) {
    mainThreadId = GetCurrentThreadId();
    win32::setUiThread();
    for (int i = 2; i < argc; ++i) {
        wantedLanes.push_back(std::atoi(argv[i]));
    }
    checkCaptureOrder();

    state.mainWindow = win32::fromHwnd(makeWindow(checkWindowProc, "SnowtoneCaptureCheck"));
    check(state.mainWindow != nullptr, "a window for the notifications");
    const int opened = openCapture();
    check(opened == 1, "the game's capture opens");
    if (!opened) {
        return 1;
    }
    check(state.pitchThread != nullptr, "the open has started the pitch thread");
    startCapture();
    std::printf("recording\n");
    std::fflush(stdout);
    const bool heard = pumpUntil([] { return wantedIndex == wantedLanes.size(); }, 60000);
    check(heard, "each tone came back as its lane through the pitch thread and NOTIFY_PITCH");
    resetCapture();
    closeCapture();
    check(state.pitchThread == nullptr && state.captureDevice == nullptr,
          "the capture has closed and the pitch thread has ended");
    check(pumpUntil([] { return captureClosedNotice.load(); }, 10000),
          "the close reaches the window as NOTIFY_CAPTURE_CLOSED");
    return failures == 0 ? 0 : 1;
}

DWORD WINAPI watchdog(void*) {
    Sleep(120000);
    std::printf("FAIL still running after two minutes\n");
    std::fflush(stdout);
    ExitProcess(3);
}

}  // namespace
}  // namespace snowtone

int main(int argc, char** argv) {
    // Whatever hangs here is a fault: end with a clear word rather than wait for the test's clock.
    CreateThread(nullptr, 0, snowtone::watchdog, nullptr, 0, nullptr);

    const char* mode = argc > 1 ? argv[1] : "";
    int result = 2;
    if (std::strcmp(mode, "timer") == 0) {
        result = snowtone::checkTimer();
    } else if (std::strcmp(mode, "repaint") == 0) {
        result = snowtone::checkBusyWindow();
    } else if (std::strcmp(mode, "frames") == 0) {
        result = snowtone::checkFrames();
    } else if (std::strcmp(mode, "box") == 0) {
        result = snowtone::checkErrorBox();
    } else if (std::strcmp(mode, "words") == 0) {
        result = snowtone::checkWords(argc, argv);
    } else if (std::strcmp(mode, "device") == 0) {
        result = snowtone::checkDevice();
    } else if (std::strcmp(mode, "capture") == 0) {
        result = snowtone::checkCapture(argc, argv);
    } else {
        std::fprintf(
            stderr,
            "usage: backend_check timer | box | repaint | frames | words SONG SECONDS | device | "
            "capture LANE...\n");
        return 2;
    }
    std::printf("%s\n", result == 0 ? "ok" : "failed");
    std::fflush(stdout);
    return result;
}
