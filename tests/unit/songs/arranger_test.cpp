// The songmaker's arranger on a small song written here: a song written wrong is refused with a
// message, never turned into a broken file or a crash.
#include <gtest/gtest.h>

#include <string>

#include "tools/songmaker/arranger.h"

namespace snowtone::songmaker {
namespace {

Song smallSong() {
    Song song;
    song.file = "small";
    song.title = "Small";
    song.bpm = 100;
    song.bass = {.program = 32, .low = 31, .high = 46};
    song.pad = {.program = 48, .low = 52, .high = 72};
    song.comp = {.program = 0, .low = 55, .high = 74};
    song.counter = {.program = 8, .low = 67, .high = 84};
    // Two bars before the tune give its sprites the time to fall.
    song.sections = {{.name = "intro", .chords = "C | G"},
                     {.name = "a",
                      .chords = "C | G | C",
                      .melody = "g3q a3 b3 g3 | a3h b3h | c4w",
                      .counter = "c5w | b4w | c5w"}};
    song.form = {{.section = "intro", .bass = Bass::hold, .pad = Pad::hold},
                 {.section = "a",
                  .bass = Bass::walk,
                  .pad = Pad::hold,
                  .comp = Comp::arpeggio,
                  .counter = Counter::descant}};
    return song;
}

TEST(Arranger, RefusesSongsWrittenWrongSayingWhy) {
    {
        Bytes file;
        Summary summary;
        std::string error;
        ASSERT_EQ(arrange(smallSong(), file, summary, error), 1) << error;
        EXPECT_EQ(summary.melodyNotes, 7);
    }
    struct Case {
        const char* what;
        void (*spoil)(Song&);
        const char* says;
    };
    const Case cases[] = {
        {"a tune note below the keyboard",
         [](Song& s) { s.sections[1].melody = "g3q a3 b3 g2 | a3h b3h | c4w"; },
         "off the keyboard"},
        {"a tempo that the game's clock cannot count", [](Song& s) { s.bpm = 0; },
         "not a multiple of 5"},
        {"a slowing too fast for the game's clock", [](Song& s) { s.slowing = {1280}; },
         "slowing tempo"},
        {"a tune that starts before its sprites could fall into reach",
         [](Song& s) { s.form.erase(s.form.begin()); }, "too soon to be written"},
        {"an accompaniment register too narrow for a chord, broken into an arpeggio",
         [](Song& s) {
             s.comp.low = 60;
             s.comp.high = 62;
         },
         "accompaniment register"},
        {"a chords register too narrow for a chord",
         [](Song& s) {
             s.pad.low = 60;
             s.pad.high = 62;
         },
         "chords register"},
        {"a descant register without a tone of the G chord",
         [](Song& s) {
             s.counter.low = 60;
             s.counter.high = 61;
         },
         "bar 2"},
        {"a written counter line whose pickup comes before the song",
         [](Song& s) {
             s.sections[0].chords = "C | G | C";
             s.sections[0].counter = "[g4q] c5w | b4w | c5w";
             s.form[0].counter = Counter::written;
         },
         "starts before the song"},
    };
    for (const Case& c : cases) {
        Song song = smallSong();
        c.spoil(song);
        Bytes file;
        Summary summary;
        std::string error;
        EXPECT_EQ(arrange(song, file, summary, error), 0) << c.what;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    }
}

}  // namespace
}  // namespace snowtone::songmaker
