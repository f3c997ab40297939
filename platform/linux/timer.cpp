// The periodic timer on a thread of its own (to be written).
#include "platform/linux/linux_backend.h"
#include "platform/platform.h"

namespace snowtone::platform {
int timerBeginResolution(uint32_t) {
    return 1;
}
int timerEndResolution(uint32_t) {
    return 1;
}
int timerStart(uint32_t, TimerCallback, uint32_t*) {
    return 0;
}
int timerStopFromCallback(uint32_t) {
    return 0;
}
void timerStopAndWait(uint32_t) {}
}  // namespace snowtone::platform
