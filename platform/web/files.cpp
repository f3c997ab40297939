// The program's folder and the songs in it. The program stands at /snowtone/snowtone in the
// page's memory file system; the page writes the bundled songs there before the game starts, and
// each song the player adds during the visit.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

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

const char* lastPathSeparator(const char* path) {
    return std::strrchr(path, '/');
}

char pathSeparator() {
    return '/';
}

int listFiles(const char* folder, FileNameCallback each, void* data) {
    const std::string base = *folder != '\0' ? folder : "/";
    DIR* d = opendir(base.c_str());
    if (d == nullptr) {
        return 0;
    }
    while (dirent* entry = readdir(d)) {
        struct stat info {};
        if (stat((base + "/" + entry->d_name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            each(entry->d_name, data);
        }
    }
    closedir(d);
    return 1;
}

}  // namespace snowtone::platform
