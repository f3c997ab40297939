// Deck the Halls: sung in E flat major, from D3 to E flat 4. A choir holds the chords, a harp
// breaks them up, a horn sings above the tune in the later verses.
#include "tools/songmaker/tunes/tunes.h"

namespace snowtone::songmaker {

Song deckTheHalls() {
    Song song;
    song.file = "deck_the_halls";
    song.title = "Deck the Halls";
    song.source =
        "Tune: Welsh traditional, \"Nos Galan\", 16th century. Words: English, after Thomas "
        "Oliphant, 1862";
    song.beatsPerBar = 4;
    song.bpm = 110;
    song.keyFifths = -3;
    song.melody = {.program = 73};  // flute
    song.bass = {.program = 32, .volume = 104, .pan = 64, .low = 31, .high = 46};
    song.pad = {.program = 52, .volume = 76, .pan = 44, .low = 53, .high = 72};
    song.comp = {.program = 46, .volume = 70, .pan = 84, .low = 55, .high = 75};
    song.counter = {.program = 60, .volume = 67, .pan = 92, .low = 63, .high = 79};
    song.drumVolume = 79;
    song.sections = {
        {.name = "intro",
         .chords = "Eb | Eb Bb7 Eb . | Ab . Eb Bb7 | Eb Bb7 Eb .",
         .counter = "bb4q. ab4e g4q f4q | eb4q f4 g4 eb4 | c5e c5 c5 c5 bb4q. ab4e | g4q f4 eb4h"},
        {.name = "verse",
         .chords = "Eb | Eb Bb7 Eb . | Bb7 . Eb . | Ab Bb7 Eb . |"
                   "Eb | Eb Bb7 Eb . | Bb7 . Eb . | Ab Bb7 Eb . |"
                   "Fm Bb7 | Eb . Bb7 . | Eb F7 Bb . Cm . . . | Bb . . Bb7 |"
                   "Eb | Eb Bb7 Eb . | Ab . Eb Bb7 | Eb Bb7 Eb .",
         // Deck the halls with boughs of holly, fa la la ...; 'tis the season to be jolly ...;
         // don we now our gay apparel ...; troll the ancient Yuletide carol ... The third line's
         // fa la la rises G A-natural B-flat over a passing F7.
         .melody =
             "bb3q. ab3e g3q f3q | eb3q f3 g3 eb3 | f3e g3 ab3 f3 g3q. f3e | eb3q d3 eb3h |"
             "bb3q. ab3e g3q f3q | eb3q f3 g3 eb3 | f3e g3 ab3 f3 g3q. f3e | eb3q d3 eb3h |"
             "f3q. g3e ab3q f3q | g3q. ab3e bb3q f3q | g3e a3 bb3q c4e d4 eb4q | d4q c4 bb3h |"
             "bb3q. ab3e g3q f3q | eb3q f3 g3 eb3 | c4e c4 c4 c4 bb3q. ab3e | g3q f3 eb3h"},
    };
    song.form = {
        {.section = "intro",
         .label = "Introduction",
         .bass = Bass::hold,
         .pad = Pad::hold,
         .comp = Comp::arpeggio,
         .counter = Counter::written,
         .dynamic = 1},
        {.section = "verse",
         .label = "Verse 1",
         .bass = Bass::halves,
         .pad = Pad::hold,
         .comp = Comp::arpeggio,
         .dynamic = 2,
         .fill = true,
         .words = "Deck the halls with boughs of hol-ly, / Fa la la la la, la la la la. /"
                  "'Tis the sea-son to be jol-ly, / Fa la la la la, la la la la. /"
                  "Don we now our gay ap-par-el, / Fa la la, la la la, la la la. /"
                  "Troll the an-cient Yule-tide car-ol, / Fa la la la la, la la la la."},
        {.section = "verse",
         .label = "Verse 2",
         .bass = Bass::march,
         .pad = Pad::hold,
         .comp = Comp::arpeggio,
         .counter = Counter::descant,
         .drums = Drums::tambourine,
         .dynamic = 3,
         .crash = true,
         .fill = true,
         .words = "See the blaz-ing Yule be-fore us, / Fa la la la la, la la la la. /"
                  "Strike the harp and join the cho-rus, / Fa la la la la, la la la la. /"
                  "Fol-low me in mer-ry mea-sure, / Fa la la, la la la, la la la. /"
                  "While I tell of Yule-tide trea-sure, / Fa la la la la, la la la la."},
        {.section = "verse",
         .label = "Verse 3",
         .bass = Bass::walk,
         .pad = Pad::hold,
         .comp = Comp::arpeggio,
         .counter = Counter::fills,
         .drums = Drums::tambourine,
         .dynamic = 4,
         .crash = true,
         .words = "Fast a-way the old year pass-es, / Fa la la la la, la la la la. /"
                  "Hail the new, ye lads and lass-es, / Fa la la la la, la la la la. /"
                  "Sing we joy-ous, all to-geth-er, / Fa la la, la la la, la la la. /"
                  "Heed-less of the wind and weath-er, / Fa la la la la, la la la la."},
    };
    song.codaBars = 1;
    song.slowing = {100, 90, 80};
    return song;
}

}  // namespace snowtone::songmaker
