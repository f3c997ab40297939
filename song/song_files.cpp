#include "song/song_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/game_state.h"
#include "platform/platform.h"

namespace snowtone {

namespace {

// ASCII letters only: the case of other characters depends on a code page.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool endsInMid(const char* name) {
    static constexpr char suffix[] = ".mid";
    const size_t length = std::strlen(name);
    if (length < 4) {
        return false;
    }
    for (size_t i = 0; i < 4; ++i) {
        if (lower(name[length - 4 + i]) != suffix[i]) {
            return false;
        }
    }
    return true;
}

// "folder", the separator and `name`, when it fits in a path buffer.
bool joinPath(char* destination, const char* folder, const char* name) {
    const int length = std::snprintf(destination, PATH_BUFFER_SIZE, "%s%c%s", folder,
                                     platform::pathSeparator(), name);
    return length >= 0 && length < PATH_BUFFER_SIZE;
}

struct Listing {
    const char* folder;
    std::vector<std::string> names;
};

void keepSong(const char* name, void* data) {
    auto* listing = static_cast<Listing*>(data);
    char path[PATH_BUFFER_SIZE];
    if (endsInMid(name) && joinPath(path, listing->folder, name)) {
        listing->names.emplace_back(name);
    }
}

}  // namespace

int buildExePath(char* destination, const char* name, const char* prefix) {
    char directory[PATH_BUFFER_SIZE] = {};
    int known = platform::executablePath(directory, sizeof directory);
    if (!known) {
        directory[0] = '\0';
    }
    const char* separator = platform::lastPathSeparator(directory);
    if (separator != nullptr) {
        directory[separator - directory] = '\0';
    }
    // Cut after PATH_BUFFER_SIZE - 1 characters when too long.
    int length = std::snprintf(destination, PATH_BUFFER_SIZE, "%s%c%s%s", directory,
                               platform::pathSeparator(), prefix, name);
    return known && length >= 0 && length < PATH_BUFFER_SIZE ? 1 : 0;
}

int buildProgramFolder(char* folder) {
    folder[0] = '\0';
    if (!platform::executablePath(folder, PATH_BUFFER_SIZE)) {
        folder[0] = '\0';
        return 0;
    }
    if (const char* separator = platform::lastPathSeparator(folder)) {
        folder[separator - folder] = '\0';
    }
    return 1;
}

std::vector<std::string> listSongs(const char* folder) {
    Listing listing{folder, {}};
    platform::listFiles(folder, keepSong, &listing);
    // std::string compares as unsigned bytes: the same order on every system.
    std::sort(listing.names.begin(), listing.names.end());
    return listing.names;
}

int selectNextSong() {
    std::vector<std::string> songs;
    if (state.songFolder[0] != '\0') {
        songs = listSongs(state.songFolder);
    }
    if (songs.empty()) {
        showErrorBox("Unable to load midi files.");
        return 0;
    }
    auto next = std::upper_bound(songs.begin(), songs.end(), std::string(state.lastSong));
    if (next == songs.end()) {
        next = songs.begin();  // past the last song: start over from the first
    }
    // Every name listed fits; one that no longer does (the folder moved) is no song.
    if (!joinPath(state.songPath, state.songFolder, next->c_str())) {
        showErrorBox("Unable to load midi files.");
        return 0;
    }
    std::memcpy(state.lastSong, next->c_str(), next->size() + 1);
    return 1;
}

}  // namespace snowtone
