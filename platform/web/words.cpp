// The line being sung, for the page to show larger below the field.
#include <emscripten.h>

#include <string>

#include "playfield/words_view.h"

extern "C" {

// The line the field shows being sung, as zero-terminated bytes (empty when none); valid until
// the next call. The page's thread.
EMSCRIPTEN_KEEPALIVE const char* snowtone_words_line() {
    static std::string line;
    line = snowtone::shownWordsLine();
    return line.c_str();
}
}
