// O Christmas Tree: sung in G major, from D3 to E4, a slow waltz. Strings and a harp; a flute
// sings above the tune in the later verses.
#include "tools/songmaker/tunes/tunes.h"

namespace snowtone::songmaker {

Song oChristmasTree() {
    Song song;
    song.file = "o_christmas_tree";
    song.title = "O Christmas Tree";
    song.source =
        "Tune: German traditional, \"O Tannenbaum\"; words: after Ernst Anschuetz, 1824, English "
        "traditional";
    song.beatsPerBar = 3;
    song.bpm = 80;
    song.keyFifths = 1;
    song.melody = {.program = 68};  // oboe
    song.bass = {.program = 32, .volume = 122, .pan = 64, .low = 31, .high = 46};
    song.pad = {.program = 49, .volume = 89, .pan = 40, .low = 52, .high = 72};
    song.comp = {.program = 46, .volume = 76, .pan = 84, .low = 55, .high = 74};
    song.counter = {.program = 73, .volume = 90, .pan = 96, .low = 66, .high = 83};
    song.sections = {
        {.name = "intro",
         .chords = "G | G | D7 | D7 G .",
         .counter = "g4e. g4s g4q. a4e | b4e. b4s b4q. b4e | a4e b4e c5q f#4q | a4q g4q rq"},
        // O Christmas tree, O Christmas tree, thy leaves are so unchanging.
        {.name = "tree",
         .chords = "G | G | D7 | D7 G .",
         .melody = "[d3q] g3e. g3s g3q. a3e | b3e. b3s b3q. b3e | a3e b3e c4q f#3q | a3q g3q"},
        // Not only green when summer's here, but also when 'tis cold and drear. Its second bar
        // stands on D7 under the D, and the last bar's B on G.
        {.name = "green",
         .chords = "G C . | D7 | . | C G . . D7 .",
         .melody = "[d4q] d4e b3e e4q. d4e | d4e c4e c4q. c4e | c4e a3e d4q. c4e | c4e b3e b3q"},
    };
    // A verse is the first strain twice, the middle strain, the first strain again.
    auto verse = [&](const char* label, Counter counter, int dynamic, const char* tree,
                     const char* green) {
        const char* strains[] = {"tree", "tree", "green", "tree"};
        for (int i = 0; i < 4; ++i) {
            song.form.push_back({.section = strains[i],
                                 .label = i == 0 ? label : "",
                                 .bass = Bass::waltz,
                                 .pad = Pad::hold,
                                 .comp = Comp::arpeggio,
                                 .counter = counter,
                                 .dynamic = dynamic,
                                 .words = i == 2 ? green : tree});
        }
    };
    song.form.push_back({.section = "intro",
                         .label = "Introduction",
                         .bass = Bass::waltz,
                         .pad = Pad::hold,
                         .comp = Comp::arpeggio,
                         .counter = Counter::written,
                         .dynamic = 1});
    // The tune has no long notes to answer, so the flute sings a descant over the later verses.
    const char* leaves = "O Christ-mas tree, O Christ-mas tree, / Thy leaves are so un-chang-ing;";
    const char* green =
        "Not on-ly green when sum-mer's here, / But al-so when 'tis cold and drear.";
    const char* pleasure =
        "O Christ-mas tree, O Christ-mas tree, / Much plea-sure dost thou bring me!";
    const char* year = "For ev-'ry year the Christ-mas tree / Brings to us all both joy and glee.";
    verse("Verse 1", Counter::none, 2, leaves, green);
    verse("Verse 2", Counter::descant, 2, pleasure, year);
    // The last time round, the first verse again.
    verse("Verse 3", Counter::descant, 3, leaves, green);
    song.codaBars = 1;
    song.slowing = {75, 70, 60};
    return song;
}

}  // namespace snowtone::songmaker
