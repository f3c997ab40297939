// What the seam's conformance cases need of the backend under test beyond the seam itself: one
// small support file per backend defines these.
#pragma once

#include "platform/platform.h"

namespace snowtone::conformance {

// The backend's name, for the record.
const char* backendName();
// Before each case: the test's own thread is the UI thread (whose loop does not run here).
void setUpBackend();
// After each case, whatever it left.
void tearDownBackend();
// Whether the system has a MIDI output to open (Wine on the test machines has none).
bool hasMidiOutput();
// Makes an open, started microphone deliver: a real one does by itself.
void startMicrophone(platform::CaptureDevice* device);
// Whether what startMicrophone delivers is a ramp, each sample one more than the one before it
// (wrapping), so that the order can be checked; a real microphone hears what it hears.
bool feedsARamp();
// The sound server stops answering, as a wedged or suspended one does, until thawed. A backend
// without a server scripts the failures that follow.
void freezeSoundServer();
void thawSoundServer();

}  // namespace snowtone::conformance
