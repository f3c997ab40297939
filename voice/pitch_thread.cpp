#include "voice/pitch_thread.h"

#include <new>
#include <system_error>
#include <thread>

#include "app/game_state.h"
#include "voice/pitch_detector.h"

namespace snowtone {

namespace {

// Each band runs from its own low pitch up to the next band's; one equal-tempered semitone
// (A = 220 Hz) lies in each, C3 to E4.
struct PitchBand {
    int32_t low;
    int32_t lane;
};

constexpr PitchBand PITCH_BANDS[] = {
    {120, 0},   {135, 32},  {140, 64},  {150, 96},  {160, 128}, {170, 192},
    {180, 224}, {190, 256}, {200, 288}, {215, 320}, {225, 352}, {240, 384},
    {255, 448}, {270, 480}, {280, 512}, {300, 544}, {320, 576}, {340, -1},
};

}  // namespace

int32_t pitchToLane(int32_t p) {
    int32_t lane = -1;
    for (const PitchBand& band : PITCH_BANDS) {
        if (p < band.low) {
            break;
        }
        lane = band.lane;
    }
    return lane;
}

void pitchThreadMain() {
    // Set before the thread was started and released only after it has ended.
    AutoResetEvent* ready = state.bufferReady;
    for (;;) {
        ready->wait();
        if (pitchStopRequested.load()) {
            return;
        }
        const int32_t lane = pitchToLane(detectPitch());
        state.detectedLane.exchange(lane);
        platform::postGameNotify(state.mainWindow, NOTIFY_PITCH);
    }
}

void startPitchThread() {
    pitchStopRequested.store(false);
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
