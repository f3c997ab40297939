// The program's own path and the search for song files beside it.
#include <cstring>

#include "platform/win32/win32_backend.h"

namespace snowtone::platform {

struct DirSearch {
    HANDLE handle;
};

namespace {

void copyName(const char* from, char* to, size_t size) {
    if (size == 0) {
        return;
    }
    size_t n = std::strlen(from);
    if (n > size - 1) {
        n = size - 1;
    }
    std::memcpy(to, from, n);
    to[n] = '\0';
}

// The search matches short names too, so "*.mid" also finds "carol.midi" (short name
// CAROL~1.MID); only names that really end in ".mid", in any case, are songs.
bool endsInMid(const char* name) {
    const size_t length = std::strlen(name);
    return length >= 4 && lstrcmpiA(name + length - 4, ".mid") == 0;
}

// The first entry from `found` on (`found` itself included) whose name is a song's.
bool nextSong(HANDLE handle, WIN32_FIND_DATAA& found, bool haveFirst) {
    if (haveFirst && endsInMid(found.cFileName)) {
        return true;
    }
    while (FindNextFileA(handle, &found)) {
        if (endsInMid(found.cFileName)) {
            return true;
        }
    }
    return false;
}

}  // namespace

int executablePath(char* buffer, size_t size) {
    if (size == 0) {
        return 0;
    }
    const DWORD room = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
    const DWORD length = GetModuleFileNameA(nullptr, buffer, room);
    // A cut path is terminated on current systems but not on old ones.
    buffer[size - 1] = '\0';
    if (length == 0) {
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

int dirSearchFirst(const char* pattern, DirSearch** search, char* name, size_t nameSize) {
    WIN32_FIND_DATAA found;
    const HANDLE handle = FindFirstFileA(pattern, &found);
    if (handle == INVALID_HANDLE_VALUE) {
        return 0;
    }
    if (!nextSong(handle, found, true)) {
        FindClose(handle);
        return 0;
    }
    copyName(found.cFileName, name, nameSize);
    *search = new DirSearch{handle};
    return 1;
}

int dirSearchNext(DirSearch* search, char* name, size_t nameSize) {
    if (search == nullptr) {
        return 0;
    }
    WIN32_FIND_DATAA found;
    if (!nextSong(search->handle, found, false)) {
        return 0;
    }
    copyName(found.cFileName, name, nameSize);
    return 1;
}

void dirSearchClose(DirSearch* search) {
    if (search != nullptr) {
        FindClose(search->handle);
        delete search;
    }
}

}  // namespace snowtone::platform
