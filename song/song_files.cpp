#include "song/song_files.h"

#include <cstdio>

#include "app/game_state.h"
#include "platform/platform.h"

namespace snowtone {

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

int selectNextSong() {
    char name[PATH_BUFFER_SIZE] = {};
    if (state.songSearch != nullptr) {
        if (platform::dirSearchNext(state.songSearch, name, sizeof name)) {
            buildExePath(state.songPath, name, "");
            return 1;
        }
        // Past the last song: start over from the first.
        platform::dirSearchClose(state.songSearch);
        state.songSearch = nullptr;
    }
    platform::DirSearch* search = nullptr;
    if (!platform::dirSearchFirst(state.songPattern, &search, name, sizeof name)) {
        showErrorBox("Unable to load midi files.");
        return 0;
    }
    state.songSearch = search;
    buildExePath(state.songPath, name, "");
    return 1;
}

}  // namespace snowtone
