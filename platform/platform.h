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
struct Surface;        // a drawing surface (a device context with its bitmap)
struct Bitmap;         // pixels that a surface can hold
struct Font;           // the score font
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
// Ask for another paint of the whole client area as soon as the window system can; any thread.
void requestPaint(Window* window);
// Destroy the main window, UI thread; its destruction handler (onDestroy) runs before this returns.
void destroyMainWindow(Window* window);
// Run the modal About box, UI thread; calls onAboutDialogEnd on OK or Cancel. 0: not shown.
int runAboutDialog(Window* window);

// ---- Drawing -----------------------------------------------------------------------------------
// Surfaces and bitmaps hold 0x00RRGGBB pixels. Every operation on a missing (null) surface,
// bitmap or font does nothing and reports 0, so what failed to load is simply not drawn.

// A surface compatible with the display, holding nothing yet.
Surface* createSurface();
// The display itself.
Surface* createDisplaySurface();
// An empty bitmap of the given size, in the display's format.
Bitmap* createBitmap(int width, int height);
// One of the game's pictures by resource number, at its own size.
Bitmap* loadPicture(int resourceId);
// Put a bitmap into a surface; the surface then draws into and from it.
int selectBitmap(Surface* surface, Bitmap* bitmap);
// The score font, `height` pixels high.
Font* createScoreFont(int height);
void releaseSurface(Surface* surface);
void releaseBitmap(Bitmap* bitmap);
void releaseFont(Font* font);

// Fill the rectangle [left, right) x [top, bottom) with black.
int fillBlack(Surface* dst, int left, int top, int right, int bottom);
// Copy a width x height block from src (sx, sy) to dst (x, y); clipped to both surfaces,
// negative positions allowed.
int copyBlit(Surface* dst, int x, int y, int width, int height, Surface* src, int sx, int sy);
// As copyBlit, but each destination pixel becomes the bitwise OR of source and destination.
int orBlit(Surface* dst, int x, int y, int width, int height, Surface* src, int sx, int sy);
// Draw text black on opaque white in the score font, centred horizontally on the box, its top at
// the box's top, not clipped to the box.
int drawScoreText(Surface* dst, Font* font, const char* text, int left, int top, int right,
                  int bottom);

// What one paint of the window asks for: the window's own surface and the rectangle to repaint.
struct Paint {
    Surface* target;
    int left, top, right, bottom;
};
// Copy the paint's rectangle from the back buffer (same position) to the window.
int presentBlit(const Paint& paint, Surface* back);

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
