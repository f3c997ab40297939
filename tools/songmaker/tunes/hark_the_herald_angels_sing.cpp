// Hark! The Herald Angels Sing: sung in G major, from D3 to E4, a festive march. Brass-like
// strings hold the chords, a piano strikes them, a trumpet answers the tune; snare and cymbals in
// the later verses.
#include "tools/songmaker/tunes/tunes.h"

namespace snowtone::songmaker {

// Fills in a Song as plain data and returns it by value. Tune and chords stand once, as text in
// sections; form then lines those sections up by name, so one verse serves three times, each with
// its own words, accompaniment and loudness. The order of form is the order of performance: 3 bars
// of introduction and 3 x 20 of verse, 63 before the coda. A change to the verse's notes reaches
// all three verses, and each set of words must then be matched to it again.
Song harkTheHeraldAngelsSing() {
    Song song;
    song.file = "hark_the_herald_angels_sing";
    song.title = "Hark! The Herald Angels Sing";
    song.source =
        "Tune: Felix Mendelssohn, 1840, adapted by William H. Cummings, 1855. Words: Charles "
        "Wesley, 1739, altered by George Whitefield, 1753";
    // The beat is a quarter note, so the lengths in each bar must add up to four: d3q g3 g3q. f#3e
    // is 1 + 1 + 1.5 + 0.5.
    song.beatsPerBar = 4;
    song.bpm = 110;
    song.keyFifths = 1;
    song.melody = {.program = 56};  // trumpet
    // The limits are MIDI note numbers. 31 to 46 covers 16 semitones, so every chord root has a
    // place in it, and the bass stays below the strings, which start at 52.
    song.bass = {.program = 32, .volume = 104, .pan = 64, .low = 31, .high = 46};
    song.pad = {.program = 48, .volume = 70, .pan = 40, .low = 52, .high = 72};
    song.comp = {.program = 0, .volume = 100, .pan = 84, .low = 55, .high = 74};
    song.counter = {.program = 60, .volume = 70, .pan = 96, .low = 67, .high = 84};
    song.drumVolume = 72;
    // A note without a length keeps the last one given. Split strings join with nothing between
    // them, so a piece that is followed by another ends in its own barline. The intro's counter is
    // bars 17, 19 and 20 of the verse, an octave up.
    song.sections = {
        {.name = "intro",
         .chords = "C . Am G | D | G D7 G .",
         .counter = "e5q e5 e5 d5 | a4q b4e c5e d5q. g4e | g4q a4 g4h"},
        {.name = "verse",
         .chords = "G | G . . D | G . D . | G D G . | G | G . . D | D | D A7 D . |"
                   "G | C G . D | G | C G . D | C . Am G | Am G C . | D | G D G . |"
                   "C . Am G | Am G C . | D | G D7 G .",
         // Hark! the herald angels sing ... God and sinners reconciled; joyful, all ye nations,
         // rise ... Christ is born in Bethlehem; hark! the herald angels sing, glory to the
         // new-born King.
         .melody = "d3q g3 g3q. f#3e | g3q b3 b3 a3 | d4q d4 d4q. c4e | b3q a3 b3h |"
                   "d3q g3 g3q. f#3e | g3q b3 b3 a3 | d4q a3 a3q. f#3e | f#3q e3 d3h |"
                   "d4q d4 d4 g3 | c4q b3 b3 a3 | d4q d4 d4 g3 | c4q b3 b3 a3 |"
                   "e4q e4 e4 d4 | c4q b3 c4h | a3q b3e c4e d4q. g3e | g3q a3 b3h |"
                   "e4q e4 e4 d4 | c4q b3 c4h | a3q b3e c4e d4q. g3e | g3q a3 g3h"},
    };
    // Words are matched to notes one syllable at a time: a hyphen or = divides syllables and _
    // holds the last one over another note. "Hark! the her-ald an-gels sing, _" is 7 + 1 for the 8
    // notes of bars 1 and 2.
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
         .dynamic = 3,
         .words = "Hark! the her-ald an-gels sing, _ / Glo-ry to the new=born King; /"
                  "Peace on earth, and mer-cy mild, _ / God and sin-ners re-con-ciled! /"
                  "Joy-ful, all ye na-tions, rise, _ / Join the tri-umph of the skies; _ /"
                  "With th'an-gel-ic host pro-claim, / Christ is _ born in Beth-le-hem! /"
                  "Hark! the her-ald an-gels sing, / Glo-ry _ to the new=born King!"},
        {.section = "verse",
         .label = "Verse 2",
         .bass = Bass::march,
         .pad = Pad::hold,
         .comp = Comp::block,
         .counter = Counter::fills,
         .drums = Drums::march,
         .dynamic = 3,
         .fill = true,
         .words = "Christ, by high-est heav'n a-dored; _ / Christ, the ev-er-last-ing Lord! /"
                  "Late in time be-hold Him come, _ / Off-spring of a vir-gin's womb. /"
                  "Veiled in flesh the God-head see; _ / Hail th'in-car-nate De-i-ty, _ /"
                  "Pleased as man with man to dwell, / Je-sus, _ our Em-man-u-el. /"
                  "Hark! the her-ald an-gels sing, / Glo-ry _ to the new=born King!"},
        {.section = "verse",
         .label = "Verse 3",
         .bass = Bass::walk,
         .pad = Pad::hold,
         .comp = Comp::block,
         .counter = Counter::descant,
         .drums = Drums::march,
         .dynamic = 4,
         .crash = true,
         .words = "Hail the heav'n=born Prince of Peace! _ / Hail the Sun of Right-eous-ness! /"
                  "Light and life to all He brings, _ / Ris'n with heal-ing in His wings. /"
                  "Mild He lays His glo-ry by, _ / Born that man no more may die, _ /"
                  "Born to raise the sons of earth, / Born to _ give them sec-ond birth. /"
                  "Hark! the her-ald an-gels sing, / Glo-ry _ to the new=born King!"},
    };
    song.codaBars = 1;
    // Continues down from the 110 of bpm in even steps of ten.
    song.slowing = {100, 90, 80};
    return song;
}

}  // namespace snowtone::songmaker
