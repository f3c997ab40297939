// The conformance cases on the fake backend: a microphone thread of the test's own, timers on
// threads of their own, and a frozen server scripted as the opens that fail.
#include <cstdint>
#include <vector>

#include "platform/fake/fake_platform.h"
#include "tests/conformance/support.h"

namespace snowtone::conformance {

const char* backendName() {
    return "fake";
}

void setUpBackend() {
    fake::reset();
    fake::runTimersOnTheirOwnThread(true);
    fake::setExecutablePath("/opt/games/snowtone/conformance");
}

void tearDownBackend() {
    fake::reset();
}

void startMicrophone(platform::CaptureDevice*) {
    fake::startDeviceThread(std::vector<int16_t>(64, 0));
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
