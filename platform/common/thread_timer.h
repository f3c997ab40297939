// The periodic timer of every backend with standard threads: a thread of its own per timer,
// ticking on an absolute schedule, so that a late tick does not delay the ones after it. The
// seam's timer functions of those backends are these; the fake runs its threaded timers on them.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace snowtone::common {

// As timerStart: `callback(*timerId)` every `periodMs`, first after one period, one at a time.
int startThreadTimer(uint32_t periodMs, platform::TimerCallback callback, uint32_t* timerId);
// As timerStopFromCallback: no further tick starts; never waits. 0 for a timer not running.
int stopThreadTimer(uint32_t timerId);
// As timerStopAndWait: returns once no tick runs and none will (at once from the timer's own
// tick); while the UI thread waits here, error boxes asked for by the tick are refused.
void stopThreadTimerAndWait(uint32_t timerId);

}  // namespace snowtone::common
