// The fake backend that the unit tests link instead of a real system: a window that keeps the
// frames' exact pixels, a record of every call, scripted failures, a clock and a timer that the
// test drives by hand, and a microphone that the test feeds.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace snowtone::fake {

// Operations that a test can make fail.
enum class Op {
    MidiOpen,
    MidiClose,
    TimerStart,
    TimerStop,
    CaptureOpen,
    CaptureStart,
    CaptureStop,
    CaptureClose,
    AboutDialog,
    Count
};

// Forget every record and script, the window's picture, and every device and timer made so far.
void reset();

// Make the n-th call (1-based, counted from the last reset) of `op` fail, or every call.
void failCall(Op op, int callNumber);
void failAlways(Op op);
// Ends the failures scripted for `op`.
void stopFailing(Op op);
// How many times `op` was called since the last reset.
int callCount(Op op);

// One recorded call: a readable line ("setStartEnabled 0") and the object it was about, if any.
struct Call {
    std::string what;
    const void* object;
};
std::vector<Call> calls();
std::vector<std::string> callLines();  // just the lines
void clearCalls();

// ---- Clock
void setTick(uint32_t tick);
// Ticks handed out one per tickCount() call before the set tick takes over again.
void scriptTicks(const std::vector<uint32_t>& ticks);
void setSystemTime(uint32_t ms);

// ---- UI services
std::vector<uintptr_t> notifications();  // posted codes, oldest first
std::vector<uintptr_t> drainNotifications();
// Wait until at least `count` notifications have been posted since the last drain.
bool waitForNotifications(size_t count, std::chrono::milliseconds timeout);
std::vector<std::string> errorBoxes();  // texts, in the order shown
// Runs while an error box is "open", with its text (to look at the game's state then).
void onErrorBox(std::function<void(const char*)> hook);
void onAboutDialog(std::function<void()> hook);
void onDestroyWindow(std::function<void()> hook);
std::vector<int> startEnabledCalls();  // the values given to setStartEnabled
int frameRequests();                   // asks for a frame since the last reset
int aboutDialogs();

// ---- The window's picture
// The pixel at (x, y) of the window as the frames have shown it; black where none has.
uint32_t windowPixel(int x, int y);
// The frames' pixels, row by row, as a backend keeps them that takes from each frame only the
// parts it says it changed (whatever the paint's area).
std::vector<uint32_t> keptPixels();
int framesPresented();

// ---- MIDI
std::vector<uint32_t> midiMessages();
bool midiIsOpen();

// ---- Timer
// Call the running timer's callback once, on this thread; false if no timer runs.
bool tickTimer();
bool timerRunning();
// From the next start on, ticks come every period from a thread of the timer's own (the
// standard-thread timer of the real backends), instead of from tickTimer.
void runTimersOnTheirOwnThread(bool on);
uint32_t timerPeriod();

// ---- Capture
// Hand these samples to the game's callback on this thread, as the device's thread does; false
// without a device or while it is not recording.
bool feedSamples(const int16_t* samples, size_t count);
// Start the open device's own thread, which records these samples over and over in real time
// while the device is started, until it is closed. False without a device or when it runs.
bool startDeviceThread(const std::vector<int16_t>& samples);
bool captureIsOpen();
bool captureIsRecording();
uint32_t lastCaptureRate();

// ---- Files
void setExecutablePath(const std::string& path);

}  // namespace snowtone::fake
