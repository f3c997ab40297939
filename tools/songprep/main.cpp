// songprep: makes a MIDI file found anywhere into a song the game plays as it plays its own
// (tools/songprep/command.cpp).
#include "tools/songprep/command.h"

int main(int argc, char** argv) {
    return snowtone::songprep::runSongprep(argc, argv);
}
