#include "song/song_words.h"

#include <algorithm>
#include <map>
#include <new>

namespace snowtone {

SongWords songWords;

void SongWords::clear() {
    pieces_.clear();
    lines_.clear();
    syllables_.clear();
}

void SongWords::add(int32_t time, int32_t track, uint8_t type, const uint8_t* data, size_t length) {
    if (type != TEXT_META && type != LYRIC_META) {
        return;
    }
    // Words are never worth a song: without the memory for them the song plays without them.
    try {
        pieces_.push_back({time, track, type, std::string(data, data + length)});
    } catch (const std::bad_alloc&) {
        pieces_.clear();
        pieces_.shrink_to_fit();
    }
}

namespace {

bool startsWithMark(const std::string& text) {
    return !text.empty() && (text[0] == '/' || text[0] == '\\');
}

}  // namespace

void SongWords::finish(size_t maxChars) {
    try {
        choose(maxChars);
    } catch (const std::bad_alloc&) {
        lines_.clear();
        syllables_.clear();
    }
    pieces_.clear();
    pieces_.shrink_to_fit();
}

void SongWords::choose(size_t maxChars) {
    lines_.clear();
    syllables_.clear();
    std::vector<const Piece*> chosen;
    for (const Piece& piece : pieces_) {
        if (piece.type == LYRIC_META) {
            chosen.push_back(&piece);
        }
    }
    bool karaoke = false;
    if (chosen.empty()) {
        // Text events are words only in a karaoke file: on the track that marks most of its
        // lines, or, in a file with a karaoke header and no marks, on the track with most text.
        std::map<int32_t, int> marked;
        std::map<int32_t, int> plain;
        bool header = false;
        for (const Piece& piece : pieces_) {
            if (piece.text.rfind("@K", 0) == 0) {
                header = true;
            } else if (startsWithMark(piece.text)) {
                ++marked[piece.track];
            } else if (!piece.text.empty() && piece.text[0] != '@') {
                ++plain[piece.track];
            }
        }
        const std::map<int32_t, int>& counts = !marked.empty() ? marked : plain;
        if (!marked.empty() || header) {
            auto best = std::max_element(counts.begin(), counts.end(),
                                         [](auto& a, auto& b) { return a.second < b.second; });
            if (best != counts.end()) {
                for (const Piece& piece : pieces_) {
                    if (piece.track == best->first) {
                        chosen.push_back(&piece);
                    }
                }
                karaoke = true;
            }
        }
    }
    // Tracks are read one after the other; the words go by time, each track's own in its order.
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const Piece* a, const Piece* b) { return a->time < b->time; });
    build(chosen, karaoke, maxChars);
}

void SongWords::build(const std::vector<const Piece*>& pieces, bool karaoke, size_t maxChars) {
    bool newLine = true;
    bool newVerse = true;
    for (const Piece* piece : pieces) {
        std::string text = piece->text;
        if (karaoke && !text.empty() && text[0] == '@') {
            continue;  // the karaoke header: title, language, notes
        }
        size_t mark = 0;
        while (mark < text.size() && (text[mark] == '/' || text[mark] == '\\')) {
            newVerse = newVerse || text[mark] == '\\';
            newLine = true;
            ++mark;
        }
        bool endsLine = false;
        std::string shown;
        for (size_t i = mark; i < text.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            if (c == '\r' || c == '\n') {
                endsLine = true;
            } else if (c >= 0x20) {
                shown += static_cast<char>(c);
            }
        }
        if (shown.find_first_not_of(' ') == std::string::npos) {
            // Only marks or spaces: nothing to sing, but a space still parts two words.
            if (!newLine && !lines_.empty() && !shown.empty()) {
                lines_.back().text += ' ';
            }
            newLine = newLine || endsLine;
            continue;
        }
        // A line that would grow too long is broken where a word begins.
        bool wordStart = shown[0] == ' ' || (!lines_.empty() && !lines_.back().text.empty() &&
                                             lines_.back().text.back() == ' ');
        if (!newLine && !lines_.empty() && wordStart &&
            lines_.back().text.size() + shown.size() > maxChars) {
            newLine = true;
        }
        if (newLine || lines_.empty()) {
            LyricLine line;
            line.first = syllables_.size();
            line.verse = newVerse;
            lines_.push_back(line);
            shown.erase(0, shown.find_first_not_of(' '));
            if (!lines_.empty() && lines_.size() >= 2) {
                std::string& before = lines_[lines_.size() - 2].text;
                before.erase(before.find_last_not_of(' ') + 1);
            }
        }
        LyricLine& line = lines_.back();
        size_t lead = line.text.empty() ? 0 : shown.find_first_not_of(' ');
        LyricSyllable syllable;
        syllable.time = piece->time;
        syllable.line = static_cast<int32_t>(lines_.size() - 1);
        syllable.start = static_cast<uint32_t>(line.text.size() + lead);
        // The letters, without the spaces that part it from the next word.
        syllable.length = static_cast<uint32_t>(shown.find_last_not_of(' ') + 1 - lead);
        line.text += shown;
        ++line.count;
        syllables_.push_back(syllable);
        newLine = endsLine;
        newVerse = false;
    }
    if (!lines_.empty()) {
        std::string& last = lines_.back().text;
        last.erase(last.find_last_not_of(' ') + 1);
    }
    // A syllable's letters never reach past its line's trimmed end.
    for (LyricSyllable& s : syllables_) {
        const std::string& text = lines_[static_cast<size_t>(s.line)].text;
        s.start = std::min<uint32_t>(s.start, static_cast<uint32_t>(text.size()));
        s.length = std::min<uint32_t>(s.length, static_cast<uint32_t>(text.size()) - s.start);
    }
}

LyricPlace SongWords::at(int32_t clock) const {
    LyricPlace place;
    if (lines_.empty()) {
        return place;
    }
    // The syllables are in time order; the reached ones come first.
    auto reached = std::partition_point(syllables_.begin(), syllables_.end(),
                                        [&](const LyricSyllable& s) { return s.time < clock; });
    if (reached == syllables_.begin()) {
        place.line = 0;
        return place;
    }
    const LyricSyllable& last = reached[-1];
    place.line = last.line;
    place.sung =
        static_cast<int32_t>((reached - syllables_.begin()) -
                             static_cast<long>(lines_[static_cast<size_t>(last.line)].first));
    return place;
}

}  // namespace snowtone
