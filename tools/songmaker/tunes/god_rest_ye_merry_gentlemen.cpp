// God Rest Ye Merry Gentlemen: sung in E minor, from D3 to E4, a brisk four. A bass on the
// half bars, strings, a guitar on every beat, an oboe answering the tune; snare and bass drum in
// the later verses.
#include <string>

#include "tools/songmaker/tunes/tunes.h"

namespace snowtone::songmaker {

Song godRestYeMerryGentlemen() {
    Song song;
    song.file = "god_rest_ye_merry_gentlemen";
    song.title = "God Rest Ye Merry Gentlemen";
    song.source =
        "Tune: English traditional, London, 18th century. Words: English traditional, printed "
        "about 1760";
    song.beatsPerBar = 4;
    song.bpm = 110;
    song.keyFifths = 1;
    song.melody = {.program = 68};  // oboe
    song.bass = {.program = 32, .volume = 104, .pan = 64, .low = 31, .high = 46};
    song.pad = {.program = 48, .volume = 70, .pan = 40, .low = 52, .high = 72};
    song.comp = {.program = 24, .volume = 82, .pan = 84, .low = 55, .high = 74};
    song.counter = {.program = 68, .volume = 80, .pan = 96, .low = 64, .high = 81};
    song.drumVolume = 70;
    song.sections = {
        {.name = "intro",
         .chords = "Em D | Em B7 | C D | Em",
         .counter = "e5q d5 e5 f#5 | g5q f#5 e5 d#5 | e5q d5 c5 a4 | b4h."},
        {.name = "verse",
         .chords = "Em . . D | Em B7 Em D | Em D G D | B7 . . Em |"
                   "Em . . D | Em B7 Em D | Em D G D | B7 . . G |"
                   "C D G Am | G C Em D | Em Am D G | D . Em D |"
                   "G . Am Em | Em D Em B7 | C . Em A7/C# | D . Em D |"
                   "G C G C | Em D Em B7 | Em",
         // God rest ye merry gentlemen, let nothing you dismay; remember Christ our Saviour was
         // born on Christmas day, to save us all from Satan's power when we were gone astray: O
         // tidings of comfort and joy, comfort and joy; O tidings of comfort and joy.
         .melody = "[e3q] e3q b3 b3 a3 | g3q f#3 e3 d3 | e3q f#3 g3 a3 | b3h. e3q |"
                   "e3q b3 b3 a3 | g3q f#3 e3 d3 | e3q f#3 g3 a3 | b3h. b3q |"
                   "c4q a3 b3 c4 | d4q e4 b3 a3 | g3q e3 f#3 g3 | a3h g3q a3q |"
                   "b3h c4q b3q | b3q a3 g3 f#3 | e3h g3e f#3e e3q | a3h g3q a3q |"
                   "b3q c4 d4 e4 | b3q a3 g3 f#3 | e3h."},
    };
    static const std::string refrain =
        "/ O-_ ti-dings of com-_-fort and joy, / Com-fort and joy; /"
        "O-_ ti-_-dings of com-_-fort and joy!";
    static const std::string verse1 =
        "God rest ye mer-ry, gen-tle-men, / Let no-thing you dis-may, /"
        "Re-mem-ber Christ our Sav-i-our / Was born on Christ-mas Day, /"
        "To save us all from Sa-tan's power / When we were gone a-stray:" +
        refrain;
    static const std::string verse2 =
        "From God our heav-en-ly Fa-ther / A bless-ed an-gel came; /"
        "And un-to cer-tain shep-herds _ / Brought ti-dings of the same: /"
        "How that in Beth-le-hem was born / The Son of God by name." +
        refrain;
    static const std::string verse3 =
        "'Fear not then,' said the an-gel, _ / 'Let no-thing you af-fright, /"
        "This day is born a Sav-i-our / Of a pure vir-gin bright, /"
        "To free all those who trust in Him / From Sa-tan's power and might.'" +
        refrain;
    song.form = {
        {.section = "intro",
         .label = "Introduction",
         .bass = Bass::hold,
         .pad = Pad::hold,
         .comp = Comp::block,
         .counter = Counter::written,
         .dynamic = 2},
        {.section = "verse",
         .label = "Verse 1",
         .bass = Bass::halves,
         .pad = Pad::hold,
         .comp = Comp::block,
         .dynamic = 2,
         .words = verse1.c_str()},
        {.section = "verse",
         .label = "Verse 2",
         .bass = Bass::walk,
         .pad = Pad::hold,
         .comp = Comp::block,
         .counter = Counter::fills,
         .drums = Drums::march,
         .dynamic = 3,
         .fill = true,
         .words = verse2.c_str()},
        {.section = "verse",
         .label = "Verse 3",
         .bass = Bass::walk,
         .pad = Pad::hold,
         .comp = Comp::block,
         .counter = Counter::descant,
         .drums = Drums::march,
         .dynamic = 4,
         .crash = true,
         .words = verse3.c_str()},
    };
    song.codaBars = 1;
    song.slowing = {100, 90, 80};
    return song;
}

}  // namespace snowtone::songmaker
