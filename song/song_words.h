// The words of a song, as its file carries them, and where the band stands in them.
//
// Two ways of writing words into a MIDI file are read:
//   - lyric events (meta event 5), one syllable or more each, at the time it is sung;
//   - in a karaoke file, which has no lyric events, text events (meta event 1) on the track of the
//     words; lines of its header start with '@' and are not words.
// In both, a piece that starts with '/' begins a new line and one that starts with a backslash a
// new verse (the marks are not shown); a lyric that ends in a carriage return or a line feed ends
// its line. The bundled songs write lyric events in this way, on the band's time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace snowtone {

constexpr uint8_t TEXT_META = 0x01;
constexpr uint8_t LYRIC_META = 0x05;

// A line is broken at a word when it would be longer than this; the field is 640 pixels wide.
constexpr size_t WORD_LINE_CHARS = 50;

struct LyricSyllable {
    int32_t time = 0;    // song ticks: when the band reaches it
    int32_t line = 0;    // the line it stands in
    uint32_t start = 0;  // where its letters begin in the line's text
    uint32_t length = 0;
};

struct LyricLine {
    std::string text;
    size_t first = 0;  // its first syllable
    size_t count = 0;
    bool verse = false;  // the first line of a verse
};

// Where the band stands: the line being sung and how many of its syllables it has reached.
// Before the first syllable the first line waits with none reached; after the last, the last line
// stays with all of them.
struct LyricPlace {
    int32_t line = -1;  // -1: the song has no words
    int32_t sung = 0;
};

class SongWords {
  public:
    void clear();

    // A meta event of track `track` at song time `time`, its data as the file has it. Types other
    // than text and lyric are ignored.
    void add(int32_t time, int32_t track, uint8_t type, const uint8_t* data, size_t length);

    // Makes the lines once every event is in: from the lyric events when there are any, else
    // from the text events of a karaoke file's words track, else none.
    void finish(size_t maxChars = WORD_LINE_CHARS);

    bool empty() const { return lines_.empty(); }
    const std::vector<LyricLine>& lines() const { return lines_; }
    const std::vector<LyricSyllable>& syllables() const { return syllables_; }

    // The place at song clock `clock`: a syllable is reached once the clock has passed its time,
    // as an event is played once the clock has passed its time.
    LyricPlace at(int32_t clock) const;

  private:
    struct Piece {
        int32_t time;
        int32_t track;
        uint8_t type;
        std::string text;
    };
    void choose(size_t maxChars);
    void build(const std::vector<const Piece*>& pieces, bool karaoke, size_t maxChars);

    std::vector<Piece> pieces_;
    std::vector<LyricLine> lines_;
    std::vector<LyricSyllable> syllables_;
};

// The words of the song loaded last; filled by the reader, read by the drawing.
extern SongWords songWords;

}  // namespace snowtone
