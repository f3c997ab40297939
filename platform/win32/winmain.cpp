// The program entry: the texts, the window class and the window, then the message loop with the
// accelerator keys until the window has been destroyed.
#include "app/main_window.h"
#include "app/resource_ids.h"
#include "platform/win32/win32_backend.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    snowtone::win32::setUiThread();
    snowtone::loadWindowTexts();
    snowtone::registerMainClass(instance);
    if (!snowtone::createMainWindow(instance, showCommand)) {
        return 0;
    }
    const HACCEL accelerators = LoadAcceleratorsA(instance, MAKEINTRESOURCEA(IDR_MAIN));

    MSG message = {};
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (TranslateAcceleratorA(message.hwnd, accelerators, &message)) {
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    // No window is left to show a box over; a worker that asks for one goes on at once.
    snowtone::win32::endUiThread();
    snowtone::win32::endProcess(static_cast<int>(message.wParam));
}
