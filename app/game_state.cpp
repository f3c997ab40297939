#include "app/game_state.h"

#include "playfield/frame.h"

namespace snowtone {

namespace {

// Called with the pause lock held.
void publishPause() {
    state.paused.store(state.pauseReasons != 0 || state.errorBoxesOpen > 0 ? 1 : 0);
}

void countErrorBox(int32_t change) {
    std::lock_guard<std::mutex> hold(state.pauseLock);
    state.errorBoxesOpen += change;
    publishPause();
}

}  // namespace

void holdPause(uint32_t reason) {
    std::lock_guard<std::mutex> hold(state.pauseLock);
    state.pauseReasons |= reason;
    publishPause();
}

void endPause(uint32_t reason) {
    {
        std::lock_guard<std::mutex> hold(state.pauseLock);
        state.pauseReasons &= ~reason;
        publishPause();
    }
    // The field stood still under the pause; it moves on from the next frame.
    if (state.paused.load() == 0) {
        wantFrame();
    }
}

void showErrorBox(const char* text) {
    countErrorBox(1);
    platform::showModalError(state.mainWindow, text);
    countErrorBox(-1);
    // The frames stopped while the box was open; only now may they run again, whichever thread
    // asked for the box.
    wantFrame();
}

}  // namespace snowtone
