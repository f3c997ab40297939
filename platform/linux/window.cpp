// The GTK window (being written); for now only what the other pieces call.
#include <thread>

#include "platform/linux/linux_backend.h"
#include "platform/platform.h"

namespace snowtone::linux_backend {
namespace {
std::thread::id uiThread = std::this_thread::get_id();
}
bool onUiThread() {
    return std::this_thread::get_id() == uiThread;
}
int runOnUiThreadAndWait(void (*job)(void*), void* data) {
    job(data);
    return 1;
}
void refuseUiJobs(bool) {}
}  // namespace snowtone::linux_backend

namespace snowtone::platform {
void showModalError(Window*, const char*) {}
void postGameNotify(Window*, uintptr_t) {}
}  // namespace snowtone::platform
