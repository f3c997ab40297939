#include "voice/pitch_thread.h"

#include <new>
#include <system_error>
#include <thread>

#include "app/game_state.h"
#include "playfield/sprite_list.h"
#include "rules/game_rules.h"
#include "voice/pitch_detector.h"

namespace snowtone {

SingerRegister singerRegister;

namespace {

// How far above the catch band a falling sprite already counts: about a quarter of a second of
// its fall, for a singer a little ahead of the band; the next notes' sprites, higher up, do not.
constexpr int32_t REACH_ABOVE_BAND = FALL_SPEED / 4;

}  // namespace

SpritesNear spritesNear() {
    const auto reach = static_cast<float>(BAND_TOP - REACH_ABOVE_BAND);
    const HeightRange ranges[2] = {{reach, static_cast<float>(DROP_LINE)},
                                   {reach, static_cast<float>(BAND_TOP) - 0.5f}};
    LaneSet lanes[2];
    lanesOccupied(ranges, lanes, 2);
    return {lanes[0], lanes[1]};
}

void pitchThreadMain() {
    // Set before the thread was started and released only after it has ended.
    AutoResetEvent* ready = state.bufferReady;
    for (;;) {
        ready->wait();
        if (pitchStopRequested.load()) {
            return;
        }
        const int32_t pitch = detectPitch(lowestToRead(singerRegister));
        const SpritesNear near = spritesNear();
        const int32_t lane = laneHeard(singerRegister, pitch, near.withinReach, near.arriving);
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
