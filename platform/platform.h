// The only door between the game and the system it runs on.
//
// The core calls these functions; exactly one backend (linux/, win32/ or fake/) defines them,
// chosen when the executable is linked. Every operation means what the game needs of its Windows
// counterpart. Results are 1 for success and 0 for failure; nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>

namespace snowtone::platform {

// Opaque handles, each defined by the backend.
struct Instance;       // the running program
struct Window;         // the main window
struct Surface;        // a drawing surface (a device context with its bitmap)
struct Bitmap;         // pixels that a surface can hold
struct Font;           // the score font
struct MidiOut;        // an open MIDI output
struct CaptureDevice;  // an open microphone

// ---- Clock -------------------------------------------------------------------------------------

// Milliseconds since some fixed moment; unsigned 32-bit, wraps after 49.7 days.
uint32_t tickCount();
// The system's millisecond time; only used to seed the sprite chooser.
uint32_t systemTimeMs();

// ---- UI thread services ------------------------------------------------------------------------

// The resource string `resourceId` into `buffer` (cut to size − 1 characters, terminated); 0 and
// an empty buffer when there is no such string.
int loadString(int resourceId, char* buffer, size_t size);

// Post a game notification (the code in the low 16 bits) to the window; any thread, never waits.
void postGameNotify(Window* window, uintptr_t code);
// Modal error box owned by the window, caption "Snowtone Error!" and an OK button; returns when
// dismissed. Callable from the UI thread or a worker; paints go on while it is open.
void showModalError(Window* window, const char* text);
// Enable (1) or grey (0) File > Start.
void setStartEnabled(Window* window, int enabled);
// Ask for another paint of the whole client area as soon as the window system can; any thread.
void requestPaint(Window* window);
// Destroy the main window; its destruction handler runs before this returns.
void destroyMainWindow(Window* window);
// Run the modal About dialog, owned by the window; returns when it has ended, having called
// endAboutDialog() for its OK or Cancel. 1 when it was shown, 0 when it could not be.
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

// Request and release a timer resolution of `ms` milliseconds.
int timerBeginResolution(uint32_t ms);
int timerEndResolution(uint32_t ms);
// Call `callback` every `periodMs` on a thread of its own, first after one period, one tick at a
// time; `*timerId` receives the id that the callback is given.
int timerStart(uint32_t periodMs, TimerCallback callback, uint32_t* timerId);
// Stop the timer; called from inside its own callback, so it does not wait.
int timerStopFromCallback(uint32_t timerId);
// Stop timer `timerId` from another thread and wait until a tick under way has returned and no
// other will start (teardown). An error box that the tick asks for meanwhile is not shown.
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

// Full path of the running executable into `buffer`. 0 when it is not known or does not fit in
// `size` − 1 characters: the buffer then holds an empty text, never a cut path.
int executablePath(char* buffer, size_t size);
// The last directory separator of `path`, honouring the system's multi-byte text; null if none.
const char* lastPathSeparator(const char* path);
// The separator that joins a directory and a name.
char pathSeparator();
// Calls `each(name, data)` with the name (not the path) of every regular file in `folder`, in
// whatever order the system keeps them; folders and the like are left out. 0 when the folder
// cannot be read.
using FileNameCallback = void (*)(const char* name, void* data);
int listFiles(const char* folder, FileNameCallback each, void* data);

}  // namespace snowtone::platform
