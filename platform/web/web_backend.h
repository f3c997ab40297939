// What the pieces of the web backend tell each other; the core never sees this.
//
// The page's own thread (the browser's main thread) owns the document, the sound and the
// microphone; the game's UI thread is the worker that runs main(). They meet only through the
// calls named here: the page posts events to the UI thread's queue, and the backend asks the
// page for what only it can do.
#pragma once

#include <chrono>
#include <cstdint>

namespace snowtone::web_backend {

// What the page tells the UI thread (the kinds of snowtone_post).
enum PageEvent : int {
    EVENT_PAINT = 1,        // the browser is about to show a frame and one was asked for
    EVENT_COMMAND = 2,      // a menu item or accelerator: the command
    EVENT_HIDDEN = 3,       // the tab was hidden (minimized)
    EVENT_SHOWN = 4,        // and shown again
    EVENT_DIALOG_DONE = 5,  // the About box or an error box was dismissed
    EVENT_MIC_ANSWER = 6,   // the microphone was granted (1) or not (0)
};

// The whole program: the window, its event loop, and the exit code.
int runGame();

// Runs the UI thread's events until `done` returns true; with `paintsOnly`, other events wait in
// the queue for later (a wait that must not let the game go on meanwhile). False when `patience`
// ran out first.
bool runEventsUntil(bool (*done)(void*), void* data, bool paintsOnly,
                    std::chrono::milliseconds patience = std::chrono::milliseconds::max());
// The last answer of the page about the microphone, for captureOpen: -1 while none came.
int takeMicrophoneAnswer();

}  // namespace snowtone::web_backend
