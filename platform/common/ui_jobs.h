// "Run this on the UI thread and wait", written once for the backends whose boxes belong to the
// UI thread. A worker's job waits until the UI thread has run it, except while the UI thread
// itself waits for a worker at teardown: then jobs are refused, so that neither waits for the
// other.
#pragma once

namespace snowtone {

// Asks the UI thread's loop to call runWaitingUiJobs soon; any thread, never waits. False when it
// cannot be asked (no window to post to any more).
using UiWake = bool (*)();

// The calling thread is the UI thread, woken with `wake`. Called on it before any worker asks, and
// with null once its loop has ended: from then on every job is refused.
void setUiThread(UiWake wake);
bool onUiThread();

// Runs `job(data)` on the UI thread and returns once it has run; on the UI thread, runs it at
// once. 1 when it ran; 0 when it was refused (see waitRefusingUiJobs) or the UI thread could not
// be woken.
int runOnUiThreadAndWait(void (*job)(void*), void* data);
// On the UI thread, when woken: runs every job that waits.
void runWaitingUiJobs();

// Runs `wait(data)`, which waits for another thread. On the UI thread, jobs waiting or asked for
// meanwhile are refused for as long as it runs, their callers going on at once; elsewhere it just
// runs. The timers' stop-and-wait at teardown calls it.
void waitRefusingUiJobs(void (*wait)(void*), void* data);

}  // namespace snowtone
