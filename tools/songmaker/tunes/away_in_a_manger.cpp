// Away in a Manger: Kirkpatrick's "Cradle Song", sung in G major, from D3 to E4, a rocking
// lullaby in three. Strings hold the chords, a celesta breaks them up like a music box, a
// flute answers the tune and later sings above it.
#include "tools/songmaker/tunes/tunes.h"

namespace snowtone::songmaker {

Song awayInAManger() {
    Song song;
    song.file = "away_in_a_manger";
    song.title = "Away in a Manger";
    song.source =
        "Tune: \"Cradle Song\", William J. Kirkpatrick, 1895. Words: anonymous, American, 1885 "
        "and 1892";
    song.beatsPerBar = 3;
    song.bpm = 95;
    song.keyFifths = 1;
    song.melody = {.program = 73};  // flute
    song.bass = {.program = 32, .volume = 100, .pan = 64, .low = 33, .high = 47};
    song.pad = {.program = 48, .volume = 74, .pan = 40, .low = 52, .high = 72};
    song.comp = {.program = 8, .volume = 70, .pan = 84, .low = 60, .high = 79};
    song.counter = {.program = 73, .volume = 80, .pan = 96, .low = 64, .high = 83};
    song.sections = {
        {.name = "intro",
         .chords = "C | G/B | Am D7 . | G",
         .counter = "e5q e5 f#5e g5e | d5q d5 b4e d5e | c5q a4 f#4 | g4h"},
        {.name = "verse",
         .chords = "G | G | G/B G/B Em | Am | Am . D | G | A A A7 | D . D7 |"
                   "G | G | Bm Bm E | Am | Am . D | G G G/B | Am/C . D7 | G",
         // Away in a manger, no crib for a bed, the little Lord Jesus laid down his sweet
         // head; the stars in the bright sky looked down where he lay, the little Lord Jesus
         // asleep on the hay.
         .melody = "[d3q] g3q g3 a3e b3e | g3q g3 b3e c4e | d4q d4 e4 | c4h a3e b3e |"
                   "c4q c4 d4 | b3q b3 g3e b3e | a3q e3 g3 | f#3h d3q |"
                   "g3q g3 a3e b3e | g3q g3 b3e c4e | d4q d4 e4 | c4h a3e b3e |"
                   "c4q c4 d4 | b3q b3 g3e b3e | a3q e3 f#3 | g3h"},
    };
    auto verse = [&](const char* label, Counter counter, int dynamic, const char* words) {
        song.form.push_back({.section = "verse",
                             .label = label,
                             .bass = Bass::waltz,
                             .pad = Pad::hold,
                             .comp = Comp::arpeggio,
                             .counter = counter,
                             .dynamic = dynamic,
                             .words = words});
    };
    song.form.push_back({.section = "intro",
                         .label = "Introduction",
                         .bass = Bass::waltz,
                         .pad = Pad::hold,
                         .comp = Comp::arpeggio,
                         .counter = Counter::written,
                         .dynamic = 1});
    verse("Verse 1", Counter::none, 1,
          "A-way in a _ man-ger, no _ crib for a bed, / The _ lit-tle Lord Je-sus laid _ down "
          "His sweet head; / The stars in the _ bright sky looked _ down where He lay, /"
          "The _ lit-tle Lord Je-sus a-_-sleep on the hay.");
    verse("Verse 2", Counter::fills, 2,
          "The cat-tle are _ low-ing, the _ ba-by a-wakes, / But _ lit-tle Lord Je-sus no _ "
          "cry-ing He makes; / I love Thee, Lord _ Je-sus, look _ down from the sky, /"
          "And _ stay by my cra-dle till _ mor-ning is nigh.");
    verse("Verse 3", Counter::descant, 2,
          "Be near me, Lord _ Je-sus, I _ ask Thee to stay / Close _ by me for-ev-er, and _ "
          "love me, I pray; / Bless all the dear _ chil-dren in _ Thy ten-der care, /"
          "And _ fit us for hea-ven to _ live with Thee there.");
    song.codaBars = 1;
    song.slowing = {90, 85, 75, 65};
    return song;
}

}  // namespace snowtone::songmaker
