// The program's own path and the names of the files in a folder.
#include <cstring>

#include "platform/win32/win32_backend.h"

namespace snowtone::platform {

int executablePath(char* buffer, size_t size) {
    if (size == 0) {
        return 0;
    }
    const DWORD room = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
    const DWORD length = GetModuleFileNameA(nullptr, buffer, room);
    // A path that does not fit comes back cut, filling the whole buffer (terminated on current
    // systems but not on old ones): it is no path of ours.
    if (length == 0 || length >= room) {
        buffer[0] = '\0';
        return 0;
    }
    return 1;
}

const char* lastPathSeparator(const char* path) {
    // By characters of the system's code page: the second byte of a double-byte character may
    // have the value of a backslash.
    const char* last = nullptr;
    for (const char* p = path; *p != '\0'; p = CharNextA(p)) {
        if (*p == '\\') {
            last = p;
        }
    }
    return last;
}

char pathSeparator() {
    return '\\';
}

int listFiles(const char* folder, FileNameCallback each, void* data) {
    char pattern[MAX_PATH + 3];
    const int length = wsprintfA(pattern, "%s\\*", folder);
    if (length <= 0 || length >= static_cast<int>(sizeof pattern)) {
        return 0;
    }
    WIN32_FIND_DATAA found;
    const HANDLE handle = FindFirstFileA(pattern, &found);
    if (handle == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_FILE_NOT_FOUND ? 1 : 0;
    }
    do {
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0) {
            each(found.cFileName, data);
        }
    } while (FindNextFileA(handle, &found));
    FindClose(handle);
    return 1;
}

}  // namespace snowtone::platform
