// songprep: makes a MIDI file found anywhere into a song the game plays as it plays its own
// (tools/songprep/command.cpp).
#include <cstdlib>  // names the C library

#include "tools/songprep/command.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

int main(int argc, char** argv) {
#if defined(__GLIBC__)
    // songprep holds a large song a stage at a time and lets each stage's data go before the
    // next. Blocks of a quarter megabyte and more go back to the system when they are freed,
    // rather than stay in the heap once the library has raised its threshold for them.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
    return snowtone::songprep::runSongprep(argc, argv);
}
