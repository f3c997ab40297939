#include "app/game_state.h"

namespace snowtone {

void showErrorBox(const char* text) {
    state.paused.store(1);
    platform::showModalError(state.mainWindow, text);
    state.paused.store(0);
}

}  // namespace snowtone
