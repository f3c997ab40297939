// What Child Is This: sung in F sharp minor, from C#3 to E4, a gentle three. A harp breaks the
// chords, strings hold them, a recorder answers the tune and sings above it in the second verse.
#include <string>

#include "tools/songmaker/tunes/tunes.h"

namespace snowtone::songmaker {

Song whatChildIsThis() {
    Song song;
    song.file = "what_child_is_this";
    song.title = "What Child Is This";
    song.source =
        "Tune: \"Greensleeves\", English traditional, 16th century. Words: William Chatterton "
        "Dix, 1865";
    song.beatsPerBar = 3;
    song.bpm = 105;
    song.keyFifths = 3;
    song.melody = {.program = 74};  // recorder
    song.bass = {.program = 32, .volume = 104, .pan = 64, .low = 33, .high = 47};
    song.pad = {.program = 48, .volume = 72, .pan = 40, .low = 54, .high = 73};
    song.comp = {.program = 46, .volume = 78, .pan = 84, .low = 56, .high = 75};
    song.counter = {.program = 74, .volume = 82, .pan = 96, .low = 66, .high = 83};
    song.sections = {
        {.name = "intro",
         .chords = "F#m | A | E | C#",
         .counter = "c#5h d5q | e5q. f#5e e5q | b4h g#4q | f4h."},
        {.name = "verse",
         .chords = "F#m | A | E | C#m | F#m | Bm | C# | C# . F#m |"
                   "F#m | A | E | C#m | F#m | C#7 | F#m | F#m |"
                   "A | A | E | C#m | F#m | Bm | C# | C# |"
                   "A | A | E | C#m | F#m | C#7 | F#m | F#m",
         // What child is this, who, laid to rest, on Mary's lap is sleeping? Whom angels greet
         // with anthems sweet, while shepherds watch are keeping? This, this is Christ the King
         // ... the Babe, the Son of Mary. The seventh of the scale is raised at the cadences and
         // in the refrain's falling line, not in the verse's.
         .melody = "[f#3q] a3h b3q | c#4q. d4e c#4q | b3h g#3q | e3q. f#3e g#3q | a3h f#3q |"
                   "f#3q. f3e f#3q | g#3h f3q | c#3h f#3q | a3h b3q | c#4q. d4e c#4q |"
                   "b3h g#3q | e3q. f#3e g#3q | a3q. g#3e f#3q | f3q. d#3e f3q | f#3h.~ |"
                   "f#3h. | e4h. | e4q. d#4e c#4q | b3h g#3q | e3q. f#3e g#3q | a3h f#3q |"
                   "f#3q. f3e f#3q | g#3h f3q | c#3h. | e4h. | e4q. d#4e c#4q | b3h g#3q |"
                   "e3q. f#3e g#3q | a3q. g#3e f#3q | f3q. d#3e f3q | f#3h.~ | f#3h"},
    };
    static const std::string verse1 =
        "What child is this, who, laid to rest, / On Ma-ry's lap is sleep-_-_-ing? _ _ /"
        "Whom an-gels greet with an-thems sweet, / While shep-herds watch are keep-ing? _ _ _ /"
        "This, this is Christ the King, / Whom shep-herds guard and an-gels sing: _ _ _ /"
        "Haste, haste to bring Him laud, / The Babe, the Son of Ma-ry. _ _ _";
    // The verse "Why lies He in such mean estate" is left out, for the length.
    static const std::string verse2 =
        "So bring Him in-cense, gold and myrrh, / Come, peas-ant, king, to own _ _ Him; _ _ /"
        "The King of kings sal-va-tion brings, / Let lov-ing hearts en-throne Him. _ _ _ /"
        "Raise, raise a song on high, / The vir-gin sings her lul-la-by: _ _ _ /"
        "Joy, joy, for Christ is born, / The Babe, the Son of Ma-ry! _ _ _";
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
         .dynamic = 2,
         .words = verse1.c_str()},
        {.section = "verse",
         .label = "Verse 2",
         .bass = Bass::halves,
         .pad = Pad::hold,
         .comp = Comp::arpeggio,
         .counter = Counter::descant,
         .dynamic = 3,
         .words = verse2.c_str()},
    };
    song.codaBars = 1;
    song.slowing = {95, 85, 75, 65};
    return song;
}

}  // namespace snowtone::songmaker
