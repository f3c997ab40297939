// Silent Night: sung in B major, from C#3 to E4, a slow waltz. A choir holds the chords, a
// guitar breaks them up, a flute answers the tune and later sings above it.
//
// The tune spans an eleventh, two semitones more than the lanes: its last note, the keynote
// below the tune's every other note, is sung an octave up, where the lanes have it.
#include "tools/songmaker/tunes/tunes.h"

namespace snowtone::songmaker {

Song silentNight() {
    Song song;
    song.file = "silent_night";
    song.title = "Silent Night";
    song.source =
        "Tune: Franz Xaver Gruber, 1818. Words: Joseph Mohr, 1816; English: John Freeman Young, "
        "1859";
    song.beatsPerBar = 3;
    song.bpm = 100;
    song.keyFifths = 5;
    song.melody = {.program = 73};  // flute
    song.bass = {.program = 32, .volume = 104, .pan = 64, .low = 35, .high = 47};
    song.pad = {.program = 52, .volume = 80, .pan = 40, .low = 54, .high = 73};
    song.comp = {.program = 24, .volume = 78, .pan = 84, .low = 56, .high = 75};
    song.counter = {.program = 73, .volume = 84, .pan = 96, .low = 66, .high = 83};
    song.sections = {
        {.name = "intro",
         .chords = "B | E | F#7 | B",
         .counter = "d#5q. e5e d#5q | b4h. | c#5q. e5e c#5q | b4h."},
        {.name = "verse",
         .chords = "B | B | B | B | F# | F#7 | B | B | E | E | B | B |"
                   "E | E | B | B | F# | F#7 | B | B | B | F#7 | B | B",
         .melody =
             "f#3q. g#3e f#3q | d#3h. | f#3q. g#3e f#3q | d#3h. | c#4h c#4q | a#3h. |"
             "b3h b3q | f#3h. | g#3h g#3q | b3q. a#3e g#3q | f#3q. g#3e f#3q | d#3h. |"
             "g#3h g#3q | b3q. a#3e g#3q | f#3q. g#3e f#3q | d#3h. | c#4h c#4q |"
             "e4q. c#4e a#3q | b3h. | d#4h. | b3q. f#3e d#3q | f#3q. e3e c#3q | b3h.~ | b3h."},
    };
    song.form = {
        {.section = "intro",
         .label = "Introduction",
         .bass = Bass::waltz,
         .pad = Pad::hold,
         .comp = Comp::arpeggio,
         .counter = Counter::written,
         .dynamic = 1},
        {.section = "verse",
         .label = "Verse 1",
         .bass = Bass::waltz,
         .pad = Pad::hold,
         .comp = Comp::arpeggio,
         .dynamic = 1,
         .words = "Si-lent night, _ ho-ly night, _ / All is calm, all is bright, /"
                  "Round yon Vir-gin Mo-ther and Child, _ / Ho-ly In-fant so ten-der and mild, /"
                  "Sleep in hea-ven-ly peace, _ / Sleep in hea-ven-ly _ peace."},
        {.section = "verse",
         .label = "Verse 2",
         .bass = Bass::waltz,
         .pad = Pad::hold,
         .comp = Comp::arpeggio,
         .counter = Counter::fills,
         .dynamic = 2,
         .words = "Si-lent night, _ ho-ly night, _ / Shep-herds quake at the sight; /"
                  "Glo-ries stream from hea-ven a-far, _ / Heav'n-ly hosts sing Al-le-lu-ia! _ /"
                  "Christ the Sav-iour is born, _ / Christ the Sav-iour is _ born!"},
        {.section = "verse",
         .label = "Verse 3",
         .bass = Bass::waltz,
         .pad = Pad::hold,
         .comp = Comp::arpeggio,
         .counter = Counter::descant,
         .dynamic = 2,
         .words = "Si-lent night, _ ho-ly night, _ / Son of God, love's pure light; /"
                  "Ra-diant beams from Thy ho-ly face, _ / With the dawn of re-deem-ing grace, _ /"
                  "Je-sus, Lord, at Thy birth, _ / Je-sus, Lord, at Thy _ birth."},
    };
    song.codaBars = 1;
    song.slowing = {95, 90, 80, 70};
    return song;
}

}  // namespace snowtone::songmaker
