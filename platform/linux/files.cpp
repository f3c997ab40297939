// The program's own path.
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/platform.h"

namespace snowtone::platform {

int executablePath(char* buffer, size_t size) {
    if (size == 0) {
        return 0;
    }
    buffer[0] = '\0';
    // The real file, not a symlink to it: the songs stand beside the program itself. Read into
    // room for one byte more than fits, so that a path that does not fit is told from one that
    // just does.
    std::string path(size, '\0');
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || static_cast<size_t>(n) >= size) {
        return 0;
    }
    std::memcpy(buffer, path.data(), static_cast<size_t>(n));
    buffer[n] = '\0';
    return 1;
}

}  // namespace snowtone::platform
