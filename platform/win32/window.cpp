// The main window and the About box: each message becomes one call of the window's decisions.
#include "app/game_state.h"
#include "app/main_window.h"
#include "app/resource_ids.h"
#include "platform/common/ui_jobs.h"
#include "platform/win32/win32_backend.h"

namespace snowtone::win32 {
namespace {

HDC painting = nullptr;  // BeginPaint's surface while the frame runs

}  // namespace

HDC paintTarget() {
    return painting;
}

}  // namespace snowtone::win32

namespace snowtone {
namespace {

// The window class's name, from the string table; only Windows names its window classes.
char className[TEXT_BUFFER_SIZE] = {};

}  // namespace

void registerMainClass(HINSTANCE instance) {
    if (LoadStringA(instance, IDS_CLASS_NAME, className, sizeof className) <= 0) {
        className[0] = '\0';
    }
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = mainWindowProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_APP));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    windowClass.lpszMenuName = MAKEINTRESOURCEA(IDR_MAIN);
    windowClass.lpszClassName = className;
    windowClass.hIconSm = LoadIconA(instance, MAKEINTRESOURCEA(IDI_APP_SMALL));
    RegisterClassExA(&windowClass);
}

int createMainWindow(HINSTANCE instance, int showCommand) {
    // A fixed frame: caption, system menu and minimize box, no sizing border or maximize box.
    const HWND window =
        CreateWindowExA(0, className, state.windowTitle, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                        CW_USEDEFAULT, CW_USEDEFAULT, settings.fieldWidth,
                        settings.fieldHeight + 40, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) {
        return 0;
    }
    state.mainWindow = win32::fromHwnd(window);
    createWindowResources();
    // The first paint comes at once and shows the field.
    ShowWindow(window, showCommand);
    UpdateWindow(window);
    return 1;
}

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DESTROY:
            onDestroy();
            win32::stopFramePacer();
            PostQuitMessage(0);
            return 0;
        case WM_SIZE:
            if (wParam == SIZE_MINIMIZED) {
                onMinimized();
            } else if (wParam == SIZE_RESTORED) {
                onRestored();
            }
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            win32::painting = BeginPaint(window, &paint);
            onPaint(
                {paint.rcPaint.left, paint.rcPaint.top, paint.rcPaint.right, paint.rcPaint.bottom});
            win32::painting = nullptr;
            EndPaint(window, &paint);
            return 0;
        }
        case WM_ERASEBKGND:
            // The frame covers the whole client area; erasing it first would only flicker.
            return 1;
        case WM_COMMAND:
            if (onCommand(LOWORD(wParam))) {
                return 0;
            }
            return DefWindowProcA(window, message, wParam, lParam);
        case WM_ENTERSIZEMOVE:
            onEnterSizeMove();
            return 0;
        case WM_EXITSIZEMOVE:
            onExitSizeMove();
            return 0;
        case win32::WM_GAME_NOTIFY:
            onGameNotify(win32::gameNotifyCode(wParam));
            return DefWindowProcA(window, message, wParam, lParam);
        case win32::WM_RUN_UI_JOBS:
            runWaitingUiJobs();
            return 0;
        default:
            return DefWindowProcA(window, message, wParam, lParam);
    }
}

INT_PTR CALLBACK aboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            // The focus goes to the default button.
            return TRUE;
        case WM_COMMAND: {
            const int command = LOWORD(wParam);
            // OK and Enter give IDOK; Esc and the close box give IDCANCEL.
            if (command == IDOK || command == IDCANCEL) {
                onAboutDialogEnd();
                EndDialog(dialog, command);
                return TRUE;
            }
            return FALSE;
        }
        default:
            return FALSE;
    }
}

}  // namespace snowtone
