// songprep's command line, whole: what `songprep` runs, and what its fuzzer drives.
#pragma once

namespace snowtone::songprep {

// The program's work for these arguments (argv[0] the program's name): reports on the standard
// output, one line of refusal on the standard error; the exit code.
int runSongprep(int argc, char** argv);

}  // namespace snowtone::songprep
