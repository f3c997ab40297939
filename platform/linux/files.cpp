// The program's own path and the search for song files beside it.
#include <dirent.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace snowtone::platform {

struct DirSearch {
    std::vector<std::string> names;
    size_t next = 0;
};

namespace {

void copyText(const std::string& from, char* to, size_t size) {
    if (size == 0) {
        return;
    }
    size_t n = std::min(from.size(), size - 1);
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

// The one pattern the game searches for: a name that ends in the suffix after '*', in any case.
bool matches(const char* name, const std::string& suffix) {
    size_t length = std::strlen(name);
    return length > suffix.size() && strcasecmp(name + length - suffix.size(), suffix.c_str()) == 0;
}

}  // namespace

int executablePath(char* buffer, size_t size) {
    // The real file, not a symlink to it: the songs stand beside the program itself.
    std::string path(4096, '\0');
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0) {
        copyText("", buffer, size);
        return 0;
    }
    path.resize(static_cast<size_t>(n));
    copyText(path, buffer, size);
    return 1;
}

const char* lastPathSeparator(const char* path) {
    return std::strrchr(path, '/');
}

char pathSeparator() {
    return '/';
}

int dirSearchFirst(const char* pattern, DirSearch** search, char* name, size_t nameSize) {
    std::string full = pattern;
    size_t cut = full.rfind('/');
    std::string dir = cut == std::string::npos ? "." : full.substr(0, cut);
    if (dir.empty()) {
        dir = "/";
    }
    std::string wanted = cut == std::string::npos ? full : full.substr(cut + 1);
    if (wanted.empty() || wanted[0] != '*') {
        return 0;
    }
    std::string suffix = wanted.substr(1);
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        return 0;
    }
    auto found = new DirSearch;
    while (dirent* entry = readdir(d)) {
        if (entry->d_type != DT_DIR && matches(entry->d_name, suffix)) {
            found->names.emplace_back(entry->d_name);
        }
    }
    closedir(d);
    // In name order, so that the songs come in the same order on every run.
    std::sort(found->names.begin(), found->names.end());
    if (found->names.empty()) {
        delete found;
        return 0;
    }
    copyText(found->names[found->next++], name, nameSize);
    *search = found;
    return 1;
}

int dirSearchNext(DirSearch* search, char* name, size_t nameSize) {
    if (search == nullptr || search->next >= search->names.size()) {
        return 0;
    }
    copyText(search->names[search->next++], name, nameSize);
    return 1;
}

void dirSearchClose(DirSearch* search) {
    delete search;
}

}  // namespace snowtone::platform
