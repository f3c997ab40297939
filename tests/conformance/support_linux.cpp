// The conformance cases on the Linux backend, against the private sound server that
// with_sound_server.py starts; it names the server's process, which the frozen-server cases stop
// and continue.
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/common/ui_jobs.h"
#include "platform/linux/linux_backend.h"
#include "tests/conformance/support.h"

namespace snowtone::conformance {

namespace {

pid_t serverPid() {
    const char* pid = std::getenv("SNOWTONE_SOUND_SERVER_PID");
    return pid != nullptr ? static_cast<pid_t>(std::atol(pid)) : 0;
}

// The state letter of a process ('T' once a stop has taken hold).
char processState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

bool frozen = false;

}  // namespace

const char* backendName() {
    return "linux";
}

void setUpBackend() {
    setUiThread([] { return true; });
    linux_backend::startSynthLoading();
}

void tearDownBackend() {
    thawSoundServer();
}

bool hasMidiOutput() {
    return true;
}

void startMicrophone(platform::CaptureDevice*) {}

bool feedsARamp() {
    return false;
}

void freezeSoundServer() {
    const pid_t pid = serverPid();
    if (pid <= 0 || kill(pid, SIGSTOP) != 0) {
        return;
    }
    frozen = true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (processState(pid) != 'T' && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void thawSoundServer() {
    if (frozen) {
        kill(serverPid(), SIGCONT);
        frozen = false;
    }
}

}  // namespace snowtone::conformance
