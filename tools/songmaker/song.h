// How a bundled song is written down: its sections (a chord chart, the tune, a written counter
// line), the order in which they are played, and how each accompaniment part plays each pass.
//
// Everything is written in the key the player sings, and at the time it is sung. The songmaker
// puts the tune on the first MIDI channel two semitones higher, because the game shows melody
// note n over the keyboard key of note n - 2 (singing what the keyboard shows is then in tune
// with the accompaniment), and MELODY_LEAD_MS earlier, so that each sprite comes into reach as
// the band plays its beat (rules/game_rules.h).
#pragma once

#include <vector>

namespace snowtone::songmaker {

// The bass line.
enum class Bass {
    none,
    hold,    // the chord's bass note, struck again every bar
    halves,  // root and fifth on the half bars (a bar long in 3/4 and 2/4)
    walk,    // a quarter-note line through the chord that leads into the next one
    waltz,   // the bass note on the first beat only, root and fifth in turn
    march,   // root on the first beat, fifth on the middle beat
};

// Sustained chords (strings, choir, organ): common tones carry over from chord to chord.
enum class Pad { none, hold };

// The rhythm part.
enum class Comp {
    none,
    hold,      // a chord struck at each bar and held
    block,     // a chord on every beat
    offbeat,   // chords between the main beats (2 and 4; the off-eighths in 2/4)
    waltz,     // chords on beats 2 and 3
    arpeggio,  // the chord broken into eighths, up and down
};

// The counter-melody.
enum class Counter {
    none,
    descant,  // a slow line of chord tones above the tune, one note every half bar
    fills,    // short runs that answer the tune where it holds a note or rests
    written,  // the section's own written counter line
};

enum class Drums {
    none,
    sleigh,      // jingle bells on the eighths, bass drum and snare
    bells,       // jingle bells on the beats
    march,       // snare and bass drum
    waltz,       // bass drum on one, hi-hat on two and three
    tambourine,  // tambourine on the off beats, bass drum on the strong ones
};

// One channel's sound.
struct Voice {
    int program = 0;   // General MIDI program, counted from 0
    int volume = 100;  // channel volume (controller 7)
    int pan = 64;      // controller 10
    int low = 0;       // the part's register (MIDI notes, in the sung key)
    int high = 127;
};

struct Section {
    const char* name = "";
    const char* chords = "";   // chord chart; its bars give the section's length
    const char* melody = "";   // the tune, in the sung key; may open with a pickup
    const char* counter = "";  // a written counter line, for Counter::written
};

// One pass through a section.
struct Pass {
    const char* section = "";
    const char* label = "";  // shown as a marker in the file
    Bass bass = Bass::none;
    Pad pad = Pad::none;
    Comp comp = Comp::none;
    Counter counter = Counter::none;
    Drums drums = Drums::none;
    // 1 soft, 2 moderately soft, 3 moderately loud, 4 loud. The introduction comes no louder than
    // the first verse, so that the band does not thin as the singer comes in.
    int dynamic = 3;
    bool crash = false;  // a cymbal on the first beat
    bool fill = false;   // a drum fill in the last bar
    // What is sung to the pass's tune (notation.h), one syllable to each of its notes; none for
    // a pass without words. The words of a labelled pass begin a verse, the others a line.
    const char* words = "";
};

struct Song {
    const char* file = "";  // file name without .mid
    const char* title = "";
    const char* source = "";  // who wrote the tune and the words, and when
    int beatsPerBar = 4;      // quarter-note beats
    int bpm = 120;            // a multiple of 5: the game's 25 ms clock plays those exactly
    int keyFifths = 0;        // the sung key: sharps (+) or flats (-)
    Voice melody, bass, pad, comp, counter;
    int drumVolume = 90;
    std::vector<Section> sections;
    std::vector<Pass> form;
    int codaBars = 1;          // the final chord, held after the last pass
    std::vector<int> slowing;  // tempi (bpm, multiples of 5) of the last bars, coda included
};

}  // namespace snowtone::songmaker
