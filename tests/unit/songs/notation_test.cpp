// The songmaker's notation and file writer: what the songs are written in and written with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/songmaker/notation.h"
#include "tools/songmaker/smf.h"

namespace snowtone::songmaker {
namespace {

constexpr int Q = TICKS_PER_QUARTER;
constexpr int BAR = 4 * Q;

struct LineCase {
    const char* text;
    std::vector<Note> notes;  // start, length, pitch
    int pickup;
};

TEST(Notation, ReadsPitchesLengthsTiesAndPickups) {
    const LineCase cases[] = {
        // Middle C is c4; a length carries over to the notes after it; a dot adds a half.
        {"c4q d4 e4h | g3w", {{0, Q, 60}, {Q, Q, 62}, {2 * Q, 2 * Q, 64}, {BAR, BAR, 55}}, 0},
        {"f#3q. bb3e eb4h", {{0, Q + Q / 2, 54}, {Q + Q / 2, Q / 2, 58}, {2 * Q, 2 * Q, 63}}, 0},
        // A tie adds the next note's length, across the bar line; rests take time only.
        {"rh a3h~ | a3q b3s c4s rq.",
         {{2 * Q, 3 * Q, 57}, {BAR + Q, Q / 4, 59}, {BAR + Q + Q / 4, Q / 4, 60}},
         0},
        // The pickup sounds before the first bar line; the last bar may be short.
        {"[g3e a3e] b3w | c4h",
         {{-Q, Q / 2, 55}, {-Q / 2, Q / 2, 57}, {0, BAR, 59}, {BAR, 2 * Q, 60}},
         Q},
    };
    for (const LineCase& c : cases) {
        Line line;
        std::string error;
        ASSERT_EQ(parseLine(c.text, BAR, line, error), 1) << c.text << ": " << error;
        ASSERT_EQ(line.notes.size(), c.notes.size()) << c.text;
        for (size_t i = 0; i < c.notes.size(); ++i) {
            EXPECT_EQ(line.notes[i].start, c.notes[i].start) << c.text << " note " << i;
            EXPECT_EQ(line.notes[i].length, c.notes[i].length) << c.text << " note " << i;
            EXPECT_EQ(line.notes[i].pitch, c.notes[i].pitch) << c.text << " note " << i;
        }
        EXPECT_EQ(line.pickup, c.pickup) << c.text;
    }
}

TEST(Notation, RefusesWrongBarsAndTokensSayingWhere) {
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {"c4q d4 e4 | f4w", "bar 1 lasts 1440 ticks"},
        {"c4w | d4h e4h f4q", "bar 2 is too long"},
        {"c4q d4 x4 e4", "cannot read \"x4\""},
        {"C4q d4", "cannot read \"C4q\""},
        {"c4h~ d4h", "a tie to a different note"},
        {"c4w | d4w~", "ends in a tie"},
        {"[c4q d4q", "not closed"},
    };
    for (const auto& c : cases) {
        Line line;
        std::string error;
        EXPECT_EQ(parseLine(c.text, BAR, line, error), 0) << c.text;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.text << ": " << error;
    }
}

TEST(Notation, ReadsChordChartsByBeatsAndEighths) {
    Chart chart;
    std::string error;
    ASSERT_EQ(parseChart("| G | C . D7/F# . | Bbm7 |", 4, chart, error), 1) << error;
    EXPECT_EQ(chart.bars, 3);
    ASSERT_EQ(chart.spans.size(), 4u);
    EXPECT_EQ(chart.spans[1].start, BAR);
    EXPECT_EQ(chart.spans[1].length, 2 * Q);  // the dot holds C for a second beat
    EXPECT_EQ(chart.spans[2].chord.root, 2);
    EXPECT_EQ(chart.spans[2].chord.bass, 6);
    EXPECT_EQ(chart.spans[2].chord.tones, (std::vector<int>{2, 6, 9, 0}));
    EXPECT_EQ(chart.spans[3].chord.tones, (std::vector<int>{10, 1, 5, 8}));

    // A passing chord between two beats: one symbol per eighth.
    ASSERT_EQ(parseChart("Eb F7 Bb . Cm . . .", 4, chart, error), 1) << error;
    ASSERT_EQ(chart.spans.size(), 4u);
    const int starts[] = {0, Q / 2, Q, 2 * Q}, lengths[] = {Q / 2, Q / 2, Q, 2 * Q};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(chart.spans[i].start, starts[i]) << i;
        EXPECT_EQ(chart.spans[i].length, lengths[i]) << i;
    }
    ASSERT_EQ(parseChart("C G . . D7 .", 3, chart, error), 1) << error;
    EXPECT_EQ(chart.spans[1].length, 3 * Q / 2);

    EXPECT_EQ(parseChart("G C D", 4, chart, error), 0) << "three chords do not share four beats";
    EXPECT_EQ(parseChart("G C D Em . . .", 4, chart, error), 0) << "nor do seven";
    EXPECT_EQ(parseChart("G C", 3, chart, error), 0) << "nor two three";
    EXPECT_EQ(parseChart("G | C G . . D7 .", 4, chart, error), 0) << "six eighths fill no bar of 4";
    EXPECT_EQ(parseChart("G | Hm", 4, chart, error), 0);
    EXPECT_EQ(parseChart(". G", 4, chart, error), 0);
}

// Words: one entry per note; "_" carries a syllable on (alone or inside a word), "/" begins a
// line, "=" parts syllables and is shown.
TEST(Notation, ReadsWordsOneEntryPerNote) {
    std::vector<Syllable> got;
    std::string error;
    ASSERT_EQ(parseWords("Si-lent night, _ /ho-ly new=born Glo-_-ri-a", got, error), 1) << error;
    const struct {
        const char* text;
        bool newWord, newLine, held;
    } expected[] = {
        {"Si", true, true, false},    {"lent", false, false, false}, {"night,", true, false, false},
        {"", false, false, true},     {"ho", true, true, false},     {"ly", false, false, false},
        {"new-", true, false, false}, {"born", false, false, false}, {"Glo", true, false, false},
        {"", false, false, true},     {"ri", false, false, false},   {"a", false, false, false},
    };
    ASSERT_EQ(got.size(), std::size(expected));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].text, expected[i].text) << i;
        EXPECT_EQ(got[i].newWord, expected[i].newWord) << i;
        EXPECT_EQ(got[i].newLine, expected[i].newLine) << i;
        EXPECT_EQ(got[i].held, expected[i].held) << i;
    }
    for (const char* wrong : {"/ a", "_ a", "a / / b", "a / _ b", "a--b", "-a", "_-a", "a="}) {
        EXPECT_EQ(parseWords(wrong, got, error), 0) << wrong;
        EXPECT_FALSE(error.empty()) << wrong;
    }
}

TEST(MidiFile, WritesVariableLengthNumbers) {
    EXPECT_EQ(variableLength(0), (Bytes{0x00}));
    EXPECT_EQ(variableLength(127), (Bytes{0x7F}));
    EXPECT_EQ(variableLength(128), (Bytes{0x81, 0x00}));
    EXPECT_EQ(variableLength(0x3FFF), (Bytes{0xFF, 0x7F}));
    EXPECT_EQ(variableLength(0x4000), (Bytes{0x81, 0x80, 0x00}));
}

// A note that ends where the same note starts again is ended first, with a release velocity of
// 0 (on the tune's channel any other would drop a sprite of its own).
TEST(MidiFile, EndsANoteBeforeItSoundsAgain) {
    Track track;
    track.note(480, 480, 0, 60, 90);
    track.note(0, 480, 0, 60, 100);
    Bytes file = writeSmf({track}, 480, 0);
    const Bytes expected = {'M',  'T',  'h',  'd', 0, 0, 0, 6,  0, 1, 0, 1, 0x01, 0xE0,  //
                            'M',  'T',  'r',  'k', 0, 0, 0, 22,                          //
                            0x00, 0x90, 60,   100,                                       //
                            0x83, 0x60, 0x80, 60,  0,                                    //
                            0x00, 0x90, 60,   90,                                        //
                            0x83, 0x60, 0x80, 60,  0,                                    //
                            0x00, 0xFF, 0x2F, 0x00};
    EXPECT_EQ(file, expected);
}

TEST(MidiFile, WritesALyricAsMetaEventFive) {
    Track track;
    track.lyric(480, "/Si");
    Bytes file = writeSmf({track}, 480, 0);
    const Bytes tail = {0x83, 0x60, 0xFF, 0x05, 3, '/', 'S', 'i', 0x00, 0xFF, 0x2F, 0x00};
    ASSERT_GE(file.size(), tail.size());
    EXPECT_EQ(Bytes(file.end() - static_cast<long>(tail.size()), file.end()), tail);
}

}  // namespace
}  // namespace snowtone::songmaker
