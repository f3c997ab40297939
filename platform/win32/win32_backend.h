// What the pieces of the Windows backend tell each other; the core never sees this.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it builds on.
#include <mmsystem.h>

#include "platform/platform.h"

namespace snowtone {

// The program's own window class and window, and the procedures of the window and the About box.
void registerMainClass(HINSTANCE instance);
int createMainWindow(HINSTANCE instance, int showCommand);
LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK aboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace snowtone

namespace snowtone::win32 {

// The seam's handles are the system's own, passed through unchanged.
inline HWND toHwnd(platform::Window* window) {
    return reinterpret_cast<HWND>(window);
}
inline platform::Window* fromHwnd(HWND window) {
    return reinterpret_cast<platform::Window*>(window);
}

// Posted to a window when other threads have jobs waiting for its thread (their error boxes).
constexpr UINT WM_RUN_UI_JOBS = WM_APP + 0x101;

// The private message that carries a game notification (postGameNotify) to the main window, in
// the application's own range, with the code in wParam.
constexpr UINT WM_GAME_NOTIFY = 0xB2C3;
// The code a WM_GAME_NOTIFY carries: its wParam's low 16 bits, as the window has always read it.
inline uint32_t gameNotifyCode(WPARAM wParam) {
    return static_cast<uint32_t>(LOWORD(wParam));
}

// The thread that runs the message loop; called on it before any other thread exists. Jobs of
// other threads are run there through WM_RUN_UI_JOBS (runWaitingUiJobs) until endUiThread, once
// the loop has ended, after which they are refused.
void setUiThread();
void endUiThread();

// Asks for a paint of the window at the next frame's time, paced to the display; any thread.
void pacePaint(HWND window);
// The window's surface while a paint of the field runs; null outside one.
HDC paintTarget();
// Ends the pacing for good (the window is going); later asks do nothing.
void stopFramePacer();

// Runs `work(data)` on a thread of its own and waits `patienceMs` at most, for the system calls
// that a sound server which stops answering holds up for half a minute and more. True when it
// returned in time; false when it runs on, and then `late(data)`, when given, follows it on that
// thread (to undo an open, to free `data`).
bool runWithin(DWORD patienceMs, void (*work)(void*), void* data, void (*late)(void*));
// Ends the process with `code`. When a call has been given up, at once: the system's own teardown
// would wait for, or fail on, what the stalled server holds.
[[noreturn]] void endProcess(int code);

// While one lives, every dialog that this thread creates is shown as soon as it has been set up,
// not only once the message queue runs dry: the game asks for a paint after every paint.
class DialogsShowAtOnce {
  public:
    DialogsShowAtOnce();
    ~DialogsShowAtOnce();
    DialogsShowAtOnce(const DialogsShowAtOnce&) = delete;
    DialogsShowAtOnce& operator=(const DialogsShowAtOnce&) = delete;

  private:
    HHOOK hook_;
};

}  // namespace snowtone::win32
