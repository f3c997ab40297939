// The game's built-in settings and its shared run-time state, each existing once for the whole
// run, and the notification codes by which the other threads report to the window.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "draw/canvas.h"
#include "platform/platform.h"

namespace snowtone {

// What the other threads post to the window (postGameNotify); any other code changes nothing.
constexpr uint32_t NOTIFY_SONG_END = 9;
constexpr uint32_t NOTIFY_PITCH = 10;
constexpr uint32_t NOTIFY_CAPTURE_CLOSED = 11;

// What holds the pause. Each occasion holds its own reason and ends only its own, so that bringing
// the window back does not run the song on under an open box. Error boxes are counted: a worker's
// box and the UI thread's may be open at once.
constexpr uint32_t PAUSE_MINIMIZED = 1u << 0;
constexpr uint32_t PAUSE_MOVING = 1u << 1;
constexpr uint32_t PAUSE_ABOUT = 1u << 2;
constexpr uint32_t PAUSE_TEARDOWN = 1u << 3;  // from the window's destruction on, for good

constexpr int TEXT_BUFFER_SIZE = 100;
constexpr int PATH_BUFFER_SIZE = 260;

struct GameSettings {
    int32_t fieldWidth = 640;
    int32_t fieldHeight = 440;
    int32_t scoreFontHeight = 20;
    int32_t muteMelody = 1;
    uint32_t timerPeriodMs = 25;
    uint32_t ticksPerPeriod = 25;    // rewritten by the reader and by tempo events
    float ticksPerQuarter = 1.0f;    // rewritten by the reader
    uint32_t captureSamples = 4096;  // the whole capture block, shared by the buffers
    uint32_t captureBuffers = 8;     // 512 samples each: a reading every 64 ms
    uint32_t sampleRate = 8000;
    int32_t captureChannels = 1;
    int32_t captureBits = 16;
};

// An event that wakes one waiter and then resets itself; sets while nobody waits collapse into one.
class AutoResetEvent {
  public:
    void set() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            signalled_ = true;
        }
        wake_.notify_one();
    }
    void wait() {
        std::unique_lock<std::mutex> hold(mutex_);
        wake_.wait(hold, [this] { return signalled_; });
        signalled_ = false;
    }

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool signalled_ = false;
};

struct GameState {
    // Game values and flags. The atomic ones are shared between threads.
    std::atomic<int32_t> paused{0};  // 1 while any reason holds the pause; see holdPause
    std::mutex pauseLock;            // orders the writers of the three below
    uint32_t pauseReasons = 0;
    int32_t errorBoxesOpen = 0;
    int32_t score = 0;
    int32_t sackX = 0;
    int32_t sackTargetX = 0;
    std::atomic<int32_t> detectedLane{0};
    std::atomic<uint8_t> analysisIdle{0};
    std::atomic<uint8_t> recording{0};
    std::atomic<int32_t> songPlaying{0};
    std::atomic<int32_t> songClock{0};
    uint32_t lastFrameTick = 0;

    // Window, drawing and text: UI thread only.
    platform::Window* mainWindow = nullptr;
    char windowTitle[TEXT_BUFFER_SIZE] = {};
    // The field as drawn last, and the four pictures, decoded once (empty when missing).
    draw::Canvas backBuffer;
    draw::Canvas elfPicture;
    draw::Canvas keyboardPicture;
    draw::Canvas sackPicture;
    draw::Canvas presentPicture;
    // The last frame asked for none, since nothing in it could change; any thread that changes
    // the picture ends the rest (wantFrame) and notes when.
    bool framesRested = false;  // UI thread
    std::atomic<uint8_t> restUnbroken{0};
    std::atomic<uint32_t> restEndTick{0};
    char songFolder[PATH_BUFFER_SIZE] = {};  // empty when the program's folder is not known
    char songPath[PATH_BUFFER_SIZE] = {};
    char lastSong[PATH_BUFFER_SIZE] = {};  // the name of the song chosen last; empty at first

    // Song and voice resources.
    platform::MidiOut* midiOut = nullptr;
    std::thread* pitchThread = nullptr;
    AutoResetEvent* bufferReady = nullptr;
    int16_t* analysisBuffer = nullptr;  // 1,024 samples
    platform::CaptureDevice* captureDevice = nullptr;
    // The buffers, settings.captureBuffers of them one after the other, filled in turn round and
    // round: the newest samples heard. Written only by the capture callback once open.
    int16_t* captureBlock = nullptr;
    uint32_t captureFill = 0;  // where the next sample goes in the block
};

extern GameSettings settings;
extern GameState state;

// Holds or ends one reason for the pause (any thread); `paused` is 1 while any is held.
void holdPause(uint32_t reason);
void endPause(uint32_t reason);

// Every error box of the game: the game is paused while the box is open, and after it runs again
// unless something else holds the pause, with the next paint asked for.
void showErrorBox(const char* text);

}  // namespace snowtone
