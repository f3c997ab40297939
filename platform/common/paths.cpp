// Paths on a POSIX system: '/' separates, one byte a character.
#include <cstring>

#include "platform/platform.h"

namespace snowtone::platform {

const char* lastPathSeparator(const char* path) {
    return std::strrchr(path, '/');
}

char pathSeparator() {
    return '/';
}

}  // namespace snowtone::platform
