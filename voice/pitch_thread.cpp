#include "voice/pitch_thread.h"

#include <new>
#include <system_error>
#include <thread>

#include "app/game_state.h"
#include "voice/pitch_detector.h"

namespace snowtone {

SingerRegister singerRegister;

void pitchThreadMain() {
    // Set before the thread was started and released only after it has ended.
    AutoResetEvent* ready = state.bufferReady;
    for (;;) {
        ready->wait();
        if (pitchStopRequested.load()) {
            return;
        }
        const int32_t pitch = detectPitch();
        followSinger(singerRegister, pitch);
        const int32_t lane = foldedLane(pitch, singerRegister.octaves);
        state.detectedLane.exchange(lane);
        platform::postGameNotify(state.mainWindow, NOTIFY_PITCH);
    }
}

void startPitchThread() {
    pitchStopRequested.store(false);
    // Each song begins with no singer known: the last one's register may not be this one's.
    singerRegister = SingerRegister{};
    state.bufferReady = new (std::nothrow) AutoResetEvent;
    if (state.bufferReady == nullptr) {
        return;
    }
    try {
        state.pitchThread = new std::thread(pitchThreadMain);
    } catch (const std::bad_alloc&) {
        state.pitchThread = nullptr;
    } catch (const std::system_error&) {
        state.pitchThread = nullptr;
    }
}

void stopPitchThread() {
    if (state.pitchThread != nullptr) {
        pitchStopRequested.store(true);
        state.bufferReady->set();
        state.pitchThread->join();
        delete state.pitchThread;
        state.pitchThread = nullptr;
    }
    if (state.bufferReady != nullptr) {
        delete state.bufferReady;
        state.bufferReady = nullptr;
    }
}

}  // namespace snowtone
