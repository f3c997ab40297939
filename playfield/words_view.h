// The words of the song on the field: the line being sung and the next, across the top, the
// syllables the band has reached in gold and the one it is on underlined.
#pragma once

#include <cstdint>
#include <string>

#include "draw/canvas.h"
#include "song/song_words.h"

namespace snowtone {

// The letters are the word font's, each pixel drawn this many times over each way.
constexpr int32_t WORDS_SCALE = 2;
constexpr int32_t WORDS_TOP = 6;            // the first line's top, in field pixels
constexpr int32_t WORDS_LINE_STEP = 24;     // from one line's top to the next one's
constexpr uint32_t WORDS_AHEAD = 0xA8C0E8;  // the line being sung, not yet reached
constexpr uint32_t WORDS_SUNG = 0xFFD040;   // what the band has reached
constexpr uint32_t WORDS_NEXT = 0x7088B0;   // the line after

// Draws `words` as they stand at song clock `clock` into `dst`, centred; nothing for a song
// without words.
void drawWords(draw::Canvas& dst, const SongWords& words, int32_t clock);

// The frame's words: the loaded song's while it plays, at the band's clock; and the line being
// sung kept for shownWordsLine. UI thread.
void showWords(draw::Canvas& dst);

// The line the field shows being sung, empty when none; for a page that shows it beside the
// field. Any thread.
std::string shownWordsLine();

}  // namespace snowtone
