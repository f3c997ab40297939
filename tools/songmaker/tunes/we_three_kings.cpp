// We Three Kings: sung in E minor with a refrain in G major, from D3 to D4, a swaying three. A
// plucked bass on the first beat, a harp, a tambourine like a caravan's bells; a recorder answers
// the tune.
//
// Sung as its first verse and its last, each with the refrain.
#include <string>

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
         .chords = "Em | Em | D | Em | Em | Em | D | Em | G | D | G | G C G | D | Em . B7 |"
                   "Em | D7 | G | G | C | G | G | G | C | G | Em | D | C . G/B | D . G/B | G |"
                   "G | C | G",
         // We three kings of Orient are, bearing gifts we traverse afar, field and fountain,
         // moor and mountain, following yonder star. O star of wonder, star of night, star with
         // royal beauty bright, westward leading, still proceeding, guide us to thy perfect
         // light.
         .melody = "b3h a3q | g3h e3q | f#3q g3 f#3 | e3h. | b3h a3q | g3h e3q | f#3q g3 f#3 |"
                   "e3h. | g3h g3q | a3h a3q | b3h b3q | d4q c4 b3 | a3q b3 a3 | g3h f#3q |"
                   "e3h. | f#3h a3q | g3h g3q | g3h d3q | g3h e3q | g3h. | g3h g3q | g3h d3q |"
                   "g3h e3q | g3h. | g3h g3q | a3h b3q | c4h b3q | a3h b3q | g3h g3q | g3h d3q |"
                   "g3h e3q | g3h."},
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
    static const std::string refrain =
        "O-_ star of won-der, star of night, / Star with roy-al beau-ty bright, /"
        "West-ward lead-ing, still pro-ceed-ing, / Guide us to Thy per-fect light.";
    static const std::string verse1 =
        "We three kings of O-ri-ent are, / Bear-ing gifts we tra-verse a-far, /"
        "Field and foun-tain, moor and moun-_-tain, / Fol-low-ing yon-der star. /" +
        refrain;
    static const std::string verse5 =
        "Glo-rious now be-hold Him a-rise, / King and God and Sac-ri-fice; _ /"
        "Al-le-lu-ia, Al-le-lu-_-ia, / Sounds through the earth and skies. /" +
        refrain;
    verse("Verse 1", Counter::none, Drums::tambourine, 2, verse1.c_str());
    verse("Verse 5", Counter::descant, Drums::tambourine, 3, verse5.c_str());
    song.codaBars = 1;
    song.slowing = {95, 90, 80, 70};
    return song;
}

}  // namespace snowtone::songmaker
