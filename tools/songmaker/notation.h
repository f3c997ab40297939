// The songmaker's note notation: lines of notes and chord charts, as the songs are written.
//
// A line of notes is a sequence of tokens separated by blanks:
//   g3q     a note: letter a-g, an optional # or b, the octave (c4 is middle C, MIDI 60), then a
//           length: w whole, h half, q quarter, e eighth, s sixteenth, a dot for one and a half.
//           Without a length the note keeps the length of the note before it.
//   rq      a rest of the given length (or of the last length).
//   a3h~    a tie: the next note, of the same pitch, adds its length to this one.
//   |       a bar line; every bar must be full, only the last one may be short.
//   [d3q]   notes in brackets at the very start are the pickup: they sound before the first bar.
//
// A chord chart is a sequence of bars separated by |, each with one chord symbol for the whole
// bar, one symbol per equal part (one per beat, one per half bar) or one per eighth. A dot holds
// the chord before.
// Symbols: a root (C, F#, Bb), a quality (none, m, 7, m7, maj7, dim, dim7, m7b5, sus2, sus4,
// 7sus4, 6, m6, aug, add9, 9) and an optional bass note after a slash (D/F#).
//
// Words are written as they are sung, one syllable to each note of the tune in turn:
//   Si-lent     a word; a hyphen parts its syllables, each on a note of its own
//   new=born    an = parts syllables too, and is shown as a hyphen ("new-", "born")
//   _           the note carries on the syllable before (a slur): it starts no syllable; inside
//               a word too (Glo-_-_-ri-a)
//   /           the next syllable begins a new line
#pragma once

#include <string>
#include <vector>

namespace snowtone::songmaker {

constexpr int TICKS_PER_QUARTER = 480;

struct Note {
    int start = 0;   // ticks from the first bar line (negative in the pickup)
    int length = 0;  // ticks
    int pitch = 0;   // MIDI note number
};

struct Line {
    std::vector<Note> notes;
    int pickup = 0;  // ticks before the first bar line
    int length = 0;  // ticks from the first bar line to the end of the last note or rest
};

struct Chord {
    int root = 0;            // pitch class, 0 = C
    int bass = 0;            // pitch class of the lowest note: the root unless a slash chord
    std::vector<int> tones;  // pitch classes: root, third, fifth, then the added tones
};

struct ChordSpan {
    int start = 0;  // ticks from the first bar line
    int length = 0;
    Chord chord;
};

struct Chart {
    std::vector<ChordSpan> spans;
    int bars = 0;
};

struct Syllable {
    std::string text;      // as shown, without the space before a word
    bool newWord = false;  // a space goes before it unless it begins a line
    bool newLine = false;  // the first of a line (the first of the words is one)
    bool held = false;     // a note that carries on the syllable before; text empty
};

// Reads words into one entry per note. 1 on success; 0 with `error` for a line break or a slur
// with nothing before it, or an empty syllable.
int parseWords(const std::string& text, std::vector<Syllable>& syllables, std::string& error);

// Reads a line of notes whose bars are `barTicks` long. 1 on success; 0 with `error` telling
// which token or bar is wrong.
int parseLine(const std::string& text, int barTicks, Line& line, std::string& error);

// Reads one chord symbol. 1 on success, 0 for a symbol it does not know.
int parseChord(const std::string& symbol, Chord& chord);

// Reads a chord chart of bars with `beatsPerBar` quarter-note beats. 1 on success; 0 with `error`.
int parseChart(const std::string& text, int beatsPerBar, Chart& chart, std::string& error);

}  // namespace snowtone::songmaker
