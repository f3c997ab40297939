/*
 * Parses the text notations in which songs are written: note lines, words, chord symbols and chord
 * charts. parseLine and parseChart cut their text with words(), while parseWords does its own
 * splitting, and parseChart hands every symbol but the dot to parseChord. Note lines and charts
 * both count ticks from the first bar line, so their results share one time scale. Each parser
 * clears its output first and stops at the first fault, so after a 0 the output may be half
 * filled.
 */
#include "tools/songmaker/notation.h"

#include <cctype>
#include <sstream>

namespace snowtone::songmaker {

namespace {

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    for (char c : text) {
        // Bar lines and brackets are tokens of their own even when written against a note.
        if (c == '|' || c == '[' || c == ']') {
            if (!word.empty()) {
                out.push_back(word);
                word.clear();
            }
            out.push_back(std::string(1, c));
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            if (!word.empty()) {
                out.push_back(word);
                word.clear();
            }
        } else {
            word += c;
        }
    }
    if (!word.empty()) {
        out.push_back(word);
    }
    return out;
}

// Takes either case; the callers decide which one counts, small letters for notes and capitals for
// chord roots.
int pitchClassOfLetter(char letter) {
    switch (std::tolower(static_cast<unsigned char>(letter))) {
        case 'c':
            return 0;
        case 'd':
            return 2;
        case 'e':
            return 4;
        case 'f':
            return 5;
        case 'g':
            return 7;
        case 'a':
            return 9;
        case 'b':
            return 11;
        default:
            return -1;
    }
}

// Reads a length at `pos`: a letter and an optional dot. 0 when there is none.
int readLength(const std::string& word, size_t& pos) {
    if (pos >= word.size()) {
        return 0;
    }
    int ticks = 0;
    switch (word[pos]) {
        case 'w':
            ticks = 4 * TICKS_PER_QUARTER;
            break;
        case 'h':
            ticks = 2 * TICKS_PER_QUARTER;
            break;
        case 'q':
            ticks = TICKS_PER_QUARTER;
            break;
        case 'e':
            ticks = TICKS_PER_QUARTER / 2;
            break;
        case 's':
            ticks = TICKS_PER_QUARTER / 4;
            break;
        // `pos` stays where it is, so the caller can still find a tie there, as in a3~.
        default:
            return 0;
    }
    ++pos;
    if (pos < word.size() && word[pos] == '.') {
        // Half as much again: q. is 480 + 240 = 720 ticks, and s. is 120 + 60 = 180.
        ticks += ticks / 2;
        ++pos;
    }
    return ticks;
}

struct Token {
    bool rest = false;
    int pitch = 0;
    int length = 0;  // 0: keep the last length
    bool tie = false;
};

// Returns 1 only when the whole word is used up, so c10 and rq~ are refused. `word` must not be
// empty, which words() sees to.
int readToken(const std::string& word, Token& token) {
    size_t pos = 0;
    token = Token{};
    if (word[0] == 'r') {
        token.rest = true;
        pos = 1;
    } else {
        int pc = pitchClassOfLetter(word[0]);
        if (pc < 0 || std::isupper(static_cast<unsigned char>(word[0]))) {
            return 0;
        }
        pos = 1;
        if (pos < word.size() && word[pos] == '#') {
            ++pc;
            ++pos;
        } else if (pos < word.size() && word[pos] == 'b' && pos + 1 < word.size() &&
                   std::isdigit(static_cast<unsigned char>(word[pos + 1]))) {
            --pc;
            ++pos;
        }
        if (pos >= word.size() || !std::isdigit(static_cast<unsigned char>(word[pos]))) {
            return 0;
        }
        int octave = word[pos] - '0';
        ++pos;
        // c4 gives (4 + 1) * 12 + 0 = 60. An accidental may step out of the octave, since `pc` is
        // not wrapped here: cb4 is 60 - 1 = 59, the same key as b3.
        token.pitch = (octave + 1) * 12 + pc;
    }
    token.length = readLength(word, pos);
    if (pos < word.size() && word[pos] == '~' && !token.rest) {
        token.tie = true;
        ++pos;
    }
    return pos == word.size() ? 1 : 0;
}

std::string barText(int bar) {
    return "bar " + std::to_string(bar);
}

}  // namespace

// `time` runs on through the line and `barStart` marks the bar being filled; their difference is
// tested at each bar line for a full bar and after each token for an overrun. A single note
// therefore cannot cross a bar line. A longer sound is written as tied notes, and the bar line
// between them leaves the tie open.
int parseLine(const std::string& text, int barTicks, Line& line, std::string& error) {
    line = Line{};
    std::vector<std::string> tokens = words(text);
    size_t i = 0;
    int lastLength = TICKS_PER_QUARTER;
    int time = 0;

    // The pickup is written first and then moved before the first bar line.
    bool inPickup = false;
    if (!tokens.empty() && tokens[0] == "[") {
        inPickup = true;
        i = 1;
    }

    int bar = inPickup ? 0 : 1;
    int barStart = 0;
    bool tieOpen = false;
    int tiePitch = 0;
    for (; i < tokens.size(); ++i) {
        const std::string& word = tokens[i];
        if (word == "]") {
            if (!inPickup) {
                error = "a ] without its [ in " + barText(bar);
                return 0;
            }
            inPickup = false;
            line.pickup = time;
            // The pickup was timed from 0; moving it back by its own length makes it end at tick
            // 0. [d3q e3e] lasts 720 ticks, so its notes go from 0 and 480 to -720 and -240.
            for (Note& note : line.notes) {
                note.start -= time;
            }
            time = 0;
            barStart = 0;
            bar = 1;
            continue;
        }
        if (word == "[") {
            error = "a pickup can only open the line";
            return 0;
        }
        if (word == "|") {
            if (inPickup) {
                error = "a bar line inside the pickup";
                return 0;
            }
            if (time - barStart != barTicks) {
                std::ostringstream text;
                text << barText(bar) << " lasts " << (time - barStart) << " ticks instead of "
                     << barTicks;
                error = text.str();
                return 0;
            }
            barStart = time;
            ++bar;
            continue;
        }
        Token token;
        if (!readToken(word, token)) {
            error = "cannot read \"" + word + "\" in " + barText(bar);
            return 0;
        }
        // A rest sets the kept length too: after rh, a bare c4 is a half note.
        int length = token.length != 0 ? token.length : lastLength;
        lastLength = length;
        if (tieOpen) {
            if (token.rest || token.pitch != tiePitch) {
                error = "a tie to a different note at \"" + word + "\" in " + barText(bar);
                return 0;
            }
            // Only a note can open a tie, so back() exists. a3h~ a3q becomes one note of 960 + 480
            // = 1440 ticks, and a tie on the second token would keep the chain going.
            line.notes.back().length += length;
        } else if (!token.rest) {
            line.notes.push_back({time, length, token.pitch});
        }
        tieOpen = token.tie;
        tiePitch = token.pitch;
        time += length;
        if (time - barStart > barTicks && !inPickup) {
            error = barText(bar) + " is too long at \"" + word + "\"";
            return 0;
        }
    }
    if (inPickup) {
        error = "the pickup is not closed";
        return 0;
    }
    if (tieOpen) {
        error = "the line ends in a tie";
        return 0;
    }
    line.length = time;
    return 1;
}

// `lineOpen` means that the next syllable begins a line. It holds at the start and after a slash
// until a syllable clears it, so two breaks in a row are refused, and so is a slur right after a
// break. A break at the very end is accepted and has no effect.
int parseWords(const std::string& text, std::vector<Syllable>& syllables, std::string& error) {
    syllables.clear();
    bool lineOpen = true;  // the first syllable begins the first line
    // A line break is a token of its own even when written against a word.
    std::string spaced;
    for (char c : text) {
        spaced += c == '/' ? std::string(" / ") : std::string(1, c);
    }
    std::istringstream words(spaced);
    std::string word;
    while (words >> word) {
        if (word == "/") {
            if (syllables.empty() || lineOpen) {
                error = "a line break with no words before it";
                return 0;
            }
            lineOpen = true;
            continue;
        }
        if (word == "_") {
            if (syllables.empty() || lineOpen) {
                error = "a slur with no syllable before it";
                return 0;
            }
            syllables.push_back({"", false, false, true});
            continue;
        }
        bool first = true;
        std::string piece;
        // Goes one step past the end, where '\0' closes the last syllable through the same branch
        // as a hyphen does.
        for (size_t i = 0; i <= word.size(); ++i) {
            char c = i < word.size() ? word[i] : '\0';
            if (c == '-' || c == '=' || c == '\0') {
                // The hyphen stays in the shown text, so new=born gives "new-" and "born". This is
                // also why a piece of just "-" counts as empty.
                if (c == '=') {
                    piece += '-';
                }
                if (piece.empty() || piece == "-") {
                    error = "an empty syllable in \"" + word + "\"";
                    return 0;
                }
                if (piece == "_") {
                    // A slur inside a word: Glo-_-_-ri-a.
                    if (first) {
                        error = "a word that opens with a slur: \"" + word + "\"";
                        return 0;
                    }
                    // Keeps one entry per note: Glo-_-_-ri-a gives five, with `newWord` set on Glo
                    // alone.
                    syllables.push_back({"", false, false, true});
                    piece.clear();
                    continue;
                }
                syllables.push_back({piece, first, lineOpen, false});
                first = false;
                lineOpen = false;
                piece.clear();
            } else {
                piece += c;
            }
        }
    }
    return 1;
}

// Splits off the bass, reads the root, and looks up the rest as the quality, which must match a
// name exactly. D/F# gives root 2, tones 2, 6, 9 and bass 6. A bass outside the chord is accepted
// and is not added to the tones.
int parseChord(const std::string& symbol, Chord& chord) {
    chord = Chord{};
    std::string text = symbol;
    std::string bassText;
    size_t slash = text.find('/');
    if (slash != std::string::npos) {
        bassText = text.substr(slash + 1);
        text = text.substr(0, slash);
    }
    auto readRoot = [](const std::string& s, size_t& pos, int& pc) {
        if (s.empty() || !std::isupper(static_cast<unsigned char>(s[0]))) {
            return 0;
        }
        pc = pitchClassOfLetter(s[0]);
        if (pc < 0) {
            return 0;
        }
        pos = 1;
        if (pos < s.size() && s[pos] == '#') {
            ++pc;
            ++pos;
        } else if (pos < s.size() && s[pos] == 'b') {
            --pc;
            ++pos;
        }
        // Only the pitch class counts here, so it wraps both ways: Cb goes from -1 to 11, B# from
        // 12 to 0.
        pc = (pc + 12) % 12;
        return 1;
    };
    size_t pos = 0;
    if (!readRoot(text, pos, chord.root)) {
        return 0;
    }
    std::string quality = text.substr(pos);
    // Semitones above the root, in order of role and not of height: a ninth is written as 2 and
    // comes last, and a sus chord has its second or fourth in the third's place.
    static const struct {
        const char* name;
        std::vector<int> intervals;
    } qualities[] = {
        {"", {0, 4, 7}},         {"m", {0, 3, 7}},         {"7", {0, 4, 7, 10}},
        {"m7", {0, 3, 7, 10}},   {"maj7", {0, 4, 7, 11}},  {"dim", {0, 3, 6}},
        {"dim7", {0, 3, 6, 9}},  {"m7b5", {0, 3, 6, 10}},  {"sus2", {0, 2, 7}},
        {"sus4", {0, 5, 7}},     {"7sus4", {0, 5, 7, 10}}, {"6", {0, 4, 7, 9}},
        {"m6", {0, 3, 7, 9}},    {"aug", {0, 4, 8}},       {"add9", {0, 4, 7, 2}},
        {"9", {0, 4, 7, 10, 2}},
    };
    bool known = false;
    for (const auto& q : qualities) {
        if (quality == q.name) {
            for (int interval : q.intervals) {
                chord.tones.push_back((chord.root + interval) % 12);
            }
            known = true;
            break;
        }
    }
    if (!known) {
        return 0;
    }
    chord.bass = chord.root;
    if (slash != std::string::npos) {
        size_t bassPos = 0;
        // The bass is a bare root with nothing after it, so C/Gm fails, as does a slash at the
        // end.
        if (!readRoot(bassText, bassPos, chord.bass) || bassPos != bassText.size()) {
            return 0;
        }
    }
    return 1;
}

// Gathers whole bars before timing anything, because a symbol's length depends on how many share
// its bar. Empty text gives a chart of 0 bars and counts as success.
int parseChart(const std::string& text, int beatsPerBar, Chart& chart, std::string& error) {
    chart = Chart{};
    const int barTicks = beatsPerBar * TICKS_PER_QUARTER;
    std::vector<std::vector<std::string>> bars(1);
    for (const std::string& word : words(text)) {
        if (word == "|") {
            bars.emplace_back();
        } else {
            bars.back().push_back(word);
        }
    }
    // A chart may open and close with a bar line.
    if (!bars.empty() && bars.front().empty()) {
        bars.erase(bars.begin());
    }
    if (!bars.empty() && bars.back().empty()) {
        bars.pop_back();
    }
    int time = 0;
    for (size_t b = 0; b < bars.size(); ++b) {
        const std::vector<std::string>& symbols = bars[b];
        // One chord for the bar, one for each of an even share of its beats, or one for every
        // eighth, where a passing chord goes between two beats.
        int parts = static_cast<int>(symbols.size());
        // Zero is tested first, as it cannot be a divisor; an empty bar inside the chart ends
        // here. Four beats allow 1, 2, 4 or 8 symbols, three beats 1, 3 or 6, so the division
        // below is exact.
        if (parts == 0 || (beatsPerBar % parts != 0 && parts != 2 * beatsPerBar)) {
            error = "bar " + std::to_string(b + 1) + " of the chart has " + std::to_string(parts) +
                    " chords, which do not share its beats or eighths evenly";
            return 0;
        }
        int partTicks = barTicks / parts;
        for (const std::string& symbol : symbols) {
            if (symbol == ".") {
                if (chart.spans.empty()) {
                    error = "the chart starts with a held chord";
                    return 0;
                }
                // A hold may reach over a bar line: in "C | . G" with 4 beats, C lasts 1920 + 960
                // = 2880 ticks. Writing C again would start a new span instead.
                chart.spans.back().length += partTicks;
            } else {
                ChordSpan span;
                if (!parseChord(symbol, span.chord)) {
                    error = "unknown chord \"" + symbol + "\" in bar " + std::to_string(b + 1);
                    return 0;
                }
                span.start = time;
                span.length = partTicks;
                chart.spans.push_back(span);
            }
            time += partTicks;
        }
    }
    chart.bars = static_cast<int>(bars.size());
    return 1;
}

}  // namespace snowtone::songmaker
