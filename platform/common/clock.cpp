// The seam's clock from the standard library: the monotonic clock and the wall clock.
#include <chrono>

#include "platform/platform.h"

namespace snowtone::platform {

uint32_t tickCount() {
    using namespace std::chrono;
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint32_t systemTimeMs() {
    using namespace std::chrono;
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace snowtone::platform
