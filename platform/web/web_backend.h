// What the pieces of the web backend tell each other; the core never sees this.
//
// The page's own thread (the browser's main thread) owns the document, the sound and the
// microphone; the game's UI thread is the worker that runs main(). They meet only through the
// calls named here: the page posts events to the UI thread's queue, and the backend asks the
// page for what only it can do.
#pragma once

#include <atomic>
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

// What the game shares with the page's painter (painter.js), which puts the frames on the canvas
// at the display's pace, on a thread of its own: the painter reads this layout as 32-bit words
// at the address snowtone_painter_share() gives, with Atomics.
constexpr int32_t PAINTER_PARTS = 32;  // at most this many parts wait for the painter

struct PainterShare {
    std::atomic<int32_t> lock{0};     // the front pixels and their parts: 0 free, 1 held
    std::atomic<int32_t> changed{0};  // parts wait to be put on the canvas
    int32_t width = 0;                // the front pixels (under the lock)
    int32_t height = 0;
    uint32_t pixels = 0;  // address of width × height RGBA pixels
    // Address of the parts changed since the painter took them (under the lock): a count, then
    // that many rectangles of four words, left, top, right and bottom.
    uint32_t dirty = 0;
    // The painter waits on this word while it has nothing to do; bumped (and woken) by a frame
    // handed over and by a paint asked for.
    std::atomic<int32_t> painterWake{0};
    std::atomic<int32_t> paintWanted{0};  // a paint asked for at the display's next frame
    // The UI thread waits on this word for its events; bumped (and woken) by every event, and by
    // the painter at the frame that brings a paint asked for (then paintDue is 1).
    std::atomic<int32_t> uiWake{0};
    std::atomic<int32_t> paintDue{0};
    std::atomic<int32_t> frames{0};  // frames the painter put on the canvas
    std::atomic<int32_t> paints{0};  // paints it brought
};

extern PainterShare painterShare;

// Wakes whoever waits on `word` after bumping it.
void bumpAndWake(std::atomic<int32_t>& word);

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
