// The words of a song: which events of a file are its words, how they make lines, and where the
// band stands in them as the song clock runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "song/midi_reader.h"
#include "song/song_events.h"
#include "song/song_words.h"
#include "tests/support/fresh_game.h"
#include "tests/unit/song/song_fixtures.h"

namespace snowtone {
namespace {

struct Event {
    int32_t time;
    int32_t track;
    uint8_t type;
    const char* text;
};

SongWords wordsOf(const std::vector<Event>& events, size_t maxChars = WORD_LINE_CHARS) {
    SongWords words;
    for (const Event& e : events) {
        const std::string text = e.text;
        words.add(e.time, e.track, e.type, reinterpret_cast<const uint8_t*>(text.data()),
                  text.size());
    }
    words.finish(maxChars);
    return words;
}

std::vector<std::string> linesOf(const SongWords& words) {
    std::vector<std::string> out;
    for (const LyricLine& line : words.lines()) {
        out.push_back((line.verse ? "\\" : "") + line.text);
    }
    return out;
}

// The syllables of each line as the line's text shows them.
std::vector<std::string> syllablesOf(const SongWords& words) {
    std::vector<std::string> out;
    for (const LyricSyllable& s : words.syllables()) {
        out.push_back(words.lines()[static_cast<size_t>(s.line)].text.substr(s.start, s.length));
    }
    return out;
}

TEST(SongWords, MakesLinesFromTheWordsAFileCarries) {
    const struct Case {
        const char* what;
        std::vector<Event> events;
        std::vector<std::string> lines;  // a verse's first line marked with a backslash
        std::vector<std::string> syllables;
    } cases[] = {
        {"lyric events as the bundled songs write them",
         {{0, 2, LYRIC_META, "\\Si"},
          {10, 2, LYRIC_META, "lent"},
          {20, 2, LYRIC_META, " night,"},
          {30, 2, LYRIC_META, "/All"},
          {40, 2, LYRIC_META, " is"},
          {50, 2, LYRIC_META, "\\Son"}},
         {"\\Silent night,", "All is", "\\Son"},
         {"Si", "lent", "night,", "All", "is", "Son"}},
        {"lyrics that end their lines with a return, spaces after the words",
         {{0, 1, LYRIC_META, "Hark! "},
          {10, 1, LYRIC_META, "the\r"},
          {20, 1, LYRIC_META, "her"},
          {30, 1, LYRIC_META, "ald\n"},
          {40, 1, LYRIC_META, "\r"},
          {50, 1, LYRIC_META, "sing"}},
         {"\\Hark! the", "herald", "sing"},
         {"Hark!", "the", "her", "ald", "sing"}},
        {"a karaoke file: header lines and another track's text are not words",
         {{0, 0, TEXT_META, "Traditional melody"},
          {0, 2, TEXT_META, "@KMIDI KARAOKE FILE"},
          {0, 2, TEXT_META, "@TJingle Bells"},
          {5, 2, TEXT_META, "\\Dash"},
          {10, 2, TEXT_META, "ing "},
          {20, 2, TEXT_META, "through"},
          {30, 2, TEXT_META, "/In"},
          {40, 2, TEXT_META, " a"}},
         {"\\Dashing through", "In a"},
         {"Dash", "ing", "through", "In", "a"}},
        {"text events without a karaoke mark: no words (a file's credits)",
         {{0, 0, TEXT_META, "Traditional melody, public domain."}, {0, 1, TEXT_META, "Flute"}},
         {},
         {}},
        {"lyric events win over text events",
         {{0, 1, TEXT_META, "\\Other"}, {0, 2, LYRIC_META, "\\Joy"}, {10, 2, LYRIC_META, " to"}},
         {"\\Joy to"},
         {"Joy", "to"}},
        {"lyrics of two tracks go by time, each track's own in its order",
         {{20, 3, LYRIC_META, " world"},
          {0, 2, LYRIC_META, "\\Joy"},
          {10, 2, LYRIC_META, " to"},
          {10, 2, LYRIC_META, " the"}},
         {"\\Joy to the world"},
         {"Joy", "to", "the", "world"}},
        {"control characters are dropped, other bytes kept",
         {{0, 1, LYRIC_META, "\\No\x01"}, {10, 1, LYRIC_META, "\xEB"}, {20, 1, LYRIC_META, "l"}},
         {"\\No\xEBl"},
         {"No", "\xEB", "l"}},
    };
    for (const Case& c : cases) {
        SongWords words = wordsOf(c.events);
        EXPECT_EQ(linesOf(words), c.lines) << c.what;
        EXPECT_EQ(syllablesOf(words), c.syllables) << c.what;
        EXPECT_EQ(words.empty(), c.lines.empty()) << c.what;
    }
}

// A line longer than the field holds is broken where a word begins, never inside a word.
TEST(SongWords, BreaksALongLineAtAWord) {
    SongWords words = wordsOf({{0, 1, LYRIC_META, "\\Glo"},
                               {1, 1, LYRIC_META, "ri"},
                               {2, 1, LYRIC_META, "a"},
                               {3, 1, LYRIC_META, " in"},
                               {4, 1, LYRIC_META, " ex"},
                               {5, 1, LYRIC_META, "cel"},
                               {6, 1, LYRIC_META, "sis"}},
                              10);
    EXPECT_EQ(linesOf(words), (std::vector<std::string>{"\\Gloria in", "excelsis"}));
    EXPECT_EQ(syllablesOf(words),
              (std::vector<std::string>{"Glo", "ri", "a", "in", "ex", "cel", "sis"}));
}

// The band reaches a syllable once the clock has passed its time, as the timer plays an event;
// the line being sung is the one of the last syllable reached.
TEST(SongWords, FollowsTheBandThroughTheLines) {
    SongWords words = wordsOf({{100, 2, LYRIC_META, "\\Si"},
                               {200, 2, LYRIC_META, "lent"},
                               {300, 2, LYRIC_META, "/night"},
                               {400, 2, LYRIC_META, " ho"}});
    const struct {
        int32_t clock;
        int32_t line;
        int32_t sung;
    } cases[] = {
        {0, 0, 0},   {100, 0, 0}, {101, 0, 1}, {250, 0, 2},
        {300, 0, 2}, {301, 1, 1}, {401, 1, 2}, {9999, 1, 2},
    };
    for (const auto& c : cases) {
        LyricPlace place = words.at(c.clock);
        EXPECT_EQ(place.line, c.line) << "at " << c.clock;
        EXPECT_EQ(place.sung, c.sung) << "at " << c.clock;
    }
    EXPECT_EQ(SongWords().at(100).line, -1) << "no words";
}

using testing::Bytes;
using testing::concat;
using testing::END_OF_TRACK;
using testing::quarterHeader;
using testing::track;

Bytes meta(uint8_t delta, uint8_t type, const std::string& text) {
    Bytes out = {delta, 0xFF, type, static_cast<uint8_t>(text.size())};
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

class SongWordsLoaded : public testing::FreshGame {
  protected:
    int load(const Bytes& bytes) { return loadSong(dir.write("song.mid", bytes).c_str()); }
    testing::TempDir dir;
};

// The reader keeps a file's words, timed by their tracks, and the events are what they were
// without them; the next song's load forgets them.
TEST_F(SongWordsLoaded, TheReaderKeepsTheWordsBesideTheEvents) {
    const Bytes tune =
        concat({{0x00, 0x90, 0x3C, 0x64}, {0x83, 0x60, 0x80, 0x3C, 0x00}, END_OF_TRACK});
    const Bytes words = concat({meta(0, LYRIC_META, "\\Joy"), meta(0x60, LYRIC_META, " to"),
                                meta(0x60, TEXT_META, "not words"), END_OF_TRACK});
    ASSERT_EQ(load(concat({quarterHeader(1, 2, 480), track(tune), track(words)})), 1);
    ASSERT_EQ(songWords.lines().size(), 1u);
    EXPECT_EQ(songWords.lines()[0].text, "Joy to");
    ASSERT_EQ(songWords.syllables().size(), 2u);
    EXPECT_EQ(songWords.syllables()[0].time, 0);
    EXPECT_EQ(songWords.syllables()[1].time, 0x60);
    int events = 0;
    for (const SongEvent* e = songEvents.head; e != nullptr; e = e->next) {
        ++events;
    }
    EXPECT_EQ(events, 2) << "the words are no events of the song";

    // A meta event cut short by the end of its chunk is no word and ends the chunk.
    Bytes cut = concat({meta(0, LYRIC_META, "\\Si"), {0x00, 0xFF, 0x05, 0x09, 'l', 'e'}});
    ASSERT_EQ(load(concat({quarterHeader(0, 1, 480), track(cut)})), 1);
    EXPECT_EQ(songWords.lines().size(), 1u);
    EXPECT_EQ(songWords.syllables().size(), 1u);

    ASSERT_EQ(load(concat({quarterHeader(0, 1, 480), track(tune)})), 1);
    EXPECT_TRUE(songWords.empty());
}

}  // namespace
}  // namespace snowtone
