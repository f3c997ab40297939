// Finding the songs: the files named *.mid, in any case, beside the program, one per Start.
#pragma once

namespace snowtone {

// Writes the program's directory, a separator, `prefix` and `name` into `destination`, a path
// buffer of PATH_BUFFER_SIZE characters, cutting a longer result. 1 when the whole path fits;
// 0 when it was cut or the program's path was not known (the directory part is then empty).
int buildExePath(char* destination, const char* name, const char* prefix);

// Puts the next song file's path into state.songPath, starting the search over after the last
// one. 1 on success; 0 after the error box when there is no song file.
int selectNextSong();

}  // namespace snowtone
