// The clock: the system's tick count and the multimedia time.
#include "platform/win32/win32_backend.h"

namespace snowtone::platform {

uint32_t tickCount() {
    return GetTickCount();
}

uint32_t systemTimeMs() {
    return timeGetTime();
}

}  // namespace snowtone::platform
