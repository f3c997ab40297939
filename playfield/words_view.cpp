#include "playfield/words_view.h"

#include <mutex>
#include <string>

#include "app/game_state.h"
#include "playfield/word_font.h"

namespace snowtone {

namespace {

// One line of text from `left`, `top`; the characters from `inkFrom` to `inkTo` in `ink`, the
// others in `colour`.
void drawLine(draw::Canvas& dst, const std::string& text, int32_t left, int32_t top,
              uint32_t colour, size_t inkFrom, size_t inkTo, uint32_t ink) {
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t* rows = wordGlyph(static_cast<unsigned char>(text[i]));
        const uint32_t rgb = i >= inkFrom && i < inkTo ? ink : colour;
        const int32_t x0 = left + static_cast<int32_t>(i) * WORD_FONT_ADVANCE * WORDS_SCALE;
        for (int32_t row = 0; row < WORD_FONT_HEIGHT; ++row) {
            for (int32_t column = 0; column < WORD_FONT_WIDTH; ++column) {
                if (rows[row] & (1u << (WORD_FONT_WIDTH - 1 - column))) {
                    const int32_t x = x0 + column * WORDS_SCALE;
                    const int32_t y = top + row * WORDS_SCALE;
                    draw::fillRect(dst, x, y, x + WORDS_SCALE, y + WORDS_SCALE, rgb);
                }
            }
        }
    }
}

std::mutex shownMutex;
std::string shown;  // under shownMutex

void publish(const std::string& line) {
    std::lock_guard<std::mutex> hold(shownMutex);
    if (shown != line) {
        shown = line;
    }
}

int32_t leftToCentre(const draw::Canvas& dst, const std::string& text) {
    const int32_t width = static_cast<int32_t>(text.size()) * WORD_FONT_ADVANCE * WORDS_SCALE;
    return (dst.width - width) / 2;
}

}  // namespace

void drawWords(draw::Canvas& dst, const SongWords& words, int32_t clock) {
    const LyricPlace place = words.at(clock);
    if (place.line < 0) {
        return;
    }
    const LyricLine& line = words.lines()[static_cast<size_t>(place.line)];
    size_t sungTo = 0;  // the end of the letters reached
    size_t onFrom = 0;  // the syllable being sung
    if (place.sung > 0) {
        const LyricSyllable& on =
            words.syllables()[line.first + static_cast<size_t>(place.sung) - 1];
        onFrom = on.start;
        sungTo = on.start + on.length;
    }
    const int32_t left = leftToCentre(dst, line.text);
    drawLine(dst, line.text, left, WORDS_TOP, WORDS_AHEAD, 0, sungTo, WORDS_SUNG);
    if (sungTo > onFrom) {
        // A bar under the syllable the band is on, below the letters' tails.
        const int32_t advance = WORD_FONT_ADVANCE * WORDS_SCALE;
        const int32_t y = WORDS_TOP + WORD_FONT_HEIGHT * WORDS_SCALE + 1;
        draw::fillRect(dst, left + static_cast<int32_t>(onFrom) * advance, y,
                       left + static_cast<int32_t>(sungTo) * advance - WORDS_SCALE, y + WORDS_SCALE,
                       WORDS_SUNG);
    }
    if (static_cast<size_t>(place.line) + 1 < words.lines().size()) {
        const std::string& next = words.lines()[static_cast<size_t>(place.line) + 1].text;
        drawLine(dst, next, leftToCentre(dst, next), WORDS_TOP + WORDS_LINE_STEP, WORDS_NEXT, 0, 0,
                 0);
    }
}

void showWords(draw::Canvas& dst) {
    if (state.songPlaying.load() == 0) {
        publish("");
        return;
    }
    const int32_t clock = state.songClock.load();
    drawWords(dst, songWords, clock);
    const LyricPlace place = songWords.at(clock);
    publish(place.line < 0 ? std::string()
                           : songWords.lines()[static_cast<size_t>(place.line)].text);
}

std::string shownWordsLine() {
    std::lock_guard<std::mutex> hold(shownMutex);
    return shown;
}

}  // namespace snowtone
