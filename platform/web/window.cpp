// The window: the page's canvas, menu bar and dialogs, driven from the game's UI thread.
//
// main() runs on a worker (the page's own thread must stay free for the document, the sound and
// the microphone), and that worker is the game's UI thread: it waits for events in one queue,
// the page's (menu commands, the tab hidden or shown, a dialog dismissed) and the game's
// own (notifications and jobs from other threads), and for the paints the page's painter brings
// at each frame of the display (drawing.cpp), and turns each into a call of the window's
// decisions in the core. Modal boxes run the same loop nested, so paints go on under them.
#include <emscripten.h>
#include <emscripten/threading.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/game_state.h"
#include "app/main_window.h"
#include "platform/common/ui_jobs.h"
#include "platform/platform.h"
#include "platform/web/web_backend.h"
#include "resources/embedded.h"

namespace snowtone::platform {

struct Window {
    std::atomic<bool> destroyed{false};
};

}  // namespace snowtone::platform

namespace snowtone::web_backend {

namespace {

// The game's own events, beside the page's.
constexpr int EVENT_NOTIFY = 100;
constexpr int EVENT_JOBS = 101;  // workers wait for jobs on the UI thread

struct Event {
    int kind;
    uintptr_t arg;
};

platform::Window mainWindow;

// The queue's changes and the painter's paints both bump painterShare.uiWake, on which the loop
// waits.
std::mutex queueMutex;
std::deque<Event> queue;

// Set by the page's events as the loop handles them; read by the waits of the modal boxes. Boxes
// may stand one over another (an error box over About), so each has a number of its own.
int lastDialog = 0;
std::vector<int> dismissed;
int microphoneAnswer = -1;

// Whether File > Start may be chosen, as the game last said (UI thread). The page greys the item
// a moment later; a click that comes in between finds it greyed here already.
bool startEnabled = true;

void post(int kind, uintptr_t arg) {
    {
        std::lock_guard<std::mutex> hold(queueMutex);
        queue.push_back({kind, arg});
    }
    bumpAndWake(painterShare.uiWake);
}

void dispatch(const Event& event) {
    const bool alive = !mainWindow.destroyed.load();
    switch (event.kind) {
        case EVENT_PAINT:
            if (alive) {
                onPaint({0, 0, settings.fieldWidth, settings.fieldHeight});
            }
            break;
        case EVENT_COMMAND:
            if (alive && (event.arg != CMD_START || startEnabled)) {
                onCommand(static_cast<int>(event.arg));
                // A Start that began a song greys itself; the page names the song it plays.
                if (event.arg == CMD_START && !startEnabled) {
                    MAIN_THREAD_ASYNC_EM_ASM({ snowtonePage.playing(UTF8ToString($0)); },
                                             state.songPath);
                }
            }
            break;
        case EVENT_HIDDEN:
            if (alive) {
                onMinimized();
            }
            break;
        case EVENT_SHOWN:
            if (alive) {
                onRestored();
                platform::requestFrame(&mainWindow);
            }
            break;
        case EVENT_DIALOG_DONE:
            dismissed.push_back(static_cast<int>(event.arg));
            break;
        case EVENT_MIC_ANSWER:
            microphoneAnswer = static_cast<int>(event.arg);
            break;
        case EVENT_NOTIFY:
            if (alive) {
                onGameNotify(static_cast<uint32_t>(event.arg));
            }
            break;
        case EVENT_JOBS:
            runWaitingUiJobs();
            break;
        default:
            break;
    }
}

bool destroyedYet(void*) {
    return mainWindow.destroyed.load();
}

bool dialogDismissed(void* id) {
    auto found = std::find(dismissed.begin(), dismissed.end(), *static_cast<int*>(id));
    if (found == dismissed.end()) {
        return false;
    }
    dismissed.erase(found);
    return true;
}

// Runs the loop until the page's dialog number `id` is dismissed.
void runPageDialog(int id) {
    runEventsUntil(dialogDismissed, &id, false);
}

bool wakeUiThread() {
    post(EVENT_JOBS, 0);
    return true;
}

void showError(void* text) {
    const int id = ++lastDialog;
    MAIN_THREAD_EM_ASM({ snowtonePage.showError(UTF8ToString($0), $1); }, text, id);
    runPageDialog(id);
}

}  // namespace

bool runEventsUntil(bool (*done)(void*), void* data, bool paintsOnly,
                    std::chrono::milliseconds patience) {
    const auto wanted = [paintsOnly](const Event& e) {
        return !paintsOnly || e.kind == EVENT_PAINT || e.kind == EVENT_MIC_ANSWER;
    };
    const auto deadline = patience == std::chrono::milliseconds::max()
                              ? std::chrono::steady_clock::time_point::max()
                              : std::chrono::steady_clock::now() + patience;
    while (!done(data)) {
        const int32_t seen = painterShare.uiWake.load();
        Event next{};
        bool have = false;
        if (painterShare.paintDue.exchange(0) != 0) {
            next = {EVENT_PAINT, 0};
            have = true;
        } else {
            std::lock_guard<std::mutex> hold(queueMutex);
            const auto found = std::find_if(queue.begin(), queue.end(), wanted);
            if (found != queue.end()) {
                next = *found;
                queue.erase(found);
                have = true;
            }
        }
        if (have) {
            dispatch(next);
            continue;
        }
        int64_t waitNs = -1;
        if (deadline != std::chrono::steady_clock::time_point::max()) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) {
                return false;
            }
            waitNs = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        }
        // Anything posted or brought since `seen` was read has bumped the word: no wait then.
        __builtin_wasm_memory_atomic_wait32(reinterpret_cast<int*>(&painterShare.uiWake), seen,
                                            waitNs);
    }
    return true;
}

int takeMicrophoneAnswer() {
    const int answer = microphoneAnswer;
    if (answer >= 0) {
        microphoneAnswer = -1;
    }
    return answer;
}

}  // namespace snowtone::web_backend

// What the page calls, on its own thread.
extern "C" {

EMSCRIPTEN_KEEPALIVE void snowtone_post(int kind, int arg) {
    snowtone::web_backend::post(kind, static_cast<uintptr_t>(arg));
}

}  // extern "C"

namespace snowtone::platform {

using web_backend::mainWindow;

void postGameNotify(Window*, uint32_t code) {
    web_backend::post(web_backend::EVENT_NOTIFY, code);
}

void showModalError(Window*, const char* text) {
    runOnUiThreadAndWait(web_backend::showError, const_cast<char*>(text));
}

void setStartEnabled(Window*, int enabled) {
    web_backend::startEnabled = enabled != 0;
    MAIN_THREAD_ASYNC_EM_ASM({ snowtonePage.setStartEnabled($0 != 0); }, enabled);
}

void requestFrame(Window* window) {
    // The painter's next frame brings the paint; it waits for frames only when told.
    using web_backend::painterShare;
    if (window != nullptr && painterShare.paintWanted.exchange(1) == 0) {
        web_backend::bumpAndWake(painterShare.painterWake);
    }
}

void destroyMainWindow(Window* window) {
    if (window == nullptr || window->destroyed.exchange(true)) {
        return;
    }
    onDestroy();
    // What stays is a page that says the game has ended.
    MAIN_THREAD_EM_ASM({ snowtonePage.ended(); });
}

int runAboutDialog(Window* window) {
    std::string lines;
    for (const char* line : resources::aboutLines) {
        lines += lines.empty() ? line : std::string("\n") + line;
    }
    const int id = ++web_backend::lastDialog;
    MAIN_THREAD_EM_ASM(
        {
            snowtonePage.showAbout(UTF8ToString($0), UTF8ToString($1).split("\n"), UTF8ToString($2),
                                   $3);
        },
        resources::aboutCaption, lines.c_str(), TEXT_ABOUT_OK, id);
    web_backend::runPageDialog(id);
    onAboutDialogEnd();
    requestFrame(window);
    return 1;
}

}  // namespace snowtone::platform

namespace snowtone::web_backend {

int runGame() {
    setUiThread(wakeUiThread);
    loadWindowTexts();
    MAIN_THREAD_EM_ASM({ snowtonePage.setTitle(UTF8ToString($0)); }, state.windowTitle);
    for (const resources::MenuItem& item : resources::mainMenu) {
        MAIN_THREAD_EM_ASM({ snowtonePage.addMenuItem(UTF8ToString($0), UTF8ToString($1), $2); },
                           item.popup, item.text, item.command);
    }
    for (const resources::Accelerator& a : resources::mainAccelerators) {
        MAIN_THREAD_EM_ASM({ snowtonePage.addAccelerator(String.fromCharCode($0), $1 != 0, $2); },
                           a.key, a.alt, a.command);
    }

    state.mainWindow = &mainWindow;
    createWindowResources();
    MAIN_THREAD_EM_ASM({ snowtonePage.shown(); });
    // The first paint shows the field.
    platform::requestFrame(&mainWindow);
    runEventsUntil(destroyedYet, nullptr, false);
    // No page is left to show a box on; a worker that asks for one goes on at once.
    setUiThread(nullptr);
    return 0;
}

}  // namespace snowtone::web_backend
