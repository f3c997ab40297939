// Good King Wenceslas: sung in G major, from D3 to D4, at a walking pace. Strings, a guitar
// on every beat, a piccolo and a snare drum in the later verses.
#include "tools/songmaker/tunes/tunes.h"

namespace snowtone::songmaker {

Song goodKingWenceslas() {
    Song song;
    song.file = "good_king_wenceslas";
    song.title = "Good King Wenceslas";
    song.source =
        "Tune: \"Tempus adest floridum\", Piae Cantiones, 1582. Words: John Mason Neale, 1853";
    song.beatsPerBar = 4;
    song.bpm = 110;
    song.keyFifths = 1;
    song.melody = {.program = 74};  // recorder
    song.bass = {.program = 32, .volume = 100, .pan = 64, .low = 31, .high = 46};
    song.pad = {.program = 48, .volume = 70, .pan = 40, .low = 52, .high = 72};
    song.comp = {.program = 24, .volume = 81, .pan = 84, .low = 55, .high = 74};
    song.counter = {.program = 72, .volume = 72, .pan = 96, .low = 67, .high = 84};
    song.drumVolume = 70;
    song.sections = {
        {.name = "intro",
         .chords = "Bm G C D | Em C D . | G Am Em D | G C",
         .counter = "d4q d4 e4 f#4 | g4 g4 a4h | d5q c5 b4 a4 | g4h c5h"},
        {.name = "verse",
         .chords = "G . Em D | G . D . | C G Am D | G . C G |"
                   "G . Em D | G . D . | C G Am D | G . C G |"
                   "G C G D | G D G . | C G Am D | G . C G |"
                   "Bm G C D | Em C D . | G Am Em D | G C | G",
         // Good King Wenceslas looked out on the feast of Stephen, when the snow lay round
         // about, deep and crisp and even; brightly shone the moon that night, though the frost
         // was cruel, when a poor man came in sight, gathering winter fuel.
         .melody = "g3q g3 g3 a3 | g3 g3 d3h | e3q d3 e3 f#3 | g3h g3h |"
                   "g3q g3 g3 a3 | g3 g3 d3h | e3q d3 e3 f#3 | g3h g3h |"
                   "d4q c4 b3 a3 | b3 a3 g3h | e3q d3 e3 f#3 | g3h g3h |"
                   "d3q d3 e3 f#3 | g3 g3 a3h | d4q c4 b3 a3 | g3h c4h | g3w"},
    };
    song.form = {
        {.section = "intro",
         .label = "Introduction",
         .bass = Bass::hold,
         .pad = Pad::hold,
         .comp = Comp::hold,
         .counter = Counter::written,
         .dynamic = 1},
        {.section = "verse",
         .label = "Verse 1",
         .bass = Bass::halves,
         .pad = Pad::hold,
         .comp = Comp::block,
         .dynamic = 2,
         .words = "Good King Wen-ces-las looked out / On the feast of Ste-phen, /"
                  "When the snow lay round a-bout, / Deep and crisp and e-ven; /"
                  "Bright-ly shone the moon that night, / Though the frost was cru-el, /"
                  "When a poor man came in sight, / Gath-'ring win-ter fu-el. _"},
        {.section = "verse",
         .label = "Verse 2",
         .bass = Bass::walk,
         .pad = Pad::hold,
         .comp = Comp::block,
         .counter = Counter::fills,
         .drums = Drums::march,
         .dynamic = 3,
         .fill = true,
         .words = "\"Hith-er, page, and stand by me, / If thou know'st it, tell-ing, /"
                  "Yon-der peas-ant, who is he? / Where and what his dwell-ing?\" /"
                  "\"Sire, he lives a good league hence, / Un-der-neath the moun-tain, /"
                  "Right a-gainst the for-est fence, / By Saint Ag-nes' foun-tain.\" _"},
        {.section = "verse",
         .label = "Verse 3",
         .bass = Bass::walk,
         .pad = Pad::hold,
         .comp = Comp::block,
         .counter = Counter::descant,
         .drums = Drums::march,
         .dynamic = 4,
         .crash = true,
         .words = "\"Bring me flesh, and bring me wine, / Bring me pine logs hith-er: /"
                  "Thou and I will see him dine, / When we bear them thith-er.\" /"
                  "Page and mon-arch, forth they went, / Forth they went to-geth-er; /"
                  "Through the rude wind's wild la-ment / And the bit-ter weath-er. _"},
    };
    song.codaBars = 1;
    song.slowing = {100, 90, 80};
    return song;
}

}  // namespace snowtone::songmaker
