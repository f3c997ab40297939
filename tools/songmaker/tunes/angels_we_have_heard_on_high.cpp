// Angels We Have Heard on High: sung in G major, from D3 to E4. Strings hold the chords, a
// harp breaks them up, bells ring through the long Gloria; a flute sings above it at the end.
#include <string>

#include "tools/songmaker/tunes/tunes.h"

namespace snowtone::songmaker {

// Builds the song from three sections and seven passes: the introduction, then a verse and a
// Gloria three times over.
Song angelsWeHaveHeardOnHigh() {
    Song song;
    song.file = "angels_we_have_heard_on_high";
    song.title = "Angels We Have Heard on High";
    song.source =
        "Tune: French traditional carol \"Les Anges dans nos campagnes\", 18th century. Words: "
        "English, James Chadwick, 1862";
    song.beatsPerBar = 4;
    song.bpm = 115;
    song.keyFifths = 1;
    song.melody = {.program = 73};  // flute
    song.bass = {.program = 32, .volume = 100, .pan = 64, .low = 31, .high = 46};
    song.pad = {.program = 48, .volume = 72, .pan = 40, .low = 52, .high = 72};
    song.comp = {.program = 46, .volume = 74, .pan = 84, .low = 55, .high = 74};
    // The same flute program as the tune, set apart by its pan, its lower volume and a register
    // that starts above the tune's top note, E4 (64 if C4 is 60).
    song.counter = {.program = 73, .volume = 84, .pan = 96, .low = 67, .high = 84};
    song.drumVolume = 70;
    // Chart and tune must agree in bars: 8 each in the verse, 13 each in the Gloria. The Gloria's
    // thirteenth bar is there for the closing whole note. The introduction has no tune, only its
    // counter line.
    song.sections = {
        {.name = "intro", .chords = "G D G C | G . D .", .counter = "g4q a4 b4 c5 | b4h a4h"},
        {.name = "verse",
         .chords = "G | G | G D G . | Em D G . | G . Em G | D . G . | G D Em G | Em D G .",
         // Angels we have heard on high, sweetly singing o'er the plains (twice).
         .melody = "b3q b3 b3 d4 | d4q. c4e b3h | b3q a3 b3 d4 | b3q. a3e g3h |"
                   "b3q b3 b3 d4 | d4q. c4e b3h | b3q a3 b3 d4 | b3q. a3e g3h"},
        {.name = "gloria",
         .chords = "G C | Am D | G C | D | G D G C | G . D . |"
                   "G C | Am D | G C | D | G D G C | G . D . | G",
         // Gloria in excelsis Deo (twice): the long Gloria falls in steps, bar by bar.
         .melody = "d4h e4e d4e c4e b3e | c4h d4e c4e b3e a3e | b3h c4e b3e a3e g3e |"
                   "a3q. d3e d3h | g3q a3 b3 c4 | b3h a3h |"
                   "d4h e4e d4e c4e b3e | c4h d4e c4e b3e a3e | b3h c4e b3e a3e g3e |"
                   "a3q. d3e d3h | g3q a3 b3 c4 | b3h a3h | g3w"},
    };
    // Static because a pass keeps only a pointer to its words, which must outlive this function.
    // An underscore takes up a note without a new syllable: Glo and its 15 underscores cover 16
    // notes. The first time has 24 notes, with De and o on the two half notes; the second has 25,
    // so an underscore carries De over the second half note and o falls on the last whole note.
    static const std::string gloria =
        "Glo-_-_-_-_-_-_-_-_-_-_-_-_-_-_-_-ri-a / in ex-cel-sis De-o! /"
        "Glo-_-_-_-_-_-_-_-_-_-_-_-_-_-_-_-ri-a / in ex-cel-sis De _ o!";
    // Adds two passes per call, a verse and its Gloria. The drums go to the Gloria alone; the
    // verse keeps the default of none.
    auto verse = [&](const char* label, const char* words, Counter counter, int dynamic,
                     Drums drums) {
        song.form.push_back({.section = "verse",
                             .label = label,
                             .bass = Bass::halves,
                             .pad = Pad::hold,
                             .comp = Comp::arpeggio,
                             .counter = counter,
                             .dynamic = dynamic,
                             .words = words});
        // The Gloria is one step louder than its verse, so the verse's dynamic may be 3 at most,
        // as 4 is the loudest. Any counter-melody in the verse, fills included, becomes a descant
        // here; a verse without one leaves the Gloria without one too.
        song.form.push_back({.section = "gloria",
                             .label = "Gloria",
                             .bass = Bass::walk,
                             .pad = Pad::hold,
                             .comp = Comp::arpeggio,
                             .counter = counter == Counter::none ? Counter::none : Counter::descant,
                             .drums = drums,
                             .dynamic = dynamic + 1,
                             .words = gloria.c_str()});
    };
    // This has to come before the calls to verse below, since the passes are played in the order
    // they are added.
    song.form.push_back({.section = "intro",
                         .label = "Introduction",
                         .bass = Bass::hold,
                         .pad = Pad::hold,
                         .comp = Comp::arpeggio,
                         .counter = Counter::written,
                         .dynamic = 2});
    verse("Verse 1",
          "An-gels we have heard on high / Sweet-ly sing-ing o'er the plains, /"
          "And the moun-tains in re-ply / Ech-o-ing their joy-ous strains.",
          Counter::none, 2, Drums::bells);
    verse("Verse 2",
          "Shep-herds, why this ju-bi-lee? / Why your joy-ous strains pro-long? /"
          "What the glad-some ti-dings be / Which in-spire your heav'n-ly song?",
          Counter::fills, 2, Drums::bells);
    // Each verse needs 28 syllables, seven to a line, to match the 28 notes of its tune. The count
    // comes out here only if new=born is taken as two syllables.
    verse("Verse 3",
          "Come to Beth-le-hem and see / Him whose birth the an-gels sing; /"
          "Come, a-dore on bend-ed knee / Christ the Lord, the new=born King.",
          Counter::descant, 3, Drums::bells);
    song.codaBars = 1;
    // Three tempi for the last three bars: the Gloria's last two at 105 and 95, then the one-bar
    // coda at 85. A change to codaBars shifts which bars they fall on.
    song.slowing = {105, 95, 85};
    return song;
}

}  // namespace snowtone::songmaker
