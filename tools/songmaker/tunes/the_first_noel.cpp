// The First Noel: sung in E major, from E3 to E4, a gentle waltz. A choir holds the chords, a
// harp breaks them up, an oboe answers the tune and later sings above it.
#include "tools/songmaker/tunes/tunes.h"

namespace snowtone::songmaker {

Song theFirstNoel() {
    Song song;
    song.file = "the_first_noel";
    song.title = "The First Noel";
    song.source = "Tune and words: English traditional, printed 1823 and 1833";
    song.beatsPerBar = 3;
    song.bpm = 105;
    song.keyFifths = 4;
    song.melody = {.program = 73};  // flute
    song.bass = {.program = 32, .volume = 107, .pan = 64, .low = 33, .high = 47};
    song.pad = {.program = 52, .volume = 78, .pan = 40, .low = 54, .high = 73};
    song.comp = {.program = 46, .volume = 68, .pan = 84, .low = 56, .high = 75};
    song.counter = {.program = 68, .volume = 86, .pan = 96, .low = 66, .high = 83};
    song.sections = {
        {.name = "intro",
         .chords = "E . C#m | A E B | A E B7 | E",
         .counter = "b4h e5e d#5e | c#5q b4q c#5e d#5e | e5q b4q a4q | g#4h rq"},
        {.name = "verse",
         .chords = "E | E . B | C#m B A | E . B | A B C#m | E A B | A E B7 | E |"
                   "E | E . B | C#m B A | E . B | A B C#m | E A B | A E B7 | E |"
                   "E | E | A | E . C#m | A E B | A E B7 | E",
         // The first Noel the angels did say was to certain poor shepherds in fields as they
         // lay; in fields where they lay keeping their sheep, on a cold winter's night that was
         // so deep. Noel, Noel, Noel, Noel, born is the King of Israel.
         .melody = "[g#3e f#3e] e3q. f#3e g#3e a3e | b3h c#4e d#4e | e4q d#4q c#4q |"
                   "b3h c#4e d#4e | e4q d#4q c#4q | b3q c#4q d#4q | e4q b3q a3q |"
                   "g#3h g#3e f#3e |"
                   "e3q. f#3e g#3e a3e | b3h c#4e d#4e | e4q d#4q c#4q |"
                   "b3h c#4e d#4e | e4q d#4q c#4q | b3q c#4q d#4q | e4q b3q a3q |"
                   "g#3h g#3e f#3e |"
                   "e3q. f#3e g#3e a3e | b3h e4e d#4e | c#4h c#4q | b3h e4e d#4e |"
                   "c#4q b3q c#4e d#4e | e4q b3q a3q | g#3h"},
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
         .dynamic = 2,
         .words = "The first No-el the an-gel did say _ _ _ /"
                  "Was to cer-tain poor shep-herds in fields as they lay; _ /"
                  "In fields where they lay keep-ing their sheep, _ _ _ /"
                  "On a cold win-ter's night that was so deep. _ _ _ _ _ /"
                  "No-el, _ _ No-el, _ No-el, No-el, _ / Born is the King of Is-ra-el."},
        {.section = "verse",
         .label = "Verse 2",
         .bass = Bass::waltz,
         .pad = Pad::hold,
         .comp = Comp::arpeggio,
         .counter = Counter::fills,
         .dynamic = 3,
         .words = "They look-ed up and saw a star _ _ _ _ / Shin-ing in the east be-yond them far; "
                  "_ _ _ _ /"
                  "And to the earth it gave great light, _ _ _ _ /"
                  "And so it con-tin-ued both day and night. _ _ _ _ _ /"
                  "No-el, _ _ No-el, _ No-el, No-el, _ / Born is the King of Is-ra-el."},
        {.section = "verse",
         .label = "Verse 3",
         .bass = Bass::halves,
         .pad = Pad::hold,
         .comp = Comp::arpeggio,
         .counter = Counter::descant,
         .dynamic = 3,
         .words = "This star drew nigh to the north=west, _ _ _ _ / O'er Beth-le-hem it took its "
                  "rest, _ _ _ _ _ /"
                  "And there it did both stop and stay _ _ _ _ /"
                  "Right o-ver the place where Je-sus lay. _ _ _ _ _ _ /"
                  "No-el, _ _ No-el, _ No-el, No-el, _ / Born is the King of Is-ra-el."},
    };
    song.codaBars = 1;
    song.slowing = {95, 85, 70};
    return song;
}

}  // namespace snowtone::songmaker
