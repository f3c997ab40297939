// The seam's conformance cases on the web backend, in a test page (conformance.html) whose own
// thread stands in for the game's page: it grants the microphone at once, dismisses each box as
// it comes and plays nothing. The samples of an open microphone, a ramp, come from a thread of the
// test's own, as the page's AudioWorklet sends them. The page has no sound server to freeze:
// "frozen", it refuses the microphone, as a browser without one does.
#include <emscripten.h>
#include <emscripten/threading.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/common/ui_jobs.h"
#include "tests/conformance/support.h"

extern "C" {
void snowtone_synth_ready();
int16_t* snowtone_capture_buffer(int count);
void snowtone_capture_write(int count);
}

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
    return "web";
}

void setUpBackend() {
    setUiThread([] { return true; });
    snowtone_synth_ready();
}

void tearDownBackend() {
    stopFeeding();
    thawSoundServer();
}

// The page's synthesizer is always there once its SoundFont has loaded.
bool hasMidiOutput() {
    return true;
}

void startMicrophone(platform::CaptureDevice*) {
    if (feeding.exchange(true)) {
        return;
    }
    // 20 ms of a ramp every 20 ms, as the page's worklet sends its pieces.
    feeder = std::thread([] {
        auto due = std::chrono::steady_clock::now();
        int16_t next = 0;
        while (feeding) {
            int16_t* piece = snowtone_capture_buffer(160);
            for (int i = 0; i < 160; ++i) {
                piece[i] = next++;
            }
            snowtone_capture_write(160);
            due += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(due);
        }
    });
}

bool feedsARamp() {
    return true;
}

void freezeSoundServer() {
    MAIN_THREAD_EM_ASM({ Module.frozen = true; });
}

void thawSoundServer() {
    MAIN_THREAD_EM_ASM({ Module.frozen = false; });
}

}  // namespace snowtone::conformance
