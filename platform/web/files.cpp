// The program's folder. The program stands at /snowtone/snowtone in the page's memory file
// system; the page writes the bundled songs there before the game starts, and each song the
// player adds during the visit.
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace snowtone::platform {

int executablePath(char* buffer, size_t size) {
    constexpr const char* PROGRAM_PATH = "/snowtone/snowtone";
    if (size <= std::strlen(PROGRAM_PATH)) {
        if (size > 0) {
            buffer[0] = '\0';
        }
        return 0;
    }
    std::snprintf(buffer, size, "%s", PROGRAM_PATH);
    return 1;
}

}  // namespace snowtone::platform
