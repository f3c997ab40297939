// Snowtone in a web page: main() runs on a worker of its own, as the game's UI thread.
#include "platform/web/web_backend.h"

int main() {
    return snowtone::web_backend::runGame();
}
