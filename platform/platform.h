// The only door between the game and the system it runs on.
//
// The core calls these functions; exactly one backend (linux/, win32/, web/ or fake/) defines
// them, chosen when the executable is linked; platform/common/ holds what the backends with
// standard threads share. Each line of contract says what the core may rely on. Results are 1 for
// success and 0 for failure; nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>

namespace snowtone::platform {

// Opaque handles, each defined by the backend.
struct Window;         // the main window
struct MidiOut;        // an open MIDI output
struct CaptureDevice;  // an open microphone

// ---- Clock -------------------------------------------------------------------------------------

// Milliseconds from a fixed moment, steady (never set back); unsigned 32-bit, wraps in 49.7 days.
uint32_t tickCount();
// The wall clock's milliseconds, cut to 32 bits; only seeds the sprite chooser.
uint32_t systemTimeMs();

// ---- UI thread services ------------------------------------------------------------------------

// Queue `code` for onGameNotify on the UI thread; any thread, never waits, delivered in order.
void postGameNotify(Window* window, uint32_t code);
// Modal box "Snowtone Error!" with `text` and OK, any thread (shown by the UI thread, paints go
// on); returns once dismissed, or at once, unshown, while the UI thread waits at teardown.
void showModalError(Window* window, const char* text);
// Enable (1) or grey (0) File > Start; UI thread.
void setStartEnabled(Window* window, int enabled);
// Ask for a frame: a paint of the whole field at the display's next refresh (asks that come
// before it are one); any thread. The core asks only while something on the field can change.
void requestFrame(Window* window);
// Destroy the main window, UI thread; its destruction handler (onDestroy) runs before this returns.
void destroyMainWindow(Window* window);
// Run the modal About box, UI thread; calls onAboutDialogEnd on OK or Cancel. 0: not shown.
int runAboutDialog(Window* window);

// ---- Showing a frame ---------------------------------------------------------------------------
// The core draws the whole field into its own pixels; the backend only shows them.

// The part of the window that a paint shows: [left, right) x [top, bottom), field pixels.
struct PaintArea {
    int left, top, right, bottom;
};
// During a paint (UI thread): show `area` of the finished frame at the same place in the window.
// `pixels` holds width x height values 0x00RRGGBB, top row first; what lies outside the window is
// not shown. `changed` names the `changedCount` parts outside which the frame is the one given
// to the call before (a count below 0: any part may have changed); a backend that keeps its own
// copy of the frames need take only those.
int presentFrame(Window* window, const uint32_t* pixels, int width, int height,
                 const PaintArea& area, const PaintArea* changed, int changedCount);

// ---- MIDI output -------------------------------------------------------------------------------

// Open the system's default MIDI output.
int midiOpen(MidiOut** out);
// Send one channel message: status | data1 << 8 | data2 << 16. Failures are silent.
void midiSend(MidiOut* out, uint32_t message);
// Close the output; every sounding note stops.
int midiClose(MidiOut* out);

// ---- Periodic timer ----------------------------------------------------------------------------

using TimerCallback = void (*)(uint32_t timerId);

// Call `callback(*timerId)` every `periodMs` on a thread of the timer's own, one tick at a time,
// on a steady schedule (a late tick does not delay the next), first after one period.
int timerStart(uint32_t periodMs, TimerCallback callback, uint32_t* timerId);
// From inside the timer's own tick: no further tick starts; never waits.
int timerStopFromCallback(uint32_t timerId);
// From another thread (teardown): returns once no tick runs and none will; an error box the tick
// asks for meanwhile is not shown. Nothing for a timer stopped already.
void timerStopAndWait(uint32_t timerId);

// ---- Capture -----------------------------------------------------------------------------------

// `count` recorded 16-bit mono samples, oldest first, with the `user` pointer given at open.
using CaptureCallback = void (*)(const int16_t* samples, size_t count, void* user);

// A device keeps these promises: samples come in the order recorded, one callback at a time, on a
// thread of the backend's own; none before captureStart, none once captureStop or captureClose
// has returned. Stop and close return only when no callback runs and none will; called from
// inside the callback they return 0 and do nothing, as they cannot wait for themselves. A sound
// server that stops answering holds none of these calls up for more than about a second.

// Open the default input at `rate` samples per second; nothing is recorded yet.
int captureOpen(CaptureDevice** device, uint32_t rate, CaptureCallback callback, void* user);
// Start recording; what was heard before is left out.
int captureStart(CaptureDevice* device);
// Stop recording; captureStart may follow.
int captureStop(CaptureDevice* device);
// Stop if need be and close; the device is gone.
int captureClose(CaptureDevice* device);

// ---- Files -------------------------------------------------------------------------------------

// The running program's full path into `buffer`; 0 and an empty text when unknown or too long.
int executablePath(char* buffer, size_t size);
// The last directory separator in `path` (by the system's multi-byte characters); null if none.
const char* lastPathSeparator(const char* path);
// The separator that joins a folder and a name.
char pathSeparator();
// `each(name, data)` for every regular file in `folder` (names, not paths; any order); 0 when the
// folder cannot be read.
using FileNameCallback = void (*)(const char* name, void* data);
int listFiles(const char* folder, FileNameCallback each, void* data);

}  // namespace snowtone::platform
