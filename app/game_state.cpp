#include "app/game_state.h"

namespace snowtone {

void showErrorBox(const char* text) {
    state.paused.store(1);
    platform::showModalError(state.mainWindow, text);
    state.paused.store(0);
    // The frames stopped while the box was open; only now may they run again, whichever thread
    // asked for the box.
    platform::requestPaint(state.mainWindow);
}

}  // namespace snowtone
