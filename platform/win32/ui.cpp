// The UI thread's services: notifications, error boxes from any thread, the About box, the menu
// and paints.
#include <atomic>

#include "app/game_state.h"
#include "app/resource_ids.h"
#include "platform/common/ui_jobs.h"
#include "platform/win32/win32_backend.h"

namespace snowtone::win32 {
namespace {

// The window whose thread runs the jobs of other threads; the owner of the last box asked for.
std::atomic<HWND> jobWindow{nullptr};

bool wakeUiThread() {
    const HWND window = jobWindow.load();
    return window != nullptr && PostMessageA(window, WM_RUN_UI_JOBS, 0, 0) != 0;
}

struct ErrorBox {
    HWND owner;
    const char* text;
};

void showErrorNow(void* data) {
    const auto& box = *static_cast<const ErrorBox*>(data);
    DialogsShowAtOnce showAtOnce;
    MessageBoxA(box.owner, box.text, "Snowtone Error!", MB_OK);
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
    snowtone::setUiThread(wakeUiThread);
}

void endUiThread() {
    snowtone::setUiThread(nullptr);
}

DialogsShowAtOnce::DialogsShowAtOnce()
    : hook_(SetWindowsHookExA(WH_CALLWNDPROCRET, showDialogAfterInit, nullptr,
                              GetCurrentThreadId())) {}

DialogsShowAtOnce::~DialogsShowAtOnce() {
    if (hook_ != nullptr) {
        UnhookWindowsHookEx(hook_);
    }
}

}  // namespace snowtone::win32

namespace snowtone::platform {

using win32::toHwnd;

void postGameNotify(Window* window, uint32_t code) {
    PostMessageA(toHwnd(window), win32::WM_GAME_NOTIFY, static_cast<WPARAM>(code), 0);
}

void showModalError(Window* window, const char* text) {
    // A message box belongs to the thread that owns its window: the UI thread shows it, and a
    // worker waits until the player has closed it (or goes on at once while teardown waits).
    win32::ErrorBox box = {toHwnd(window), text};
    win32::jobWindow.store(box.owner);
    runOnUiThreadAndWait(win32::showErrorNow, &box);
}

void setStartEnabled(Window* window, int enabled) {
    EnableMenuItem(GetMenu(toHwnd(window)), CMD_START,
                   MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

void requestFrame(Window* window) {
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
