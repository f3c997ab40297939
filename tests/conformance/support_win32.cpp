// The seam's conformance cases on the Windows backend, under Wine: the real wave-in device, whose
// sound server is the private PulseAudio that the test names in SNOWTONE_SOUND_SERVER_PID. Wine
// starts Unix programs too, so the frozen-server cases stop and continue it with kill(1).
#include <cstdio>
#include <cstdlib>

#include "app/game_state.h"
#include "platform/win32/win32_backend.h"
#include "tests/conformance/support.h"

namespace snowtone::conformance {

namespace {

HWND boxOwner = nullptr;
bool frozen = false;

unsigned long serverPid() {
    const char* pid = std::getenv("SNOWTONE_SOUND_SERVER_PID");
    return pid != nullptr ? std::strtoul(pid, nullptr, 10) : 0;
}

bool signalServer(const char* signal) {
    char command[64];
    std::snprintf(command, sizeof command, "Z:\\bin\\kill -%s %lu", signal, serverPid());
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return false;
    }
    WaitForSingleObject(process.hProcess, 10000);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code == 0;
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
        boxOwner = CreateWindowExA(0, "STATIC", "conformance", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                   nullptr, GetModuleHandleA(nullptr), nullptr);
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

void freezeSoundServer() {
    if (serverPid() == 0 || !signalServer("STOP")) {
        return;
    }
    frozen = true;
    const DWORD start = GetTickCount();
    while (serverState() != 'T' && GetTickCount() - start < 10000) {
        Sleep(1);
    }
}

void thawSoundServer() {
    if (frozen) {
        signalServer("CONT");
        frozen = false;
    }
}

}  // namespace snowtone::conformance
