// The Holly and the Ivy: the English traditional tune, sung in G major, from D3 to E4, a
// lilting three. A choir holds the chords, a guitar breaks them up, an oboe answers the tune;
// a tambourine in the last verse.
//
// Sung as its first verse with the refrain, then its last, which comes back to the first.
#include <string>

#include "tools/songmaker/tunes/tunes.h"

namespace snowtone::songmaker {

namespace {

// From the third line on, with the refrain: the same in the first verse and the last.
const char* const REST_OF_VERSE =
    "Of _ all the trees that are in the wood, / The _ hol-ly bears the crown. /"
    "The ris-ing of the sun _ / And the run-ning of the deer, /"
    "The _ play-ing of the mer-ry or-gan, / Sweet sing-ing in the choir.";

}  // namespace

Song theHollyAndTheIvy() {
    Song song;
    song.file = "the_holly_and_the_ivy";
    song.title = "The Holly and the Ivy";
    song.source =
        "Tune and words: English traditional, as collected by Cecil Sharp, 1909; words printed "
        "about 1710";
    song.beatsPerBar = 3;
    song.bpm = 100;
    song.keyFifths = 1;
    song.melody = {.program = 68};  // oboe
    song.bass = {.program = 32, .volume = 104, .pan = 64, .low = 33, .high = 47};
    song.pad = {.program = 52, .volume = 74, .pan = 40, .low = 54, .high = 73};
    song.comp = {.program = 24, .volume = 78, .pan = 84, .low = 55, .high = 74};
    song.counter = {.program = 68, .volume = 80, .pan = 96, .low = 64, .high = 81};
    song.drumVolume = 68;
    song.sections = {
        {.name = "intro",
         .chords = "G | C . D | Em C D | G",
         .counter = "b4e c5e d5q g5q | e5q. d5e c5q | b4e a4e g4q a4q | g4h"},
        {.name = "verse",
         .chords = "G . C | G . Em | G Em C | D . D7 | G Em Bm | C G D | G . D | G |"
                   "G . C | G . Em | G Em C | D . D7 | G Em Bm | C G D | G . D | G",
         // The holly and the ivy, when they are both full grown, of all the trees that are in
         // the wood, the holly bears the crown. The rising of the sun and the running of the
         // deer, the playing of the merry organ, sweet singing in the choir.
         .melody = "[g3q] g3e g3e g3q e4q | d4q b3q. g3e | g3e g3e g3q e4q | d4h d4e c4e |"
                   "b3e a3e g3q b3e b3e | e3e e3e d3q g3e a3e | b3e c4e b3q a3q | g3h re g3e |"
                   "g3e g3e g3q e4q | d4q b3q g3e g3e | g3e g3e g3q e4q | d4h d4e c4e |"
                   "b3e a3e g3q b3q | e3e e3e d3q g3e a3e | b3e c4e b3q a3q | g3h"},
    };
    // The first verse and the last differ only in their second line.
    static const std::string firstWords =
        std::string("The hol-ly and the i-vy, / When they are both full grown, /") + REST_OF_VERSE;
    static const std::string lastWords =
        std::string("The hol-ly and the i-vy, / Now both are full well grown, /") + REST_OF_VERSE;
    song.form = {
        {.section = "intro",
         .label = "Introduction",
         .bass = Bass::waltz,
         .pad = Pad::hold,
         .comp = Comp::arpeggio,
         .counter = Counter::written,
         .dynamic = 2},
        {.section = "verse",
         .label = "Verse 1",
         .bass = Bass::waltz,
         .pad = Pad::hold,
         .comp = Comp::arpeggio,
         .counter = Counter::fills,
         .dynamic = 2,
         .words = firstWords.c_str()},
        {.section = "verse",
         .label = "Verse 2",
         .bass = Bass::waltz,
         .pad = Pad::hold,
         .comp = Comp::arpeggio,
         .counter = Counter::descant,
         .drums = Drums::tambourine,
         .dynamic = 3,
         .words = lastWords.c_str()},
    };
    song.codaBars = 1;
    song.slowing = {95, 90, 80, 70};
    return song;
}

}  // namespace snowtone::songmaker
