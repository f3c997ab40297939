/*
 * Passes the command line and standard streams to runVoiceCheck, whose result becomes the exit
 * code.
 */
#include <iostream>

#include "tools/voicecheck/voice_check.h"

int main(int argc, char** argv) {
    return snowtone::runVoiceCheck(argc, argv, std::cout, std::cerr);
}
