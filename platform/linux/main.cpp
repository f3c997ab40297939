// Snowtone on Linux.
#include "platform/linux/linux_backend.h"

int main(int argc, char** argv) {
    return snowtone::linux_backend::runGame(argc, argv);
}
