// Jingle Bells: sung in G major, from D3 to E4. A walking bass, a piano on the off beats,
// sleigh bells, and a celesta that answers the tune's long notes in the choruses.
#include "tools/songmaker/tunes/tunes.h"

namespace snowtone::songmaker {

// Describes a song as data, from the instruments and their ranges to the text of each section, and
// returns it by value. Three sections are written out, and form plays them as introduction, verse,
// chorus, verse, chorus: 4 + 4 x 16 = 68 bars before the coda. Verse and chorus are each used
// twice from one copy of the notes, so what sets a repeat apart is in its form entry: bass,
// counter, drums, dynamic and the like. The section names in form must match those in sections
// exactly, as they are the only link between the two.
Song jingleBells() {
    Song song;
    song.file = "jingle_bells";
    song.title = "Jingle Bells";
    song.source = "Tune and words: James Lord Pierpont, 1857";
    song.beatsPerBar = 4;
    // Counts quarter notes, so a beat lasts 0.5 s and the eighths that lead into a line, such as
    // the two D's of "In a", 0.25 s each.
    song.bpm = 120;
    song.keyFifths = 1;
    song.melody = {.program = 71};  // clarinet
    song.bass = {.program = 33, .volume = 95, .pan = 64, .low = 31, .high = 46};
    song.pad = {.program = 48, .volume = 71, .pan = 40, .low = 52, .high = 72};
    song.comp = {.program = 0, .volume = 112, .pan = 84, .low = 55, .high = 74};
    // The lower limit, 67, is the G above middle C, and the sung tune goes no higher than the E
    // below it, 64, so the celesta's answers stay clear of the voice.
    song.counter = {.program = 8, .volume = 121, .pan = 96, .low = 67, .high = 86};
    song.drumVolume = 80;
    // The intro's counter is the last four bars of the chorus an octave up, its final note cut to
    // a half and a half rest. Chord symbols share a bar evenly: C D7 changes on the third beat, as
    // Am . Em . does with its dots. In the chorus, bar 8 ends on two half notes where bar 16 has
    // one whole note.
    song.sections = {
        {.name = "intro",
         .chords = "C | G | D7 | G",
         .counter = "c5q c5 c5q. c5e | c5q b4 b4 b4e b4e | d5q d5 c5 a4 | g4h rh"},
        {.name = "verse",
         .chords = "G  | G  | G  | C  | Am . Em . | D7 | D7 | G |"
                   "G  | G  | G  | C  | Am . Em . | D7 | C D7 | G",
         // Dashing through the snow ... laughing all the way;
         // bells on bobtail ring ... a sleighing song tonight. The B on the third beat of bars 5
         // and 13 has an E minor chord of its own.
         .melody = "d3q b3 a3 g3 | d3h. d3e d3e | d3q b3 a3 g3 | e3w |"
                   "e3q c4 b3 a3 | f#3w | d4q d4 c4 a3 | b3w |"
                   "d3q b3 a3 g3 | d3w | d3q b3 a3 g3 | e3h. e3q |"
                   "e3q c4 b3 a3 | d4q d4 d4 d4 | e4q d4 c4 a3 | g3w"},
        {.name = "chorus",
         .chords = "G | G | G | G  | C | C G . . | A7 | D7 |"
                   "G | G | G | G  | C | C G . . | D7 | G",
         // Jingle bells, jingle bells, jingle all the way ...
         .melody = "b3q b3 b3h | b3q b3 b3h | b3q d4 g3q. a3e | b3w |"
                   "c4q c4 c4q. c4e | c4q b3 b3 b3e b3e | b3q a3 a3 b3 | a3h d4h |"
                   "b3q b3 b3h | b3q b3 b3h | b3q d4 g3q. a3e | b3w |"
                   "c4q c4 c4q. c4e | c4q b3 b3 b3e b3e | d4q d4 c4 a3 | g3w"},
    };
    // Fields left out of an entry keep their defaults, and those given must follow the order in
    // which the struct declares them. Counter::written belongs to the intro, the one section with
    // counter notes of its own. The first chorus has 26 syllables in its first half and 25 in its
    // second: "hey!" takes the extra D at the end of bar 8. Crash is set on the choruses alone,
    // and fill on each sung section that leads into another, so the last chorus goes without it.
    song.form = {
        {.section = "intro",
         .label = "Introduction",
         .bass = Bass::hold,
         .pad = Pad::hold,
         .comp = Comp::offbeat,
         .counter = Counter::written,
         .drums = Drums::bells,
         .dynamic = 1},
        {.section = "verse",
         .label = "Verse 1",
         .bass = Bass::halves,
         .pad = Pad::hold,
         .comp = Comp::offbeat,
         .drums = Drums::bells,
         .dynamic = 3,
         .fill = true,
         .words = "Dash-ing through the snow / In a one=horse o-pen sleigh, /"
                  "O'er the fields we go, / Laugh-ing all the way; /"
                  "Bells on bob-tail ring, / Mak-ing spir-its bright; /"
                  "What fun it is to ride and sing / A sleigh-ing song to-night!"},
        {.section = "chorus",
         .label = "Chorus",
         .bass = Bass::walk,
         .pad = Pad::hold,
         .comp = Comp::offbeat,
         .counter = Counter::fills,
         .drums = Drums::sleigh,
         .dynamic = 3,
         .crash = true,
         .fill = true,
         .words = "Jin-gle bells, jin-gle bells, / Jin-gle all the way! /"
                  "Oh, what fun it is to ride / In a one=horse o-pen sleigh, hey! /"
                  "Jin-gle bells, jin-gle bells, / Jin-gle all the way! /"
                  "Oh, what fun it is to ride / In a one=horse o-pen sleigh!"},
        {.section = "verse",
         .label = "Verse 2",
         .bass = Bass::walk,
         .pad = Pad::hold,
         .comp = Comp::offbeat,
         .counter = Counter::descant,
         .drums = Drums::bells,
         .dynamic = 3,
         .fill = true,
         .words = "Dash-ing through the snow / In a one=horse o-pen sleigh, /"
                  "O'er the fields we go, / Laugh-ing all the way; /"
                  "Bells on bob-tail ring, / Mak-ing spir-its bright; /"
                  "What fun it is to ride and sing / A sleigh-ing song to-night!"},
        {.section = "chorus",
         .label = "Chorus",
         .bass = Bass::walk,
         .pad = Pad::hold,
         .comp = Comp::offbeat,
         .counter = Counter::fills,
         .drums = Drums::sleigh,
         .dynamic = 4,
         .crash = true,
         .words = "Jin-gle bells, jin-gle bells, / Jin-gle all the way! /"
                  "Oh, what fun it is to ride / In a one=horse o-pen sleigh, hey! /"
                  "Jin-gle bells, jin-gle bells, / Jin-gle all the way! /"
                  "Oh, what fun it is to ride / In a one=horse o-pen sleigh!"},
    };
    song.codaBars = 1;
    // The first step down from 120 is five and the next two are ten, so the slowing starts gently.
    song.slowing = {115, 105, 95};
    return song;
}

}  // namespace snowtone::songmaker
