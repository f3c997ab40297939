// The program's folder and the songs in it. The program stands at /snowtone/snowtone in the
// page's memory file system; the page writes the bundled songs there before the game starts, and
// each song the player adds during the visit. A search lists the songs in the order they came:
// the bundled ones in their order, then the player's.
#include <emscripten.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace snowtone::platform {

struct DirSearch {
    std::vector<std::string> names;
    size_t next = 0;
};

}  // namespace snowtone::platform

namespace {

constexpr const char* PROGRAM_PATH = "/snowtone/snowtone";
constexpr const char* FOLDER = "/snowtone";

std::mutex songsMutex;
std::vector<std::string> songs;

void copyName(const std::string& name, char* to, size_t size) {
    if (size > 0) {
        std::snprintf(to, size, "%s", name.c_str());
    }
}

}  // namespace

extern "C" {

// The page wrote a song into the program's folder; it joins the end of the list (once).
EMSCRIPTEN_KEEPALIVE void snowtone_add_song(const char* name) {
    std::lock_guard<std::mutex> hold(songsMutex);
    for (const std::string& known : songs) {
        if (known == name) {
            return;
        }
    }
    songs.emplace_back(name);
}

}  // extern "C"

namespace snowtone::platform {

int executablePath(char* buffer, size_t size) {
    copyName(PROGRAM_PATH, buffer, size);
    return 1;
}

const char* lastPathSeparator(const char* path) {
    return std::strrchr(path, '/');
}

char pathSeparator() {
    return '/';
}

int dirSearchFirst(const char* pattern, DirSearch** search, char* name, size_t nameSize) {
    const char* cut = std::strrchr(pattern, '/');
    if (cut == nullptr || cut[1] != '*' ||
        std::string(pattern, cut) != FOLDER) {
        return 0;
    }
    const char* suffix = cut + 2;
    const size_t suffixLength = std::strlen(suffix);
    auto found = new DirSearch;
    {
        std::lock_guard<std::mutex> hold(songsMutex);
        for (const std::string& song : songs) {
            struct stat info {};
            const std::string path = std::string(FOLDER) + "/" + song;
            if (song.size() > suffixLength &&
                strcasecmp(song.c_str() + song.size() - suffixLength, suffix) == 0 &&
                stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
                found->names.push_back(song);
            }
        }
    }
    if (found->names.empty()) {
        delete found;
        return 0;
    }
    copyName(found->names[found->next++], name, nameSize);
    *search = found;
    return 1;
}

int dirSearchNext(DirSearch* search, char* name, size_t nameSize) {
    if (search == nullptr || search->next >= search->names.size()) {
        return 0;
    }
    copyName(search->names[search->next++], name, nameSize);
    return 1;
}

void dirSearchClose(DirSearch* search) {
    delete search;
}

}  // namespace snowtone::platform
