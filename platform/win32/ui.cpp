// The UI thread's services: notifications, error boxes from any thread, the About box, the menu,
// paints and the resource strings.
#include <climits>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "app/game_state.h"
#include "app/resource_ids.h"
#include "platform/win32/win32_backend.h"

namespace snowtone::win32 {
namespace {

DWORD uiThreadId = 0;

// An error box that a worker thread waits for; the UI thread shows it.
struct ErrorJob {
    std::string text;
    bool done = false;
};

std::mutex jobsMutex;
std::condition_variable jobsChanged;
std::deque<std::shared_ptr<ErrorJob>> waitingJobs;
bool jobsRefused = false;

void forgetJob(const std::shared_ptr<ErrorJob>& job) {
    for (auto it = waitingJobs.begin(); it != waitingJobs.end(); ++it) {
        if (*it == job) {
            waitingJobs.erase(it);
            return;
        }
    }
}

void showErrorNow(HWND window, const char* text) {
    DialogsShowAtOnce showAtOnce;
    MessageBoxA(window, text, "Snowtone Error!", MB_OK);
}

// A dialog made without WS_VISIBLE is shown by its modal loop only when no message waits; with a
// paint always pending that can take long. Shown here as soon as its WM_INITDIALOG has run, it
// appears as one made visible would.
LRESULT CALLBACK showDialogAfterInit(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION) {
        const auto* sent = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
        if (sent->message == WM_INITDIALOG && !IsWindowVisible(sent->hwnd)) {
            ShowWindow(sent->hwnd, SW_SHOWNORMAL);
            UpdateWindow(sent->hwnd);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

void setUiThread() {
    uiThreadId = GetCurrentThreadId();
}

bool onUiThread() {
    return GetCurrentThreadId() == uiThreadId;
}

DialogsShowAtOnce::DialogsShowAtOnce()
    : hook_(SetWindowsHookExA(WH_CALLWNDPROCRET, showDialogAfterInit, nullptr,
                              GetCurrentThreadId())) {}

DialogsShowAtOnce::~DialogsShowAtOnce() {
    if (hook_ != nullptr) {
        UnhookWindowsHookEx(hook_);
    }
}

void showWaitingErrors(HWND window) {
    for (;;) {
        std::shared_ptr<ErrorJob> job;
        {
            std::lock_guard<std::mutex> hold(jobsMutex);
            if (waitingJobs.empty()) {
                return;
            }
            job = waitingJobs.front();
            waitingJobs.pop_front();
        }
        showErrorNow(window, job->text.c_str());
        {
            std::lock_guard<std::mutex> hold(jobsMutex);
            job->done = true;
        }
        jobsChanged.notify_all();
    }
}

void refuseUiJobs(bool refuse) {
    {
        std::lock_guard<std::mutex> hold(jobsMutex);
        jobsRefused = refuse;
    }
    jobsChanged.notify_all();
}

}  // namespace snowtone::win32

namespace snowtone::platform {

using win32::toHwnd;

int loadString(int resourceId, char* buffer, size_t size) {
    if (size == 0) {
        return 0;
    }
    const int room = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    const int length =
        LoadStringA(GetModuleHandleA(nullptr), static_cast<UINT>(resourceId), buffer, room);
    if (length <= 0) {
        buffer[0] = '\0';
        return 0;
    }
    return 1;
}

void postGameNotify(Window* window, uintptr_t code) {
    PostMessageA(toHwnd(window), WM_GAME_NOTIFY, static_cast<WPARAM>(code), 0);
}

void showModalError(Window* window, const char* text) {
    const HWND owner = toHwnd(window);
    if (win32::onUiThread()) {
        win32::showErrorNow(owner, text);
        return;
    }
    // A message box belongs to the thread that owns its window: the UI thread shows it, and this
    // thread waits until the player has closed it.
    auto job = std::make_shared<win32::ErrorJob>();
    job->text = text;
    std::unique_lock<std::mutex> hold(win32::jobsMutex);
    if (win32::jobsRefused) {
        return;
    }
    win32::waitingJobs.push_back(job);
    hold.unlock();
    if (!PostMessageA(owner, win32::WM_SHOW_WAITING_ERRORS, 0, 0)) {
        // No window to show it over any more.
        hold.lock();
        win32::forgetJob(job);
        return;
    }
    hold.lock();
    win32::jobsChanged.wait(hold, [&] { return job->done || win32::jobsRefused; });
    win32::forgetJob(job);
}

void setStartEnabled(Window* window, int enabled) {
    EnableMenuItem(GetMenu(toHwnd(window)), CMD_START,
                   MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

void requestPaint(Window* window) {
    win32::pacePaint(toHwnd(window));
}

void destroyMainWindow(Window* window) {
    DestroyWindow(toHwnd(window));
}

int runAboutDialog(Window* window) {
    win32::DialogsShowAtOnce showAtOnce;
    const INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_ABOUT),
                                           toHwnd(window), aboutDialogProc, 0);
    // IDOK or IDCANCEL when it was shown; 0 or -1 when it could not be.
    return result > 0 ? 1 : 0;
}

}  // namespace snowtone::platform
