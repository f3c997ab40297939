// The microphone (placeholder until the page's capture is wired): no input device.
#include "platform/platform.h"

namespace snowtone::platform {

struct CaptureDevice {};

int captureOpen(CaptureDevice**, const CaptureFormat&, CaptureCallback, uintptr_t) { return 0; }
int capturePrepare(CaptureDevice*, CaptureHeader*) { return 0; }
int captureUnprepare(CaptureDevice*, CaptureHeader*) { return 0; }
int captureQueue(CaptureDevice*, CaptureHeader*) { return 0; }
int captureStart(CaptureDevice*) { return 0; }
int captureReset(CaptureDevice*) { return 0; }
int captureClose(CaptureDevice*) { return 0; }

}  // namespace snowtone::platform
