// The main window's decisions, written once for every platform. A backend creates the window and
// runs its system's message loop; each event it receives becomes one call here, and every effect
// on the system goes back through platform/platform.h.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace snowtone {

// Program entry, before the window exists: the window's title.
void loadWindowTexts();

// Window creation, once the system's window exists and stands in state.mainWindow: the back
// buffer, the four pictures and the songs' folder. What fails to be made is simply not drawn. The
// backend then shows the window, whose first paint draws the first frame.
void createWindowResources();

// A paint of the window: one frame of the play field.
void onPaint(const platform::PaintArea& area);

// A menu command or an accelerator. 1 when it was one of the game's three commands; 0 when the
// backend should give it its default handling.
int onCommand(int command);

// OK or Cancel (Enter, Esc, the close box) in the About dialog, just before the dialog ends.
void onAboutDialogEnd();

// A game notification posted by another thread (postGameNotify), delivered on the UI thread.
void onGameNotify(uint32_t code);

// The window was minimized, or brought back from minimized.
void onMinimized();
void onRestored();

// The user began or ended moving or sizing the window.
void onEnterSizeMove();
void onExitSizeMove();

// The window is being destroyed: the capture closes, the game pauses for good, the song stops
// and everything the window made is released. The backend ends its message loop afterwards.
void onDestroy();

// Releases the pictures and the back buffer, ends the pitch thread, stops the song and clears the
// three lists. Each resource is released once, only if held.
void releaseResources();

}  // namespace snowtone
