// The program's own path and the names of the files in a folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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

const char* lastPathSeparator(const char* path) {
    return std::strrchr(path, '/');
}

char pathSeparator() {
    return '/';
}

int listFiles(const char* folder, FileNameCallback each, void* data) {
    DIR* d = opendir(*folder != '\0' ? folder : "/");
    if (d == nullptr) {
        return 0;
    }
    while (dirent* entry = readdir(d)) {
        bool regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            // A link counts as what it points to.
            struct stat target;
            regular = fstatat(dirfd(d), entry->d_name, &target, 0) == 0 && S_ISREG(target.st_mode);
        }
        if (regular) {
            each(entry->d_name, data);
        }
    }
    closedir(d);
    return 1;
}

}  // namespace snowtone::platform
