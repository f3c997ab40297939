// The songmaker's arranger on a small song written here: a song written wrong is refused with a
// message, never turned into a broken file or a crash.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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

// The lyric events of a file: (tick, text) of every meta event of type 5, and the index of the
// track that holds them (-1 for none; more than one track gives -2).
struct Lyrics {
    std::vector<std::pair<int, std::string>> events;
    int track = -1;
};

Lyrics lyricsOf(const Bytes& file) {
    Lyrics out;
    size_t pos = 14;
    for (int index = 0; pos + 8 <= file.size(); ++index) {
        size_t length = (size_t{file[pos + 4]} << 24) | (size_t{file[pos + 5]} << 16) |
                        (size_t{file[pos + 6]} << 8) | file[pos + 7];
        size_t p = pos + 8;
        const size_t end = p + length;
        int tick = 0;
        uint8_t status = 0;
        auto number = [&]() {
            uint32_t value = 0;
            while (p < end) {
                uint8_t b = file[p++];
                value = (value << 7) | (b & 0x7F);
                if (b < 0x80) {
                    break;
                }
            }
            return value;
        };
        while (p < end) {
            tick += static_cast<int>(number());
            if (file[p] == 0xFF) {
                uint8_t type = file[p + 1];
                p += 2;
                uint32_t size = number();
                if (type == 5) {
                    out.events.push_back(
                        {tick, std::string(file.begin() + static_cast<long>(p),
                                           file.begin() + static_cast<long>(p + size))});
                    out.track = out.track == -1 || out.track == index ? index : -2;
                }
                p += size;
            } else {
                if (file[p] & 0x80) {
                    status = file[p++];
                }
                p += (status >> 4) == 0xC || (status >> 4) == 0xD ? 1 : 2;
            }
        }
        pos = end;
    }
    return out;
}

// The words go on a track of their own, one lyric event for each syllable at the time its note
// is sung with the band: not moved with the tune, which is written ahead of the band.
TEST(Arranger, PutsTheWordsOnTheBandsTimeOnATrackOfTheirOwn) {
    Song song = smallSong();
    song.form[1].label = "Verse 1";
    song.form[1].words = "Glo-_-ri-a / in ex-cel";
    Bytes file;
    Summary summary;
    std::string error;
    ASSERT_EQ(arrange(song, file, summary, error), 1) << error;
    const Lyrics lyrics = lyricsOf(file);
    // The tune's notes, sung from bar 3: a bar of quarters, two halves, a whole note.
    const int bar = 4 * 480;
    const std::vector<std::pair<int, std::string>> expected = {
        {2 * bar, "\\Glo"}, {2 * bar + 960, "ri"},  {2 * bar + 1440, "a"},
        {3 * bar, "/in"},   {3 * bar + 960, " ex"}, {4 * bar, "cel"}};
    EXPECT_EQ(lyrics.events, expected);
    EXPECT_GE(lyrics.track, 2) << "on a track of their own, after the tune's";
    EXPECT_EQ(summary.lyricLines, 2);

    // Without words the file has no lyric events at all.
    ASSERT_EQ(arrange(smallSong(), file, summary, error), 1) << error;
    EXPECT_TRUE(lyricsOf(file).events.empty());
    EXPECT_EQ(summary.lyricLines, 0);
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
        {"words with a syllable more than the tune has notes",
         [](Song& s) { s.form[1].words = "one two three four five six se-ven"; },
         "8 syllables and slurs for 7 notes"},
        {"words with a slur and nothing to carry on",
         [](Song& s) { s.form[1].words = "_ two three four five six se-ven"; }, "a slur"},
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
