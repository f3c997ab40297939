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
                   "b3h g#3q | e3q. f#3e g#3q | a3q. g#3e f#3q | f3q. d#3e f3q | f#3h. |"
                   "f#3h. | e4h. | e4q. d#4e c#4q | b3h g#3q | e3q. f#3e g#3q | a3h f#3q |"
                   "f#3q. f3e f#3q | g#3h f3q | c#3h. | e4h. | e4q. d#4e c#4q | b3h g#3q |"
                   "e3q. f#3e g#3q | a3q. g#3e f#3q | f3q. d#3e f3q | f#3h. | f#3h"},
    };
    static const std::string verse1 =
        "What child is this, _ who, laid to rest, _ / On Ma-ry's lap _ is sleep-_-ing? /"
        "Whom an-gels greet _ with an-thems sweet, _ / While shep-_-herds watch _ are keep-ing? /"
        "This, this _ is Christ the King, _ / Whom shep-herds guard _ and an-gels sing: /"
        "Haste, haste _ to bring Him laud, _ / The Babe, _ the Son _ of Ma-ry.";
    // The verse "Why lies He in such mean estate" is left out, for the length.
    static const std::string verse2 =
        "So bring Him in-_-cense, gold and myrrh, _ / Come, peas-ant, king, _ to own _ Him; /"
        "The King of kings _ sal-va-tion brings, _ / Let lov-_-ing hearts _ en-throne Him. /"
        "Raise, raise _ a song on high, _ / The vir-gin sings _ her lul-la-by: /"
        "Joy, joy, _ for Christ is born, _ / The Babe, _ the Son _ of Ma-ry!";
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
