// The conformance cases on the fake backend: a microphone thread of the test's own, timers on
// threads of their own, and a frozen server scripted as the opens that fail.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/fake/fake_platform.h"
#include "tests/conformance/support.h"

namespace snowtone::conformance {

namespace {

std::atomic<bool> feeding{false};
std::thread feeder;

void stopFeeding() {
    feeding = false;
    if (feeder.joinable()) {
        feeder.join();
    }
}

}  // namespace

const char* backendName() {
    return "fake";
}

void setUpBackend() {
    fake::reset();
    fake::runTimersOnTheirOwnThread(true);
    fake::setExecutablePath("/opt/games/snowtone/conformance");
}

void tearDownBackend() {
    stopFeeding();
    fake::reset();
}

bool hasMidiOutput() {
    return true;
}

// A ramp in pieces of 8 ms, every 8 ms, from a thread that stands for the device's.
void startMicrophone(platform::CaptureDevice*) {
    if (feeding.exchange(true)) {
        return;
    }
    feeder = std::thread([] {
        int16_t next = 0;
        auto due = std::chrono::steady_clock::now();
        while (feeding) {
            int16_t piece[64];
            for (int16_t& sample : piece) {
                sample = next++;
            }
            // Not taken while stopped: the ramp goes on where it was.
            if (!fake::feedSamples(piece, std::size(piece))) {
                next = static_cast<int16_t>(next - std::size(piece));
            }
            due += std::chrono::milliseconds(8);
            std::this_thread::sleep_until(due);
        }
    });
}

bool feedsARamp() {
    return true;
}

void freezeSoundServer() {
    fake::failAlways(fake::Op::MidiOpen);
    fake::failAlways(fake::Op::CaptureOpen);
}

void thawSoundServer() {
    fake::stopFailing(fake::Op::MidiOpen);
    fake::stopFailing(fake::Op::CaptureOpen);
}

}  // namespace snowtone::conformance
