// Finding the songs: the regular files beside the program whose names end in ".mid", in any case,
// taken in the byte order of their names, one per Start.
#pragma once

#include <string>
#include <vector>

namespace snowtone {

// Writes the program's directory, a separator, `prefix` and `name` into `destination`, a path
// buffer of PATH_BUFFER_SIZE characters, cutting a longer result. 1 when the whole path fits;
// 0 when it was cut or the program's path was not known or did not fit (the directory part is
// then empty).
int buildExePath(char* destination, const char* name, const char* prefix);

// The program's directory into `folder`, a path buffer of PATH_BUFFER_SIZE characters; 1 when it
// is known and fits, 0 with an empty text otherwise.
int buildProgramFolder(char* folder);

// The names of the songs in `folder`, in byte order: regular files whose names end in ".mid" in
// any case and whose path fits in a path buffer.
std::vector<std::string> listSongs(const char* folder);

// Puts the path of the song after the one chosen last (by name, starting over after the last)
// into state.songPath. 1 on success; 0 after the error box when there is no song file.
int selectNextSong();

}  // namespace snowtone
