#include "app/main_window.h"

#include <mutex>

#include "app/game_state.h"
#include "app/resource_ids.h"
#include "playfield/frame.h"
#include "playfield/sprite_list.h"
#include "song/midi_reader.h"
#include "song/song_events.h"
#include "song/song_files.h"
#include "song/song_timer.h"
#include "voice/capture.h"
#include "voice/pitch_thread.h"

namespace snowtone {

namespace {

constexpr uint16_t NOTIFY_CODE_MASK = 0xFFFF;

void startGame() {
    if (!selectNextSong()) {
        return;
    }
    if (!loadSong(state.songPath)) {
        return;
    }
    platform::setStartEnabled(state.mainWindow, 0);
    state.score = 0;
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

template <typename T, typename Release>
void releaseOnce(T*& held, Release release) {
    if (held != nullptr) {
        release(held);
        held = nullptr;
    }
}

}  // namespace

void loadWindowTexts() {
    platform::loadString(IDS_TITLE, state.windowTitle, sizeof state.windowTitle);
    platform::loadString(IDS_CLASS_NAME, state.className, sizeof state.className);
}

void createWindowResources() {
    state.displayDc = platform::createDisplaySurface();
    state.backDc = platform::createSurface();
    state.elfDc = platform::createSurface();
    state.keyboardDc = platform::createSurface();
    state.sackDc = platform::createSurface();
    state.presentDc = platform::createSurface();

    state.backBitmap = platform::createBitmap(settings.fieldWidth, settings.fieldHeight);
    platform::selectBitmap(state.backDc, state.backBitmap);

    state.elfBitmap = platform::loadPicture(IDB_ELF);
    platform::selectBitmap(state.elfDc, state.elfBitmap);
    state.keyboardBitmap = platform::loadPicture(IDB_KEYBOARD);
    platform::selectBitmap(state.keyboardDc, state.keyboardBitmap);
    state.sackBitmap = platform::loadPicture(IDB_SACK);
    platform::selectBitmap(state.sackDc, state.sackBitmap);
    state.presentBitmap = platform::loadPicture(IDB_PRESENT);
    platform::selectBitmap(state.presentDc, state.presentBitmap);

    state.scoreFont = platform::createScoreFont(settings.scoreFontHeight);

    buildProgramFolder(state.songFolder);
}

void onPaint(const platform::Paint& paint) {
    renderFrame(paint);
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

void onGameNotify(uintptr_t code) {
    switch (code & NOTIFY_CODE_MASK) {
        case NOTIFY_SONG_END:
            resetCapture();
            closeCapture();
            platform::setStartEnabled(state.mainWindow, 1);
            break;
        case NOTIFY_PITCH: {
            const int32_t lane = state.detectedLane.load();
            state.analysisIdle.store(1, std::memory_order_release);
            if (lane >= 0) {
                state.sackTargetX = lane;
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
    for (platform::Surface** surface : {&state.backDc, &state.elfDc, &state.sackDc,
                                        &state.keyboardDc, &state.presentDc, &state.displayDc}) {
        releaseOnce(*surface, platform::releaseSurface);
    }
    // No surface holds a bitmap or the font any longer.
    releaseOnce(state.scoreFont, platform::releaseFont);
    for (platform::Bitmap** bitmap : {&state.backBitmap, &state.sackBitmap, &state.keyboardBitmap,
                                      &state.elfBitmap, &state.presentBitmap}) {
        releaseOnce(*bitmap, platform::releaseBitmap);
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
