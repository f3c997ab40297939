// We Wish You a Merry Christmas: sung in A major, from E3 to E4, as a waltz: the bass on one,
// the piano on two and three, a tambourine, a flute above the tune.
#include "tools/songmaker/tunes/tunes.h"

namespace snowtone::songmaker {

// Builds the song in two layers: sections holds the chords and notes under a name, once each, and
// form plays those sections by name, so one verse serves four sets of words.
Song weWishYouAMerryChristmas() {
    Song song;
    song.file = "we_wish_you_a_merry_christmas";
    song.title = "We Wish You a Merry Christmas";
    song.source = "Tune and words: English traditional (West Country)";
    song.beatsPerBar = 3;
    song.bpm = 110;
    // Three sharps, A major. The strings below still spell out every sharp, as in f#3.
    song.keyFifths = 3;
    song.melody = {.program = 68};  // oboe
    // Each range below spans more than an octave, here 33 to 47, so any note of a chord has a
    // place in it.
    song.bass = {.program = 32, .volume = 109, .pan = 64, .low = 33, .high = 47};
    song.pad = {.program = 48, .volume = 68, .pan = 40, .low = 54, .high = 73};
    song.comp = {.program = 0, .volume = 102, .pan = 82, .low = 57, .high = 76};
    song.counter = {.program = 73, .volume = 88, .pan = 96, .low = 66, .high = 83};
    song.drumVolume = 79;
    // Every full bar adds up to three beats: in "D E7 ." the dot holds E7 for a second beat, and a
    // note without a length keeps the one before it. The bracketed e3q is a pickup, so both sung
    // sections end on a two-beat a3h to leave it room, and the intro ends on a rest. The intro is
    // the verse's last four bars, with the tune an octave higher.
    song.sections = {
        {.name = "intro",
         .chords = "C#7 | F#m | D E7 . | A",
         .counter = "c#5q c#5e d5e c#5e b4e | a4q f#4q e4e e4e | f#4q b4q g#4q | a4h rq"},
        {.name = "verse",
         .chords = "A | D | B7 | E | C#7 | F#m | D E7 . | A",
         // We wish you a merry Christmas (three times) and a happy New Year.
         .melody = "[e3q] a3q a3e b3e a3e g#3e | f#3q f#3 f#3 | b3q b3e c#4e b3e a3e |"
                   "g#3q e3 e3 | c#4q c#4e d4e c#4e b3e | a3q f#3 e3e e3e | f#3q b3 g#3 | a3h"},
        {.name = "refrain",
         .chords = "A | E | A E F#m | E | A | F#m7 | D E7 . | A",
         // Good tidings we bring to you and your kin ...
         .melody = "[e3q] a3q a3 a3 | g#3h g#3q | a3q g#3 f#3 | e3h b3q |"
                   "c#4q b3 a3 | e4q e3 e3e e3e | f#3q b3 g#3 | a3h"},
    };
    // Words must match the notes of their section, pickup included: 30 for the verse (three lines
    // of 8 and one of 6) and 22 for the refrain. In Verse 3 the "_" fills a note that has no
    // syllable, which keeps the count at 30. The form runs 4 bars of intro and six sections of 8,
    // 52 bars in all, and dynamic never falls on the way.
    song.form = {
        {.section = "intro",
         .label = "Introduction",
         .bass = Bass::waltz,
         .pad = Pad::hold,
         .comp = Comp::waltz,
         .counter = Counter::written,
         .dynamic = 1},
        {.section = "verse",
         .label = "Verse 1",
         .bass = Bass::waltz,
         .pad = Pad::hold,
         .comp = Comp::waltz,
         .dynamic = 2,
         .words = "We wish you a mer-ry Christ-mas, / We wish you a mer-ry Christ-mas, /"
                  "We wish you a mer-ry Christ-mas / And a hap-py New Year."},
        {.section = "refrain",
         .label = "Refrain",
         .bass = Bass::waltz,
         .pad = Pad::hold,
         .comp = Comp::waltz,
         .counter = Counter::fills,
         .drums = Drums::tambourine,
         .dynamic = 3,
         .crash = true,
         .words = "Good ti-dings we bring / To you and your kin; /"
                  "Good ti-dings for Christ-mas / And a hap-py New Year."},
        {.section = "verse",
         .label = "Verse 2",
         .bass = Bass::waltz,
         .pad = Pad::hold,
         .comp = Comp::waltz,
         .counter = Counter::descant,
         .drums = Drums::tambourine,
         .dynamic = 3,
         .words = "Oh, bring us a fig-gy pud-ding, / Oh, bring us a fig-gy pud-ding, /"
                  "Oh, bring us a fig-gy pud-ding / And a cup of good cheer."},
        {.section = "verse",
         .label = "Verse 3",
         .bass = Bass::waltz,
         .pad = Pad::hold,
         .comp = Comp::waltz,
         .counter = Counter::fills,
         .drums = Drums::tambourine,
         .dynamic = 3,
         .fill = true,
         .words = "We won't go un-til we get some, / We won't go un-til we get some, /"
                  "We won't go un-til we get some, / So _ bring some out here."},
        {.section = "refrain",
         .label = "Refrain",
         .bass = Bass::waltz,
         .pad = Pad::hold,
         .comp = Comp::waltz,
         .counter = Counter::descant,
         .drums = Drums::tambourine,
         .dynamic = 4,
         .crash = true,
         .words = "Good ti-dings we bring / To you and your kin; /"
                  "Good ti-dings for Christ-mas / And a hap-py New Year."},
        {.section = "verse",
         .label = "Verse 4",
         .bass = Bass::waltz,
         .pad = Pad::hold,
         .comp = Comp::waltz,
         .counter = Counter::fills,
         .drums = Drums::tambourine,
         .dynamic = 4,
         .words = "We wish you a mer-ry Christ-mas, / We wish you a mer-ry Christ-mas, /"
                  "We wish you a mer-ry Christ-mas / And a hap-py New Year."},
    };
    song.codaBars = 1;
    song.slowing = {100, 90, 80};
    // The words point at string literals, which outlive this call, so the returned song can keep
    // them.
    return song;
}

}  // namespace snowtone::songmaker
