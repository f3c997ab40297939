#include "app/main_window.h"

#include <cstdio>
#include <mutex>

#include "app/game_state.h"
#include "app/resource_ids.h"
#include "draw/pictures.h"
#include "playfield/frame.h"
#include "playfield/sprite_list.h"
#include "resources/texts.h"
#include "song/midi_reader.h"
#include "song/song_events.h"
#include "song/song_files.h"
#include "song/song_timer.h"
#include "voice/capture.h"
#include "voice/pitch_thread.h"

namespace snowtone {

namespace {

void startGame() {
    if (!selectNextSong()) {
        return;
    }
    if (!loadSong(state.songPath)) {
        return;
    }
    platform::setStartEnabled(state.mainWindow, 0);
    state.score = 0;
    wantFrame();
    // A song that cannot play sends no end notice, so Start would stay greyed for good; and
    // without a song there is nothing to sing to.
    if (!startSongTimer()) {
        platform::setStartEnabled(state.mainWindow, 1);
        return;
    }
    if (openCapture()) {
        startCapture();
    }
}

void showAbout() {
    holdPause(PAUSE_ABOUT);
    // The dialog's OK or Cancel ends this pause; a dialog that never showed leaves it held until
    // one that shows ends.
    platform::runAboutDialog(state.mainWindow);
}

}  // namespace

void loadWindowTexts() {
    // The same text as the string table's IDS_TITLE, from the one place both are written.
    std::snprintf(state.windowTitle, sizeof state.windowTitle, "%s", TEXT_TITLE);
}

void createWindowResources() {
    state.backBuffer.resize(settings.fieldWidth, settings.fieldHeight);
    draw::loadPicture(IDB_ELF, state.elfPicture);
    draw::loadPicture(IDB_KEYBOARD, state.keyboardPicture);
    draw::loadPicture(IDB_SACK, state.sackPicture);
    draw::loadPicture(IDB_PRESENT, state.presentPicture);

    buildProgramFolder(state.songFolder);
}

void onPaint(const platform::PaintArea& area) {
    renderFrame(area);
}

int onCommand(int command) {
    switch (command) {
        case CMD_ABOUT:
            showAbout();
            return 1;
        case CMD_EXIT:
            platform::destroyMainWindow(state.mainWindow);
            return 1;
        case CMD_START:
            startGame();
            return 1;
        default:
            return 0;
    }
}

void onAboutDialogEnd() {
    endPause(PAUSE_ABOUT);
}

void onGameNotify(uint32_t code) {
    switch (code) {
        case NOTIFY_SONG_END:
            resetCapture();
            closeCapture();
            platform::setStartEnabled(state.mainWindow, 1);
            break;
        case NOTIFY_PITCH: {
            const int32_t lane = state.detectedLane.load();
            state.analysisIdle.store(1, std::memory_order_release);
            if (lane >= 0 && lane != state.sackTargetX) {
                state.sackTargetX = lane;
                wantFrame();
            }
            break;
        }
        case NOTIFY_CAPTURE_CLOSED:
            // The close that posted it has ended the pitch thread already. A notice handled only
            // after the next Start belongs to the song before: the open microphone's thread stays.
            if (state.captureDevice == nullptr) {
                stopPitchThread();
            }
            break;
        default:
            break;
    }
}

void onMinimized() {
    holdPause(PAUSE_MINIMIZED);
}

void onRestored() {
    // Nothing else would end the minimize's pause on a desktop that has no move loop; a box or
    // the move loop still holds its own.
    endPause(PAUSE_MINIMIZED);
}

void onEnterSizeMove() {
    holdPause(PAUSE_MOVING);
}

void onExitSizeMove() {
    endPause(PAUSE_MOVING);
}

void onDestroy() {
    // Closed before the pause is raised, so that a box of the close cannot end the pause.
    if (state.captureDevice != nullptr) {
        resetCapture();
        closeCapture();
    }
    holdPause(PAUSE_TEARDOWN);
    releaseResources();
}

void releaseResources() {
    for (draw::Canvas* canvas : {&state.backBuffer, &state.elfPicture, &state.sackPicture,
                                 &state.keyboardPicture, &state.presentPicture}) {
        canvas->release();
    }

    stopPitchThread();

    // A tick under way ends before the lists go, and no note is left sounding.
    stopSongTimerForTeardown();
    for (SpriteList* list : {&elves, &presents}) {
        std::lock_guard<std::mutex> hold(spriteLock);
        list->clear();
    }
    songEvents.clear();
}

}  // namespace snowtone
