// The words of the song on the field: the line being sung and the next, across the top, the
// syllables the band has reached in gold and the one it is on underlined.
#pragma once

#include <cstdint>
#include <string>

#include "draw/canvas.h"
#include "playfield/word_font.h"
#include "song/song_words.h"

namespace snowtone {

// The letters are the word font's, each pixel drawn this many times over each way.
constexpr int32_t WORDS_SCALE = 2;
constexpr int32_t WORDS_TOP = 6;            // the first line's top, in field pixels
constexpr int32_t WORDS_LINE_STEP = 24;     // from one line's top to the next one's
constexpr uint32_t WORDS_AHEAD = 0xA8C0E8;  // the line being sung, not yet reached
constexpr uint32_t WORDS_SUNG = 0xFFD040;   // what the band has reached
constexpr uint32_t WORDS_NEXT = 0x7088B0;   // the line after

// What the words show at a moment: two frames whose looks are equal show the same pixels there.
struct WordsLook {
    bool any = false;  // false: no words to show
    std::string line;  // being sung
    bool hasNext = false;
    std::string next;
    size_t sungTo = 0;  // the end of the letters the band has reached
    size_t onFrom = 0;  // where the syllable it is on begins
    bool operator==(const WordsLook&) const = default;
};

// The rows [top, bottom) of the field that the words may draw on, across its whole width.
constexpr int32_t WORDS_AREA_TOP = WORDS_TOP;
constexpr int32_t WORDS_AREA_BOTTOM = WORDS_TOP + WORDS_LINE_STEP + WORD_FONT_HEIGHT * WORDS_SCALE;

// `words` as they stand at song clock `clock`.
WordsLook wordsAt(const SongWords& words, int32_t clock);

// Draws `look` into `dst`, centred; nothing for a song without words.
void drawWords(draw::Canvas& dst, const WordsLook& look);
inline void drawWords(draw::Canvas& dst, const SongWords& words, int32_t clock) {
    drawWords(dst, wordsAt(words, clock));
}

// The frame's words: the loaded song's while it plays, at the band's clock; and the line being
// sung kept for shownWordsLine. UI thread.
WordsLook frameWords();

// The line the field shows being sung, empty when none; for a page that shows it beside the
// field. Any thread.
std::string shownWordsLine();

}  // namespace snowtone
