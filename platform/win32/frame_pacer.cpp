// The frames, paced to the display. Each paint asks for the next one; invalidating the window at
// once would paint as fast as the machine goes and keep a core busy for nothing. A thread of our
// own waits for the next frame's time on a waitable timer and only then invalidates the window,
// whose thread paints it in whatever message loop runs (ours, a menu's, a dialog's).
#include <process.h>

#include <atomic>
#include <mutex>

#include "platform/win32/win32_backend.h"

namespace snowtone::win32 {
namespace {

// Not every SDK names the flag yet; systems that do not know it refuse it, and the plain timer
// serves with the finer resolution asked for below.
constexpr DWORD HIGH_RESOLUTION_TIMER = 0x00000002;
constexpr UINT PACER_RESOLUTION_MS = 1;

struct Pacer {
    std::atomic<HWND> window{nullptr};
    HANDLE wake = nullptr;  // auto-reset: a paint has been asked for
    HANDLE quit = nullptr;  // manual-reset
    HANDLE timer = nullptr;
    HANDLE thread = nullptr;
    double periodMs = 1000.0 / 60.0;
};

std::mutex pacerMutex;
Pacer pacer;
bool pacerStopped = false;

double nowMs() {
    static const double ticksPerMs = [] {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return static_cast<double>(frequency.QuadPart) / 1000.0;
    }();
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return static_cast<double>(count.QuadPart) / ticksPerMs;
}

// The display's refresh period; 60 Hz when the display does not say, or says something odd.
double displayPeriodMs() {
    const HDC screen = GetDC(nullptr);
    const int hertz = screen != nullptr ? GetDeviceCaps(screen, VREFRESH) : 0;
    if (screen != nullptr) {
        ReleaseDC(nullptr, screen);
    }
    return 1000.0 / (hertz >= 30 && hertz <= 240 ? hertz : 60);
}

// Waits until `dueMs`; false when asked to quit meanwhile.
bool waitUntil(double dueMs) {
    const double ahead = dueMs - nowMs();
    if (ahead <= 0) {
        return WaitForSingleObject(pacer.quit, 0) != WAIT_OBJECT_0;
    }
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>(ahead * 10000.0);  // relative, in 100 ns
    if (!SetWaitableTimer(pacer.timer, &due, 0, nullptr, nullptr, FALSE)) {
        Sleep(static_cast<DWORD>(ahead));
        return WaitForSingleObject(pacer.quit, 0) != WAIT_OBJECT_0;
    }
    const HANDLE waits[2] = {pacer.quit, pacer.timer};
    return WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1;
}

unsigned __stdcall pacerThread(void*) {
    // Without it a timer wait may overrun by a whole scheduler quantum, a frame and more.
    timeBeginPeriod(PACER_RESOLUTION_MS);
    const HANDLE wakes[2] = {pacer.quit, pacer.wake};
    double lastFrame = nowMs();
    while (WaitForMultipleObjects(2, wakes, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
        // On the schedule while frames follow each other; a fresh start after a pause.
        double due = lastFrame + pacer.periodMs;
        const double now = nowMs();
        if (due < now - pacer.periodMs) {
            due = now;
        }
        if (!waitUntil(due)) {
            break;
        }
        lastFrame = due;
        InvalidateRect(pacer.window.load(), nullptr, FALSE);
    }
    timeEndPeriod(PACER_RESOLUTION_MS);
    return 0;
}

// Under pacerMutex.
bool startPacer(HWND window) {
    pacer.window = window;
    pacer.periodMs = displayPeriodMs();
    pacer.wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    pacer.quit = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    pacer.timer = CreateWaitableTimerExW(nullptr, nullptr, HIGH_RESOLUTION_TIMER, TIMER_ALL_ACCESS);
    if (pacer.timer == nullptr) {
        pacer.timer = CreateWaitableTimerA(nullptr, FALSE, nullptr);
    }
    if (pacer.wake != nullptr && pacer.quit != nullptr && pacer.timer != nullptr) {
        pacer.thread =
            reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, pacerThread, nullptr, 0, nullptr));
    }
    if (pacer.thread != nullptr) {
        return true;
    }
    for (HANDLE* handle : {&pacer.wake, &pacer.quit, &pacer.timer}) {
        if (*handle != nullptr) {
            CloseHandle(*handle);
            *handle = nullptr;
        }
    }
    return false;
}

}  // namespace

void pacePaint(HWND window) {
    std::lock_guard<std::mutex> hold(pacerMutex);
    if (pacerStopped) {
        return;
    }
    if (pacer.thread == nullptr && !startPacer(window)) {
        // No thread: paint at once rather than not at all.
        InvalidateRect(window, nullptr, FALSE);
        return;
    }
    pacer.window = window;
    SetEvent(pacer.wake);
}

void stopFramePacer() {
    HANDLE thread = nullptr;
    {
        std::lock_guard<std::mutex> hold(pacerMutex);
        pacerStopped = true;
        thread = pacer.thread;
        if (thread != nullptr) {
            SetEvent(pacer.quit);
        }
    }
    if (thread == nullptr) {
        return;
    }
    // It waits for nothing but its timer and these events.
    WaitForSingleObject(thread, INFINITE);
    std::lock_guard<std::mutex> hold(pacerMutex);
    for (HANDLE* handle : {&pacer.thread, &pacer.wake, &pacer.quit, &pacer.timer}) {
        CloseHandle(*handle);
        *handle = nullptr;
    }
}

}  // namespace snowtone::win32
