// O Come, All Ye Faithful: sung in G major, from D3 to D4, a stately four. An organ holds the
// chords, a piano strikes them on every beat, a trumpet answers the tune; bells in the last
// verse.
#include <string>

#include "tools/songmaker/tunes/tunes.h"

namespace snowtone::songmaker {

Song oComeAllYeFaithful() {
    Song song;
    song.file = "o_come_all_ye_faithful";
    song.title = "O Come, All Ye Faithful";
    song.source =
        "Tune: \"Adeste Fideles\", John Francis Wade, about 1751. Words: Latin, about 1751; "
        "English: Frederick Oakeley, 1841";
    song.beatsPerBar = 4;
    song.bpm = 100;
    song.keyFifths = 1;
    song.melody = {.program = 56};  // trumpet
    song.bass = {.program = 32, .volume = 104, .pan = 64, .low = 31, .high = 46};
    song.pad = {.program = 19, .volume = 66, .pan = 40, .low = 52, .high = 72};
    song.comp = {.program = 0, .volume = 96, .pan = 84, .low = 55, .high = 74};
    song.counter = {.program = 56, .volume = 70, .pan = 96, .low = 67, .high = 84};
    song.drumVolume = 70;
    song.sections = {
        {.name = "intro",
         .chords = "G | C D | Em D | G",
         .counter = "d5h c5q b4q | c5h a4h | g4q b4 a4 f#4 | g4h."},
        {.name = "verse",
         .chords = "G | D | G D G C | G . D G | G . D C | D G D G | D . A7 . | D . D7 . |"
                   "G . D7 G | C . G . | D G Em D | D . . G | G . . D | G | G D G C |"
                   "G . D G | C G D Em | D . G C | G . D7 . | G",
         // O come, all ye faithful ... to Bethlehem; come and behold him, born the King of
         // angels; O come, let us adore him (three times), Christ the Lord.
         .melody = "[g3q] g3h d3q g3q | a3h d3h | b3q a3 b3 c4 | b3h a3q g3q | g3h f#3q e3q |"
                   "f#3q g3 a3 b3 | f#3h e3q. d3e~ | d3h rh | d4h c4q b3q | c4h b3h |"
                   "a3q b3 g3 a3 | f#3q. e3e d3q g3q | g3q f#3 g3 a3 | g3h d3q b3q |"
                   "b3q a3 b3 c4 | b3h a3q b3q | c4q b3 a3 g3 | f#3h g3q c4q | b3h a3q. g3e~ |"
                   "g3h."},
    };
    const char* refrain =
        "O come, let us a-dore Him, / O come, let us a-dore Him, / O come, let us a-dore Him, /"
        "Christ the Lord. _";
    static const std::string verse1 =
        std::string(
            "O come, all ye faith-ful, / joy-ful and tri-um-phant, /"
            "O come ye, O come ye to Beth-le-hem; _ / Come and be-hold Him, /"
            "born the King of an-gels; _ /") +
        refrain;
    static const std::string verse2 =
        std::string(
            "Sing, choirs of an-gels, _ / sing in ex-ul-ta-tion, /"
            "Sing, all ye cit-i-zens of heav'n a-bove; _ / Glo-ry to God, /"
            "all glo-ry in the high-est; _ /") +
        refrain;
    song.form = {
        {.section = "intro",
         .label = "Introduction",
         .bass = Bass::hold,
         .pad = Pad::hold,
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
         .counter = Counter::descant,
         .drums = Drums::bells,
         .dynamic = 3,
         .crash = true,
         .words = verse2.c_str()},
    };
    song.codaBars = 1;
    song.slowing = {95, 90, 80, 70};
    return song;
}

}  // namespace snowtone::songmaker
