// Reads a Standard MIDI File (format 0 or 1) into songEvents.
#pragma once

namespace snowtone {

// Fills songEvents with the file's channel messages and tempo events, merged in time order, sets
// the starting ticksPerPeriod and puts the cursor on the first event. 1 when the song may be
// started; 0 when the file cannot be read or is not a song the game can play.
int loadSong(const char* path);

}  // namespace snowtone
