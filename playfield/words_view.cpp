/*
 * Turns the song clock into the two lines of words on the field. Each frame, frameWords works out
 * a look and publishes its current line; drawWords then paints from a look alone, without asking
 * the song again. The published line is the only state kept here, and its mutex lets other threads
 * read it.
 */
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
        // Each byte takes a cell of 6 * 2 = 12 pixels, so a letter of several bytes takes several
        // cells.
        const int32_t x0 = left + static_cast<int32_t>(i) * WORD_FONT_ADVANCE * WORDS_SCALE;
        if (x0 >= dst.clipRight || x0 + WORD_FONT_WIDTH * WORDS_SCALE <= dst.clipLeft) {
            continue;
        }
        for (int32_t row = 0; row < WORD_FONT_HEIGHT; ++row) {
            for (int32_t column = 0; column < WORD_FONT_WIDTH; ++column) {
                // Bit 4 is the leftmost pixel, so column 0 tests 1 << 4 and column 4 tests 1 << 0.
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
    // Ten characters are 120 pixels wide and start at 260 on a 640-pixel canvas. A line wider than
    // the canvas gets a negative left and is cut at both ends.
    return (dst.width - width) / 2;
}

}  // namespace

WordsLook wordsAt(const SongWords& words, int32_t clock) {
    WordsLook look;
    const LyricPlace place = words.at(clock);
    if (place.line < 0) {
        return look;
    }
    const LyricLine& line = words.lines()[static_cast<size_t>(place.line)];
    look.any = true;
    look.line = line.text;
    if (place.sung > 0) {
        // The sung count starts at 1 within the line: with first = 10 and sung = 3, the syllable
        // is number 12 of the song.
        const LyricSyllable& on =
            words.syllables()[line.first + static_cast<size_t>(place.sung) - 1];
        look.onFrom = on.start;
        look.sungTo = on.start + on.length;
    }
    if (static_cast<size_t>(place.line) + 1 < words.lines().size()) {
        look.hasNext = true;
        look.next = words.lines()[static_cast<size_t>(place.line) + 1].text;
    }
    return look;
}

void drawWords(draw::Canvas& dst, const WordsLook& look) {
    // A frame that redraws only what moved draws the words only where they lie under it.
    if (!look.any || dst.clipTop >= WORDS_AREA_BOTTOM || dst.clipBottom <= WORDS_AREA_TOP) {
        return;
    }
    const int32_t left = leftToCentre(dst, look.line);
    drawLine(dst, look.line, left, WORDS_TOP, WORDS_AHEAD, 0, look.sungTo, WORDS_SUNG);
    // Before the first syllable both ends are 0, so no bar is drawn.
    if (look.sungTo > look.onFrom) {
        // A bar under the syllable the band is on, below the letters' tails.
        const int32_t advance = WORD_FONT_ADVANCE * WORDS_SCALE;
        const int32_t y = WORDS_TOP + WORD_FONT_HEIGHT * WORDS_SCALE + 1;
        // Letters 3 to 5 (end excluded) give a bar from left + 36 to left + 58, stopping short of
        // the gap after the last letter.
        draw::fillRect(dst, left + static_cast<int32_t>(look.onFrom) * advance, y,
                       left + static_cast<int32_t>(look.sungTo) * advance - WORDS_SCALE,
                       y + WORDS_SCALE, WORDS_SUNG);
    }
    if (look.hasNext) {
        // An empty ink range leaves the whole line in the one colour.
        drawLine(dst, look.next, leftToCentre(dst, look.next), WORDS_TOP + WORDS_LINE_STEP,
                 WORDS_NEXT, 0, 0, 0);
    }
}

WordsLook frameWords() {
    if (state.songPlaying.load() == 0) {
        // Clears the last line, which shownWordsLine would otherwise go on returning after the
        // song.
        publish("");
        return {};
    }
    WordsLook look = wordsAt(songWords, state.songClock.load());
    publish(look.line);
    return look;
}

std::string shownWordsLine() {
    std::lock_guard<std::mutex> hold(shownMutex);
    // The copy is made while the lock is still held.
    return shown;
}

}  // namespace snowtone
