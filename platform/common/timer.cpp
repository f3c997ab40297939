// The seam's periodic timer on a standard thread (see thread_timer.h).
#include "platform/common/thread_timer.h"

namespace snowtone::platform {

int timerStart(uint32_t periodMs, TimerCallback callback, uint32_t* timerId) {
    return common::startThreadTimer(periodMs, callback, timerId);
}

int timerStopFromCallback(uint32_t timerId) {
    return common::stopThreadTimer(timerId);
}

void timerStopAndWait(uint32_t timerId) {
    common::stopThreadTimerAndWait(timerId);
}

}  // namespace snowtone::platform
