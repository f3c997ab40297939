// We Three Kings: sung in E minor, from E3 to D4, a swaying three. A plucked bass on the
// first beat, a harp, a tambourine like a caravan's bells; a recorder answers the tune.
//
// Played as its verses alone, four of the five.
#include "tools/songmaker/tunes/tunes.h"

namespace snowtone::songmaker {

Song weThreeKings() {
    Song song;
    song.file = "we_three_kings";
    song.title = "We Three Kings";
    song.source = "Tune and words: John Henry Hopkins Jr., 1857";
    song.beatsPerBar = 3;
    song.bpm = 100;
    song.keyFifths = 1;
    song.melody = {.program = 74};  // recorder
    song.bass = {.program = 32, .volume = 106, .pan = 64, .low = 33, .high = 47};
    song.pad = {.program = 48, .volume = 72, .pan = 40, .low = 52, .high = 72};
    song.comp = {.program = 46, .volume = 76, .pan = 84, .low = 55, .high = 74};
    song.counter = {.program = 74, .volume = 82, .pan = 96, .low = 64, .high = 81};
    song.drumVolume = 70;
    song.sections = {
        {.name = "intro",
         .chords = "Em | Em | D | Em",
         .counter = "b4h a4q | g4h e4q | f#4q g4 f#4 | e4h."},
        {.name = "verse",
         .chords = "Em | Em | D | Em | Em | Em | D | Em | G | D | G | G C G | D | Em B7 . |"
                   "Em | Em",
         // We three kings of Orient are, bearing gifts we traverse afar, field and fountain,
         // moor and mountain, following yonder star.
         .melody = "b3h a3q | g3h e3q | f#3q g3 f#3 | e3h. | b3h a3q | g3h e3q | f#3q g3 f#3 |"
                   "e3h. | g3q g3 g3 | a3h a3q | b3q b3 b3 | d4q c4 b3 | a3q b3 a3 | g3q f#3h |"
                   "e3h.~ | e3h."},
    };
    auto verse = [&](const char* label, Counter counter, Drums drums, int dynamic,
                     const char* words) {
        song.form.push_back({.section = "verse",
                             .label = label,
                             .bass = Bass::waltz,
                             .pad = Pad::hold,
                             .comp = Comp::arpeggio,
                             .counter = counter,
                             .drums = drums,
                             .dynamic = dynamic,
                             .words = words});
    };
    song.form.push_back({.section = "intro",
                         .label = "Introduction",
                         .bass = Bass::waltz,
                         .pad = Pad::hold,
                         .comp = Comp::arpeggio,
                         .counter = Counter::written,
                         .drums = Drums::tambourine,
                         .dynamic = 1});
    verse("Verse 1", Counter::none, Drums::tambourine, 2,
          "We three kings of O-ri-ent are, / Bear-ing gifts we tra-verse a-far, /"
          "Field and foun-tain, moor and moun-tain, / Fol-low-ing yon-der _ star. _ _");
    verse("Verse 2", Counter::fills, Drums::tambourine, 2,
          "Born a King on Beth-le-hem's plain, / Gold I bring to crown Him a-gain, /"
          "King for-ev-er, ceas-ing nev-er / O-ver us all to _ reign. _ _");
    verse("Verse 3", Counter::fills, Drums::tambourine, 3,
          "Frank-in-cense to of-fer have I; / In-cense owns a De-i-ty nigh; /"
          "Prayer and prais-ing, all men rais-ing, / Wor-ship Him, God on _ high. _ _");
    verse("Verse 5", Counter::descant, Drums::tambourine, 3,
          "Glo-rious now be-hold Him a-rise, / King and God and Sac-ri-fice; _ /"
          "Al-le-lu-ia, Al-le-lu-ia, / Sounds through the earth and _ skies. _ _");
    song.codaBars = 1;
    song.slowing = {95, 90, 80, 70};
    return song;
}

}  // namespace snowtone::songmaker
