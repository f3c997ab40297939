// Joy to the World: sung in D major, from D3 to D4, in two beats a bar. Piano and strings,
// a horn above the tune; the last verse gets cymbals.
#include "tools/songmaker/tunes/tunes.h"

namespace snowtone::songmaker {

Song joyToTheWorld() {
    Song song;
    song.file = "joy_to_the_world";
    song.title = "Joy to the World";
    song.source = "Tune: \"Antioch\", Lowell Mason, 1839. Words: Isaac Watts, 1719";
    song.beatsPerBar = 2;
    song.bpm = 75;
    song.keyFifths = 2;
    song.melody = {.program = 56};  // trumpet
    song.bass = {.program = 32, .volume = 115, .pan = 64, .low = 33, .high = 47};
    song.pad = {.program = 48, .volume = 65, .pan = 40, .low = 52, .high = 72};
    song.comp = {.program = 0, .volume = 110, .pan = 84, .low = 55, .high = 74};
    song.counter = {.program = 60, .volume = 63, .pan = 92, .low = 62, .high = 79};
    song.drumVolume = 65;
    song.sections = {
        {.name = "intro",
         .chords = "D G | D/A | D/A A7 | D",
         .counter = "d4e d5q b4e | a4e. g4s f#4e g4e | f#4q e4q | d4h"},
        {.name = "verse",
         .chords = "D A | D G | D A | D | G | A | D | D G | D | D G |"
                   "D | D | D A7 | A7 | A7 | D G | D/A | D/A A7 | D",
         // Joy to the world! the Lord is come; let earth receive her King; let every heart
         // prepare him room, and heaven and nature sing ... The dotted and sixteenth figures are
         // sung as even eighths: a sixteenth, 0.2 s, is over before a note can move the sack.
         .melody = "d4q c#4e b3e | a3q. g3e | f#3q e3q | d3q. a3e | b3q. b3e | c#4q. c#4e |"
                   "d4q. d4e | d4e c#4e b3e a3e | a3e g3e f#3e d4e | d4e c#4e b3e a3e |"
                   "a3e g3e f#3e f#3e | f#3e f#3e f#3e g3e | a3q g3e f#3e |"
                   "e3e e3e e3e f#3e | g3q f#3e e3e | d3e d4q b3e | a3e g3e f#3e g3e |"
                   "f#3q e3q | d3h"},
    };
    song.form = {
        {.section = "intro",
         .label = "Introduction",
         .bass = Bass::hold,
         .pad = Pad::hold,
         .counter = Counter::written,
         .dynamic = 3},
        {.section = "verse",
         .label = "Verse 1",
         .bass = Bass::halves,
         .pad = Pad::hold,
         .comp = Comp::block,
         .dynamic = 3,
         .words = "Joy to the world! the Lord is come; / Let earth re-ceive her King; /"
                  "Let ev-_-'ry _ heart _ _ pre-pare _ Him _ room, _ _ /"
                  "And heav'n and na-ture sing, / And _ heav'n and na-ture sing, /"
                  "And _ heav'n, _ and heav'n, _ _ and na-ture sing."},
        {.section = "verse",
         .label = "Verse 2",
         .bass = Bass::march,
         .pad = Pad::hold,
         .comp = Comp::offbeat,
         .counter = Counter::descant,
         .dynamic = 3,
         .words = "Joy to the earth! the Sav-iour reigns; / Let men their songs em-ploy; /"
                  "While fields _ and _ floods, _ _ rocks, hills, _ and _ plains, _ _ /"
                  "Re-peat the sound-ing joy, / Re-_-peat the sound-ing joy, /"
                  "Re-_-peat, _ re-peat, _ _ the sound-ing joy."},
        {.section = "verse",
         .label = "Verse 3",
         .bass = Bass::march,
         .pad = Pad::hold,
         .comp = Comp::block,
         .counter = Counter::descant,
         .drums = Drums::march,
         .dynamic = 4,
         .crash = true,
         .words = "He rules the world with truth and grace, / And makes the na-tions prove /"
                  "The glo-_-ries _ of _ _ His right-_-eous-_-ness, _ _ /"
                  "And won-ders of His love, / And _ won-ders of His love, /"
                  "And _ won-_-ders, won-_-_-ders of His love."},
    };
    song.codaBars = 2;
    song.slowing = {70, 65, 60, 55};
    return song;
}

}  // namespace snowtone::songmaker
