// O Little Town of Bethlehem: Redner's "St. Louis", sung in G major, from D3 to E4, a quiet
// hymn in four. An organ holds the chords, a harp breaks them up, a clarinet answers the tune.
#include "tools/songmaker/tunes/tunes.h"

namespace snowtone::songmaker {

Song oLittleTownOfBethlehem() {
    Song song;
    song.file = "o_little_town_of_bethlehem";
    song.title = "O Little Town of Bethlehem";
    song.source = "Tune: \"St. Louis\", Lewis H. Redner, 1868. Words: Phillips Brooks, 1868";
    song.beatsPerBar = 4;
    song.bpm = 90;
    song.keyFifths = 1;
    song.melody = {.program = 71};  // clarinet
    song.bass = {.program = 32, .volume = 104, .pan = 64, .low = 31, .high = 47};
    song.pad = {.program = 19, .volume = 64, .pan = 40, .low = 52, .high = 72};
    song.comp = {.program = 46, .volume = 72, .pan = 84, .low = 55, .high = 74};
    song.counter = {.program = 71, .volume = 78, .pan = 96, .low = 64, .high = 81};
    song.sections = {
        {.name = "intro",
         .chords = "G | Am/C | G/D D D7 . | G",
         .counter = "d5q d5 c#5 d5 | e5h c5q a4q | b4q a4e b4e c5q f#4q | g4h."},
        {.name = "verse",
         .chords = "G . C#dim7/G G | Am/C | G/D D D7 . | G | G G7/F E7 . | Am . . Am/C |"
                   "G/D D D D7 | G | G . D7/A A#dim7 | B | Em D/F# G Am/C | B . . G |"
                   "G . C#dim7/G G | Am/C . . C |"
                   "G/D A7/E G/D D7 | G",
         // O little town of Bethlehem, how still we see thee lie! Above thy deep and dreamless
         // sleep the silent stars go by; yet in thy dark streets shineth the everlasting light;
         // the hopes and fears of all the years are met in thee tonight.
         .melody = "[b3q] b3q b3 a#3 b3 | d4q c4 e3 a3 | g3q f#3e g3e a3q d3q | b3h. b3q |"
                   "b3q b3 e4 d4 | d4q c4 e3 a3 | g3q f#3e g3e b3q. a3e | g3h. b3q |"
                   "b3q b3 a3 g3 | f#3h f#3q f#3q | e3q f#3 g3 a3 | b3h. b3q |"
                   "b3q b3 a#3 b3 | d4q c4 e3 e4 | d4q g3 b3q. a3e | g3h."},
    };
    auto verse = [&](const char* label, Counter counter, int dynamic, const char* words) {
        song.form.push_back({.section = "verse",
                             .label = label,
                             .bass = Bass::halves,
                             .pad = Pad::hold,
                             .comp = Comp::arpeggio,
                             .counter = counter,
                             .dynamic = dynamic,
                             .words = words});
    };
    song.form.push_back({.section = "intro",
                         .label = "Introduction",
                         .bass = Bass::halves,
                         .pad = Pad::hold,
                         .comp = Comp::arpeggio,
                         .counter = Counter::written,
                         .dynamic = 1});
    verse("Verse 1", Counter::none, 2,
          "O lit-tle town of Beth-le-hem, / How still we _ see thee lie! /"
          "A-bove thy deep and dream-less sleep / The si-lent _ stars go by; /"
          "Yet in thy dark streets shin-eth / The ev-er-last-ing Light; /"
          "The hopes and fears of all the years / Are met in thee to-night.");
    verse("Verse 2", Counter::fills, 2,
          "For Christ is born of Ma-_-ry, / And gath-ered _ all a-bove, /"
          "While mor-tals sleep, the an-gels keep / Their watch of _ won-d'ring love. /"
          "O morn-ing stars, to-geth-er / Pro-claim the ho-ly birth! /"
          "And prais-es sing to God the King, / And peace to men on earth!");
    verse("Verse 3", Counter::descant, 3,
          "How si-lent-ly, how si-lent-ly, / The won-drous _ gift is giv'n! /"
          "So God im-parts to hu-man hearts / The bless-ings _ of His heav'n. /"
          "No ear may hear His com-ing, / But in this world of sin, /"
          "Where meek souls will re-ceive Him still, / The dear Christ en-ters in.");
    song.codaBars = 1;
    song.slowing = {85, 80, 70, 60};
    return song;
}

}  // namespace snowtone::songmaker
