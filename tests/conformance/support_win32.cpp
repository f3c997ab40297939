// The seam's conformance cases on the Windows backend, under Wine: the real wave-in device, whose
// sound server is the private PulseAudio that the test names in SNOWTONE_SOUND_SERVER_PID. Wine
// starts Unix programs too, so the frozen-server cases stop and continue it with kill(1).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "app/game_state.h"
#include "platform/win32/win32_backend.h"
#include "tests/conformance/support.h"

namespace snowtone::conformance {

namespace {

HWND boxOwner = nullptr;
bool frozen = false;

void ignoreCapture(const int16_t*, size_t, void*) {}

unsigned long serverPid() {
    const char* pid = std::getenv("SNOWTONE_SOUND_SERVER_PID");
    return pid != nullptr ? std::strtoul(pid, nullptr, 10) : 0;
}

// Wine gives no exit code of a Unix program: what it did is seen in the server's state.
void signalServer(const char* signal) {
    char command[64];
    std::snprintf(command, sizeof command, "Z:\\bin\\kill -%s %lu", signal, serverPid());
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process)) {
        WaitForSingleObject(process.hProcess, 10000);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

// The state letter of the server's process ('T' once a stop has taken hold), read where Wine
// shows the Unix file system.
char serverState() {
    char path[64];
    std::snprintf(path, sizeof path, "Z:\\proc\\%lu\\stat", serverPid());
    FILE* stat = std::fopen(path, "rb");
    if (stat == nullptr) {
        return '?';
    }
    char line[512] = {};
    const size_t length = std::fread(line, 1, sizeof line - 1, stat);
    std::fclose(stat);
    for (size_t i = length; i > 0; --i) {
        if (line[i - 1] == ')') {
            return i + 1 < length ? line[i + 1] : '?';
        }
    }
    return '?';
}

}  // namespace

const char* backendName() {
    return "win32";
}

void setUpBackend() {
    win32::setUiThread();
    // A window for the boxes that workers ask for; its messages are never run here, as a UI
    // thread busy with teardown runs none.
    if (boxOwner == nullptr) {
        boxOwner = CreateWindowExA(0, "STATIC", "conformance", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   GetModuleHandleA(nullptr), nullptr);
    }
    state.mainWindow = win32::fromHwnd(boxOwner);
}

void tearDownBackend() {
    thawSoundServer();
}

bool hasMidiOutput() {
    return false;
}

void startMicrophone(platform::CaptureDevice*) {}

bool feedsARamp() {
    return false;
}

// Waits until the server's state is (or is not) 'T', stopped; true when it came to that.
bool waitServerStopped(bool stopped) {
    const DWORD start = GetTickCount();
    while ((serverState() == 'T') != stopped) {
        if (GetTickCount() - start > 10000) {
            return false;
        }
        Sleep(1);
    }
    return true;
}

void freezeSoundServer() {
    if (serverPid() == 0) {
        return;
    }
    signalServer("STOP");
    frozen = waitServerStopped(true);
    if (!frozen) {
        std::printf("the sound server could not be stopped\n");
    }
}

void thawSoundServer() {
    if (!frozen) {
        return;
    }
    signalServer("CONT");
    waitServerStopped(false);
    frozen = false;
    // Wine's sound driver finishes what the stop held up before it opens anything again: the
    // next case starts once a microphone opens.
    const DWORD start = GetTickCount();
    for (;;) {
        platform::CaptureDevice* device = nullptr;
        if (platform::captureOpen(&device, 8000, ignoreCapture, nullptr)) {
            platform::captureClose(device);
            break;
        }
        if (GetTickCount() - start > 60000) {
            break;
        }
        Sleep(100);
    }
    std::printf("the sound server answered again after %lu ms\n", GetTickCount() - start);
}

}  // namespace snowtone::conformance

// The program's end as the game's: at once when a microphone was given up to a frozen server.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    snowtone::win32::endProcess(RUN_ALL_TESTS());
}
