#include "tools/songprep/songprep.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>

#include "rules/game_rules.h"
#include "tools/songmaker/arranger.h"
#include "tools/songprep/singing.h"
#include "tools/songprep/smf_writer.h"

namespace snowtone::songprep {

using songmaker::ClockChange;
using songmaker::GameClock;
using songmaker::HIGHEST_MELODY_NOTE;
using songmaker::LOWEST_MELODY_NOTE;
using songmaker::MELODY_CHANNEL;

namespace {

constexpr int DRUM_CHANNEL = songmaker::DRUM_CHANNEL;
constexpr uint32_t NO_EVENT = UINT32_MAX;

// Words that name a tune's track, and words that name a part beside it even when they come with
// one of those ("Counter-melody", "Lead guitar harmony").
const char* const TUNE_WORDS[] = {"melod",   "vocal", "voice", "vox",  "lead",
                                  "soprano", "tune",  "sing",  "solo", "theme"};
const char* const PART_WORDS[] = {"counter", "harmon",  "accomp", "alto",    "tenor",
                                  "bass",    "backing", "choir",  "descant", "chord"};

// Below this many notes a line does not carry a song.
constexpr int ENOUGH_NOTES = 24;
// A sung tune keeps most of its notes within about an octave and a third.
constexpr int SINGABLE_SPAN = 14;
constexpr int UNSINGABLE_SPAN = 26;
// The stretches of the song in which a tune is looked for.
constexpr int STRETCH_MS = 2000;
// Notes that start within a 48th of a quarter of each other are struck together.
constexpr int CHORD_SLACK_PER_QUARTER = 48;
// The tune's own sound, kept on request: this share of its velocity.
constexpr int QUIET_PERCENT = 40;

bool hasWord(const std::string& lower, const char* const* words, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (lower.find(words[i]) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool namedLikeATune(const std::string& name) {
    std::string lower;
    for (char c : name) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return hasWord(lower, TUNE_WORDS, std::size(TUNE_WORDS)) &&
           !hasWord(lower, PART_WORDS, std::size(PART_WORDS));
}

bool isNoteOn(EventBytes b) {
    return b.size() == 3 && (b[0] >> 4) == 0x9 && b[2] != 0;
}

bool isNoteOff(EventBytes b) {
    return b.size() == 3 && ((b[0] >> 4) == 0x8 || ((b[0] >> 4) == 0x9 && b[2] == 0));
}

int channelOf(EventBytes b) {
    return b[0] & 0x0F;
}

// A name as text: UTF-8 as it is when it is UTF-8, else read as Latin-1; control characters
// written as \xNN, so that no name can move the cursor or ring the bell.
std::string readableText(const std::string& raw) {
    auto escape = [](std::string& out, unsigned c) {
        static const char* hex = "0123456789ABCDEF";
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
    };
    // The length of the UTF-8 sequence at `i`, or 0 when there is none.
    auto sequence = [&](size_t i) -> size_t {
        const unsigned char c = static_cast<unsigned char>(raw[i]);
        const size_t n = c < 0x80         ? 1
                         : (c >> 5) == 6  ? 2
                         : (c >> 4) == 14 ? 3
                         : (c >> 3) == 30 ? 4
                                          : 0;
        if (n == 0 || i + n > raw.size() || (n == 2 && c < 0xC2) || (n == 4 && c > 0xF4)) {
            return 0;
        }
        for (size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(raw[i + k]) >> 6) != 2) {
                return 0;
            }
        }
        const unsigned char d = static_cast<unsigned char>(n > 1 ? raw[i + 1] : 0);
        if ((n == 3 && c == 0xE0 && d < 0xA0) || (n == 3 && c == 0xED && d >= 0xA0) ||
            (n == 4 && c == 0xF0 && d < 0x90) || (n == 4 && c == 0xF4 && d >= 0x90)) {
            return 0;  // overlong, a surrogate, or past the last code point
        }
        return n;
    };
    bool utf8 = true;
    for (size_t i = 0; i < raw.size() && utf8;) {
        const size_t n = sequence(i);
        utf8 = n != 0;
        i += n;
    }
    std::string out;
    for (size_t i = 0; i < raw.size();) {
        const unsigned char c = static_cast<unsigned char>(raw[i]);
        const size_t n = utf8 ? sequence(i) : 1;
        const unsigned second = n == 2 ? static_cast<unsigned char>(raw[i + 1]) : 0;
        if (c < 0x20 || c == 0x7F || (!utf8 && c >= 0x80 && c < 0xA0)) {
            escape(out, c);
        } else if (utf8 && c == 0xC2 && second < 0xA0) {
            escape(out, second);  // a control character of the upper half
        } else if (utf8) {
            out.append(raw, i, n);
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        i += n;
    }
    return out;
}

std::string metaText(EventBytes b) {
    // FF type length data: the length is a variable-length number.
    size_t i = 2;
    while (i < b.size() && (b[i] & 0x80)) {
        ++i;
    }
    return i + 1 <= b.size() ? std::string(b.begin() + static_cast<long>(i) + 1, b.end()) : "";
}

// The lines of every track: its notes, channel by channel, and the names they go by. A name
// belongs to a channel when a channel prefix comes before it, or when the track plays no other.
std::vector<Line> collectLines(const SmfFile& in) {
    std::vector<Line> lines;
    for (size_t t = 0; t < in.tracks.size(); ++t) {
        std::map<int, Line> byChannel;
        std::map<int, std::string> prefixed;  // channel: name
        std::string trackName;
        int prefix = -1;
        // Per channel and pitch, the notes still sounding, oldest first from `head`: a note-off
        // ends the oldest.
        struct Sounding {
            std::vector<size_t> notes;
            size_t head = 0;
        };
        std::map<std::pair<int, int>, Sounding> open;
        const SmfEvents events = in.events(in.tracks[t]);
        // Each line's notes counted first and held in one block: a line of a million notes
        // never holds a grown copy beside the one it outgrew.
        size_t noteOns[16] = {};
        for (const SmfEvent& e : events) {
            if (isChannelMessage(e.bytes) && isNoteOn(e.bytes)) {
                ++noteOns[channelOf(e.bytes)];
            }
        }
        uint32_t i = 0;  // the event's index in its track
        for (auto e = events.begin(); e != events.end(); ++e, ++i) {
            const EventBytes b = e->bytes;
            if (isMeta(b, 0x20) && b.size() >= 4) {
                prefix = b[3] & 0x0F;
            } else if (isMeta(b, 0x03) || isMeta(b, 0x04)) {
                std::string text = readableText(metaText(b));
                if (prefix >= 0) {
                    prefixed[prefix] += (prefixed[prefix].empty() ? "" : " ") + text;
                } else if (trackName.empty() || isMeta(b, 0x03)) {
                    trackName = trackName.empty() ? text : trackName + " " + text;
                }
            }
            if (!isChannelMessage(b)) {
                continue;
            }
            const int channel = channelOf(b);
            prefix = -1;
            if (channel == DRUM_CHANNEL) {
                continue;
            }
            Line& line = byChannel[channel];
            if (line.notes.capacity() == 0) {
                line.notes.reserve(noteOns[channel]);
            }
            line.track = static_cast<int>(t);
            line.channel = channel;
            Sounding& sounding = open[{channel, b[1]}];
            if (isNoteOn(b)) {
                sounding.notes.push_back(line.notes.size());
                line.notes.push_back({e->tick, in.tracks[t].endTick, b[1], b[2], i, NO_EVENT});
            } else if (isNoteOff(b) && sounding.head < sounding.notes.size()) {
                Note& note = line.notes[sounding.notes[sounding.head++]];
                note.end = e->tick;
                note.off = i;
                if (sounding.head == sounding.notes.size()) {
                    sounding.notes.clear();
                    sounding.head = 0;
                } else if (sounding.head >= 1024 && 2 * sounding.head >= sounding.notes.size()) {
                    // Notes that overlap without end never leave the queue empty: the ended
                    // ones go once they are half of it.
                    sounding.notes.erase(sounding.notes.begin(),
                                         sounding.notes.begin() + static_cast<long>(sounding.head));
                    sounding.head = 0;
                }
            }
        }
        for (auto& [channel, line] : byChannel) {
            if (line.notes.empty()) {
                continue;
            }
            if (prefixed.count(channel) != 0) {
                line.name = prefixed[channel];
            } else if (byChannel.size() == 1 ||
                       std::count_if(byChannel.begin(), byChannel.end(),
                                     [](const auto& l) { return !l.second.notes.empty(); }) == 1) {
                line.name = trackName;
            }
            line.named = namedLikeATune(line.name);
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

// The tune of a line: of notes that start together the top one, and no note that lies wholly
// under a higher tune note still held.
void findTune(Line& line, int slack) {
    // In the order of their note-ons, which is the order of their starts.
    const std::vector<Note>& notes = line.notes;
    // A tune note at most for each note: room the tune does not fill is never touched.
    line.tune.reserve(notes.size());
    int onsets = 0, alone = 0;
    size_t begun = 0;  // notes before this one have begun before the onset in hand
    int latestEnd = INT32_MIN;
    for (size_t i = 0; i < notes.size();) {
        size_t j = i;
        size_t top = i;
        while (j < notes.size() && notes[j].start - notes[i].start <= slack) {
            if (notes[j].pitch > notes[top].pitch) {
                top = j;
            }
            ++j;
        }
        ++onsets;
        // Another note still sounds if one that began before this onset ends after it.
        while (begun < i && notes[begun].start < notes[i].start - slack) {
            latestEnd = std::max(latestEnd, notes[begun].end);
            ++begun;
        }
        const bool sounding = latestEnd > notes[i].start + slack;
        line.chords += j - i > 1 ? 1 : 0;
        alone += j - i == 1 && !sounding ? 1 : 0;
        const Note& candidate = notes[top];
        bool under = false;
        if (!line.tune.empty()) {
            const Note& held = line.tune.back();
            under = held.pitch > candidate.pitch && held.end >= candidate.end - slack &&
                    held.end > candidate.start + slack;
        }
        if (!under) {
            line.tune.push_back(candidate);
        }
        i = j;
    }
    line.alone = onsets == 0 ? 0 : static_cast<double>(alone) / onsets;
    // One tune note at a time: each ends where the next begins, at the latest.
    for (size_t i = 0; i + 1 < line.tune.size(); ++i) {
        line.tune[i].end = std::min(line.tune[i].end, line.tune[i + 1].start);
    }
    int steps = 0, moves = 0;
    std::vector<int> pitches;
    pitches.reserve(line.tune.size());
    for (size_t i = 0; i < line.tune.size(); ++i) {
        pitches.push_back(line.tune[i].pitch);
        if (i > 0) {
            const int d = std::abs(line.tune[i].pitch - line.tune[i - 1].pitch);
            ++moves;
            steps += d <= 2 ? 2 : d <= 4 ? 1 : 0;
        }
    }
    line.steps = moves == 0 ? 0 : steps / (2.0 * moves);
    std::sort(pitches.begin(), pitches.end());
    if (!pitches.empty()) {
        line.span = pitches[pitches.size() * 9 / 10] - pitches[pitches.size() / 10];
        line.medianPitch = pitches[pitches.size() / 2];
    }
}

// How much of the song a line plays in: the share of the stretches of STRETCH_MS, from the first
// note of the song to its last, that hold a note of its tune. A tune carries the song; a descant
// or a fill comes and goes.
void measurePlaying(std::vector<Line>& lines, const GameClock& clock) {
    int64_t first = INT64_MAX, last = 0;
    for (const Line& line : lines) {
        for (const Note& note : line.tune) {
            first = std::min(first, clock.playedMs(note.start) / STRETCH_MS);
            last = std::max(last, clock.playedMs(note.start) / STRETCH_MS);
        }
    }
    for (Line& line : lines) {
        // The tune's notes come in time order: the stretches they start in, counted once each.
        int64_t stretches = 0, previous = -1;
        for (const Note& note : line.tune) {
            const int64_t stretch = clock.playedMs(note.start) / STRETCH_MS;
            stretches += stretch != previous ? 1 : 0;
            previous = stretch;
        }
        line.plays = static_cast<double>(stretches) / static_cast<double>(last - first + 1);
    }
}

// How much a line is like a sung tune, from 0 to 1: mostly one note at a time, steps more than
// leaps, a singable range, enough notes, all through the song, and above the other lines, as
// tunes mostly are.
void score(std::vector<Line>& lines) {
    size_t most = 0;
    for (const Line& line : lines) {
        most = std::max(most, line.tune.size());
    }
    // Enough notes: a few dozen, and not far fewer than the busiest line's.
    const double enoughNotes = std::max<double>(ENOUGH_NOTES, most / 2.0);
    // Height among the lines that move one note at a time: chords sound above a tune as often
    // as under it.
    std::vector<int> melodic;
    for (const Line& line : lines) {
        if (line.alone >= 0.5) {
            melodic.push_back(line.medianPitch);
        }
    }
    for (Line& line : lines) {
        const double below = static_cast<double>(std::count_if(
            melodic.begin(), melodic.end(), [&](int pitch) { return pitch < line.medianPitch; }));
        const double others = static_cast<double>(melodic.size()) - (line.alone >= 0.5 ? 1 : 0);
        const double height = others < 1 ? 1.0 : std::min(1.0, below / others);
        const double range = std::clamp(
            static_cast<double>(UNSINGABLE_SPAN - line.span) / (UNSINGABLE_SPAN - SINGABLE_SPAN),
            0.0, 1.0);
        const double enough = std::min(1.0, static_cast<double>(line.tune.size()) / enoughNotes);
        line.score =
            (2 * line.alone + 1.5 * line.steps + range + enough + 1.5 * line.plays + 1.5 * height) /
            8.5;
    }
}

std::string percent(double share) {
    return std::to_string(static_cast<int>(std::lround(100 * share))) + "%";
}

}  // namespace

std::string traits(const Line& line) {
    return "score " + std::to_string(static_cast<int>(std::lround(100 * line.score))) + ": " +
           percent(line.alone) + " one note at a time, " + percent(line.steps) +
           " steps, most within " + std::to_string(line.span) + " semitones, " +
           std::to_string(line.tuneNotes) + " notes, playing in " + percent(line.plays) +
           " of the song";
}

namespace {

// The whole octaves that put most of the tune into the lanes, as written for the game; of equal
// fits, the one nearest the lanes' middle.
int bestOctaves(const std::vector<Note>& tune, int offset) {
    int best = 0, bestFit = -1;
    double bestDistance = 0;
    for (int octaves = -5; octaves <= 5; ++octaves) {
        int fit = 0;
        double sum = 0;
        for (const Note& note : tune) {
            const int written = note.pitch + offset + 12 * octaves;
            fit += written >= LOWEST_MELODY_NOTE && written <= HIGHEST_MELODY_NOTE ? 1 : 0;
            sum += written;
        }
        const double distance = std::abs(sum / static_cast<double>(tune.size()) -
                                         (LOWEST_MELODY_NOTE + HIGHEST_MELODY_NOTE) / 2.0);
        if (fit > bestFit || (fit == bestFit && distance < bestDistance)) {
            best = octaves;
            bestFit = fit;
            bestDistance = distance;
        }
    }
    return best;
}

// Bar numbers (from 1) of ticks, by the file's time signatures; 4/4 until the first.
class Bars {
  public:
    Bars(const SmfFile& in) : perQuarter_(in.timecode ? 0 : in.division) {
        for (const SmfTrack& track : in.tracks) {
            for (const SmfEvent& e : in.events(track)) {
                const EventBytes b = e.bytes;
                if (isMeta(b, 0x58) && b.size() >= 5) {
                    const int length = b[3] * 4 * perQuarter_ >> std::min<int>(b[4], 8);
                    signatures_.push_back({e.tick, std::max(1, length)});
                }
            }
        }
        std::stable_sort(signatures_.begin(), signatures_.end());
    }

    bool known() const { return perQuarter_ > 0; }

    int at(int tick) const {
        int bar = 1, from = 0, length = 4 * perQuarter_;
        for (const auto& [start, barLength] : signatures_) {
            if (start > tick) {
                break;
            }
            // A signature takes effect at the next bar line if it comes between them.
            const int bars = (start - from + length - 1) / length;
            bar += bars;
            from += bars * length;
            length = barLength;
        }
        return bar + (tick - from) / length;
    }

  private:
    int perQuarter_;
    std::vector<std::pair<int, int>> signatures_;
};

int lastTick(const SmfFile& in) {
    int last = 0;
    for (const SmfTrack& track : in.tracks) {
        last = std::max(last, track.endTick);
    }
    return last;
}

}  // namespace

std::string lineName(const Line& line) {
    std::string text = "track " + std::to_string(line.track + 1);
    if (!line.name.empty()) {
        text += " (\"" + line.name + "\")";
    }
    return text + ", channel " + std::to_string(line.channel + 1);
}

namespace {

// What holds each channel that the band keeps: "2 (track 3 "Bass")", for the refusal that finds
// none free.
std::string channelHolders(const std::map<int, int>& holders, const SmfFile& in) {
    std::string text;
    for (const auto& [channel, track] : holders) {
        std::string name;
        for (const SmfEvent& e : in.events(in.tracks[static_cast<size_t>(track)])) {
            if (isMeta(e.bytes, 0x03)) {
                name = " \"" + readableText(metaText(e.bytes)) + "\"";
                break;
            }
        }
        text += (text.empty() ? "" : ", ") + std::to_string(channel + 1) + " (" +
                (channel == DRUM_CHANNEL ? "the drums, " : "") + "track " +
                std::to_string(track + 1) + name + ")";
    }
    return text;
}

struct MelodyEvent {
    int tick;
    uint8_t order, status, pitch, velocity;
};

// Tells `write` the note-on and the note-off of each kept tune note (`on(i)`, `off(i)`) in the
// order they are written, until it returns false: by tick, and at one tick by their order, each
// kind in the order of its notes. Starts and stops come in time order as a rule: then the two
// kinds are merged as they come, and nothing is held for them; else they are sorted all at once.
template <class On, class Off, class Write>
bool eachMelodyEvent(const std::vector<bool>& keep, const On& on, const Off& off,
                     const Write& write) {
    auto before = [](const MelodyEvent& a, const MelodyEvent& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    };
    const size_t notes = keep.size();
    auto nextKept = [&](size_t i) {
        while (i < notes && !keep[i]) {
            ++i;
        }
        return i;
    };
    bool inOrder = true;
    int lastOn = INT32_MIN, lastOff = INT32_MIN;
    for (size_t i = nextKept(0); i < notes && inOrder; i = nextKept(i + 1)) {
        const int onTick = on(i).tick, offTick = off(i).tick;
        inOrder = onTick >= lastOn && offTick >= lastOff;
        lastOn = onTick;
        lastOff = offTick;
    }
    if (!inOrder) {
        std::vector<MelodyEvent> melody;
        for (size_t i = nextKept(0); i < notes; i = nextKept(i + 1)) {
            melody.push_back(on(i));
            melody.push_back(off(i));
        }
        std::stable_sort(melody.begin(), melody.end(), before);
        return std::all_of(melody.begin(), melody.end(), write);
    }
    // A note-on and a note-off never tie: their orders differ.
    size_t onNote = nextKept(0), offNote = onNote;
    MelodyEvent nextOn{}, nextOff{};
    if (onNote < notes) {
        nextOn = on(onNote);
        nextOff = off(offNote);
    }
    while (onNote < notes || offNote < notes) {
        if (offNote == notes || (onNote < notes && before(nextOn, nextOff))) {
            if (!write(nextOn)) {
                return false;
            }
            onNote = nextKept(onNote + 1);
            if (onNote < notes) {
                nextOn = on(onNote);
            }
        } else {
            if (!write(nextOff)) {
                return false;
            }
            offNote = nextKept(offNote + 1);
            if (offNote < notes) {
                nextOff = off(offNote);
            }
        }
    }
    return true;
}

// The largest tick a song may reach: the game keeps its song clock and event times as signed
// 32-bit numbers.
constexpr int64_t LAST_GAME_TICK = INT32_MAX;

}  // namespace

int prepare(const SmfFile& in, const Timing& timing, const Options& options, int readingMs,
            Prepared& out, std::string& error) {
    out = Prepared{};
    for (const SmfTrack& track : in.tracks) {
        for (const SmfEvent& e : in.events(track)) {
            if (e.tick < 0) {
                error = "an event comes before the song's start (a time past 2^31 ticks)";
                return 0;
            }
        }
    }
    if (options.channel == DRUM_CHANNEL + 1) {
        error = "channel 10 holds the drums, not a tune";
        return 0;
    }
    std::vector<Line> lines = collectLines(in);
    const int slack = in.timecode ? 1 : std::max(1, in.division / CHORD_SLACK_PER_QUARTER);
    const int64_t end = lastTick(in);
    const GameClock before(timing.firstTicksPerPeriod, timing.tempi, timing.periodMs);
    for (Line& line : lines) {
        findTune(line, slack);
        std::vector<Note>().swap(line.notes);  // the tune is all that is needed from here on
    }
    measurePlaying(lines, before);
    score(lines);
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Line& a, const Line& b) { return a.score > b.score; });

    std::vector<size_t> candidates;
    for (size_t i = 0; i < lines.size(); ++i) {
        if ((options.track == 0 || lines[i].track + 1 == options.track) &&
            (options.channel == 0 || lines[i].channel + 1 == options.channel)) {
            candidates.push_back(i);
        }
    }
    if (candidates.empty()) {
        if (options.track != 0 || options.channel != 0) {
            error = "no notes to take as the tune on " +
                    (options.track != 0 ? "track " + std::to_string(options.track) : "") +
                    (options.track != 0 && options.channel != 0 ? ", " : "") +
                    (options.channel != 0 ? "channel " + std::to_string(options.channel) : "");
        } else if (std::any_of(in.tracks.begin(), in.tracks.end(), [&](const SmfTrack& t) {
                       const SmfEvents events = in.events(t);
                       for (const SmfEvent& e : events) {
                           if (isNoteOn(e.bytes)) {
                               return true;
                           }
                       }
                       return false;
                   })) {
            error = "no tune found: its only notes are drums (channel 10)";
        } else {
            error = "no tune found: it plays no notes at all";
        }
        return 0;
    }
    auto named = std::find_if(candidates.begin(), candidates.end(),
                              [&](size_t i) { return lines[i].named; });
    size_t chosen = candidates.front();
    if (options.track != 0 || options.channel != 0) {
        out.why = std::string("asked for with --") + (options.track != 0 ? "track" : "channel");
    } else if (named != candidates.end()) {
        chosen = *named;
        out.why = "named like a tune";
    } else {
        out.why = "the line most like a sung tune";
    }
    for (size_t i = 0; i < lines.size() && out.runnersUp.size() < 2; ++i) {
        if (i != chosen) {
            // Only named and weighed in the report: their notes are not needed.
            Line runnerUp = lines[i];
            runnerUp.notes = {};
            runnerUp.tune.resize(0);
            runnerUp.tune.shrink_to_fit();
            runnerUp.tuneNotes = lines[i].tune.size();
            out.runnersUp.push_back(std::move(runnerUp));
        }
    }
    out.tune = std::move(lines[chosen]);
    out.tune.tuneNotes = out.tune.tune.size();
    out.why += " (" + traits(out.tune) + ")";
    const std::vector<Note>& tune = out.tune.tune;

    // Which events of the tune's track are the tune's: they leave their track for channel 1.
    const SmfTrack& tuneTrack = in.tracks[static_cast<size_t>(out.tune.track)];
    std::vector<bool> tuneEvents(tuneTrack.count, false);
    for (const Note& note : tune) {
        tuneEvents[note.on] = true;
        if (note.off != NO_EVENT) {
            tuneEvents[note.off] = true;
        }
    }
    auto isTuneEvent = [&](size_t track, size_t index) {
        return static_cast<int>(track) == out.tune.track && tuneEvents[index];
    };

    // What else plays on channel 1 moves to a channel that nothing else in the band uses. The
    // tune's own channel counts as free once the tune has left it, when nothing else sounds on
    // it: what is left there only set up the tune's sound, and goes with it.
    std::map<int, int> holders;  // channel: the first track that keeps it in the band
    bool channelOneBusy = false;
    bool tuneChannelSounds = options.keepTuneAudible;
    for (size_t t = 0; t < in.tracks.size(); ++t) {
        const SmfEvents events = in.events(in.tracks[t]);
        size_t i = 0;
        for (auto e = events.begin(); e != events.end(); ++e, ++i) {
            const EventBytes b = e->bytes;
            if (!isChannelMessage(b) || isTuneEvent(t, i)) {
                continue;
            }
            const int channel = channelOf(b);
            // A program change alone is the tune's own: the tune's track sets it again.
            channelOneBusy |= channel == MELODY_CHANNEL && (b[0] >> 4) != 0xC;
            if (channel == out.tune.channel && channel != MELODY_CHANNEL) {
                // Notes left under the tune, or another track on its channel, keep it busy.
                tuneChannelSounds |= isNoteOn(b) || static_cast<int>(t) != out.tune.track;
            }
            if (channel != MELODY_CHANNEL) {
                holders.emplace(channel, static_cast<int>(t));
            }
        }
    }
    if (out.tune.channel != MELODY_CHANNEL && !options.keepTuneAudible) {
        holders.emplace(out.tune.channel, out.tune.track);  // it was the tune's
    }
    channelOneBusy |= options.keepTuneAudible && out.tune.channel == MELODY_CHANNEL;
    bool dropLeftovers = false;  // what is left on the tune's channel goes
    if (channelOneBusy) {
        for (int c = 1; c < 16 && out.movedTo < 0; ++c) {
            if (c != DRUM_CHANNEL && holders.count(c) == 0) {
                out.movedTo = c;
            }
        }
        if (out.movedTo < 0 && out.tune.channel != MELODY_CHANNEL && !tuneChannelSounds) {
            out.movedTo = out.tune.channel;
            dropLeftovers = true;
        }
        if (out.movedTo < 0) {
            error =
                "no free channel for what channel 1 plays beside the tune: the band keeps "
                "every other one, " +
                channelHolders(holders, in);
            return 0;
        }
    }
    auto bandChannel = [&](int channel) {
        return channel == MELODY_CHANNEL ? out.movedTo : channel;
    };

    // The lead, in the game's own periods, and the lead-in that the first tune note needs: the
    // whole song, tempo map and all, starts that many periods of the game's first advance later,
    // so that every event is played exactly that many periods later and the band keeps its
    // timing to the period.
    out.alreadyForTheGame = options.writtenForTheGame && out.tune.channel == MELODY_CHANNEL;
    const int offset = out.alreadyForTheGame ? 0 : MELODY_OFFSET;
    out.leadPeriods =
        out.alreadyForTheGame ? 0 : (MELODY_LEAD_MS + timing.periodMs / 2) / timing.periodMs;
    const int64_t leadInPeriods =
        std::max<int64_t>(0, out.leadPeriods - before.period(tune.front().start));
    const int64_t shift = leadInPeriods * std::max(1, timing.firstTicksPerPeriod);
    if (end + shift > LAST_GAME_TICK) {
        error = "too long for the game: " + std::to_string(end + shift) + " ticks, past the " +
                std::to_string(LAST_GAME_TICK) + " its clock counts to";
        return 0;
    }
    out.leadInTicks = static_cast<int>(shift);
    out.leadInMs = static_cast<int>(leadInPeriods * timing.periodMs);
    std::vector<ClockChange> later;
    for (const ClockChange& change : timing.tempi) {
        later.push_back({change.tick + shift, change.ticksPerPeriod});
    }
    const GameClock after(timing.firstTicksPerPeriod, later, timing.periodMs);

    // The tune, on channel 1: octaves that fit most of it into the lanes, the rest folded in by
    // single octaves.
    out.octaves = bestOctaves(tune, offset);
    out.lowest = HIGHEST_MELODY_NOTE;
    out.highest = LOWEST_MELODY_NOTE;
    // Each tune note as written for the game: its pitch, and where it starts and stops (a tick
    // each, held as the start and the length, so that a note costs a few bytes). The ticks are
    // worked out once the singer has been played, and the columns that needs let go.
    std::vector<uint8_t> written(tune.size());
    // Ticks of the game's song clock, within 32 bits: -1 at the earliest (before the song), and
    // stopping one tick past the last at the latest.
    auto startOf = [&](size_t i) { return after.earlier(tune[i].start + shift, out.leadPeriods); };
    for (size_t i = 0; i < tune.size(); ++i) {
        int pitch = tune[i].pitch + offset + 12 * out.octaves;
        if (pitch < LOWEST_MELODY_NOTE || pitch > HIGHEST_MELODY_NOTE) {
            ++out.folded;
        }
        while (pitch < LOWEST_MELODY_NOTE) {
            pitch += 12;
        }
        while (pitch > HIGHEST_MELODY_NOTE) {
            pitch -= 12;
        }
        written[i] = static_cast<uint8_t>(pitch);
        out.lowest = std::min(out.lowest, pitch);
        out.highest = std::max(out.highest, pitch);
    }

    // A player sings each tune note from when the band plays its beat until the next: the
    // singer's line, and the sprites before and after the notes too short to steer to are merged.
    // A tune written for the game already stands the lead ahead of its beats.
    const int64_t beatLater = out.alreadyForTheGame ? MELODY_LEAD_MS : 0;
    std::vector<int64_t> bandMs(tune.size());
    for (size_t i = 0; i < tune.size(); ++i) {
        bandMs[i] = after.playedMs(tune[i].start + shift) + beatLater;
    }
    const int64_t tuneEndMs = after.playedMs(tune.back().end + shift) + beatLater;
    auto laneOf = [&](size_t i) { return noteToLane(written[i]); };
    // The sprites as they would drop with every note, and which of them the singer's sack
    // reaches, played out by the game's rules.
    std::vector<uint8_t> caught;
    {
        std::vector<int64_t> dropMs(tune.size());
        for (size_t i = 0; i < tune.size(); ++i) {
            dropMs[i] = after.playedMs(static_cast<int32_t>(startOf(i)));
        }
        caught = catchCounts({dropMs, bandMs, written});
    }
    std::vector<int32_t> starts(tune.size());
    std::vector<uint32_t> lengths(tune.size());
    auto stopOf = [&](size_t i) { return int64_t{starts[i]} + lengths[i]; };
    for (size_t i = 0; i < tune.size(); ++i) {
        const int64_t start = startOf(i);
        const int64_t stop =
            std::max(start + 1, after.earlier(tune[i].end + shift, out.leadPeriods));
        starts[i] = static_cast<int32_t>(start);
        lengths[i] = static_cast<uint32_t>(stop - start);
    }
    auto share = [&](size_t i) { return static_cast<double>(caught[i]) / CATCH_PHASES; };

    // The sack follows the singer from note to note, whatever drops. After a note it reaches it
    // stands in that note's lane; after notes too short to reach, somewhere between the lanes
    // sung since. A note that the sack misses, and that is too short for the sack to come to it
    // from the farthest of those, is merged into the sprite before it.
    std::vector<bool> keep(tune.size(), true);
    int64_t keptTicks = 0, allTicks = 0;
    int32_t low = laneOf(0), high = low;
    for (size_t i = 0; i < tune.size(); ++i) {
        const int64_t lasts = (i + 1 < tune.size() ? bandMs[i + 1] : tuneEndMs) - bandMs[i];
        const int64_t ticks = tune[i].end - tune[i].start;
        const int32_t lane = laneOf(i);
        allTicks += ticks;
        const int32_t from = std::abs(lane - low) > std::abs(lane - high) ? low : high;
        const bool tooShort = lasts < steeringMs(from, lane);
        if (i > 0 && !options.keepEveryNote && tooShort && share(i) < 0.5) {
            keep[i] = false;
            ++out.merged;
            low = std::min(low, lane);
            high = std::max(high, lane);
            continue;
        }
        keptTicks += ticks;
        if (!tooShort) {
            low = high = lane;
        }
    }
    std::vector<int64_t>().swap(bandMs);
    out.keptShare = allTicks == 0 ? 1.0 : static_cast<double>(keptTicks) / allTicks;
    double caughtBefore = 0, caughtAfter = 0;
    for (size_t i = 0; i < tune.size(); ++i) {
        caughtBefore += share(i);
        caughtAfter += keep[i] ? share(i) : 0;
    }
    std::vector<uint8_t>().swap(caught);
    out.rateBefore = caughtBefore / static_cast<double>(tune.size());
    out.rateAfter =
        caughtAfter / static_cast<double>(tune.size() - static_cast<size_t>(out.merged));

    // One note-on per sprite, ended by a note-on of velocity 0; a merged note is held on in the
    // sprite before it. The game's list keeps its first event first, whatever comes earlier in
    // other tracks: the tune's track comes first and starts with its program at tick 0.
    int program = 0;
    for (const SmfEvent& e : in.events(tuneTrack)) {
        const EventBytes b = e.bytes;
        if (isChannelMessage(b) && (b[0] >> 4) == 0xC && channelOf(b) == out.tune.channel &&
            e.tick <= tune.front().start) {
            program = b[1];
        }
    }
    const uint8_t noteOn = static_cast<uint8_t>(0x90 | MELODY_CHANNEL);
    auto onAt = [&](size_t i) -> MelodyEvent {
        return {static_cast<int>(starts[i]), songmaker::ORDER_NOTE_ON, noteOn, written[i],
                static_cast<uint8_t>(tune[i].velocity)};
    };
    auto offAt = [&](size_t i) -> MelodyEvent {
        int64_t stop = stopOf(i);
        for (size_t j = i + 1; j < tune.size() && !keep[j]; ++j) {
            stop = std::max(stop, stopOf(j));
        }
        return {static_cast<int>(stop), songmaker::ORDER_NOTE_OFF, noteOn, written[i], 0};
    };

    // A tune note shorter than one reading of the voice passes before the sack can follow it.
    const Bars bars(in);
    for (size_t i = 0; i < tune.size(); ++i) {
        const int64_t next = i + 1 < tune.size() ? int64_t{starts[i + 1]} : stopOf(i);
        if (after.momentMs(next) - after.momentMs(starts[i]) < readingMs) {
            ++out.shortNotes;
            const int bar = bars.known() ? bars.at(tune[i].start) : 0;
            if (out.shortBars.empty() || out.shortBars.back() != bar) {
                out.shortBars.push_back(bar);
            }
        }
    }

    // The tune's track first, then the band's tracks as they were, each event the same number
    // of ticks later; a pause longer than a file can hold between two events is refused.
    const int64_t endTick = end + shift;
    SmfWriter writer(in.tracks.size() + 1, in.division, in.data.size() + in.data.size() / 4 + 64);
    writer.beginTrack();
    const uint8_t name[] = {0xFF, 0x03, 4, 'T', 'u', 'n', 'e'};
    const uint8_t setProgram[] = {static_cast<uint8_t>(0xC0 | MELODY_CHANNEL),
                                  static_cast<uint8_t>(program)};
    if (!writer.event(0, name, error) || !writer.event(0, setProgram, error)) {
        return 0;
    }
    if (!eachMelodyEvent(keep, onAt, offAt, [&](const MelodyEvent& e) {
            const uint8_t bytes[] = {e.status, e.pitch, e.velocity};
            return writer.event(e.tick, bytes, error) != 0;
        })) {
        return 0;
    }
    writer.endTrack(endTick);
    for (size_t t = 0; t < in.tracks.size(); ++t) {
        writer.beginTrack();
        const SmfEvents events = in.events(in.tracks[t]);
        size_t i = 0;
        for (auto e = events.begin(); e != events.end(); ++e, ++i) {
            EventBytes bytes = e->bytes;
            uint8_t changed[3];
            if (isChannelMessage(bytes)) {
                if (channelOf(bytes) == MELODY_CHANNEL && out.movedTo < 0 && !isTuneEvent(t, i)) {
                    continue;
                }
                if (dropLeftovers && channelOf(bytes) == out.tune.channel && !isTuneEvent(t, i)) {
                    continue;
                }
                if (isTuneEvent(t, i) && !options.keepTuneAudible) {
                    continue;
                }
                std::copy(bytes.begin(), bytes.end(), changed);
                if (isTuneEvent(t, i) && isNoteOn(bytes)) {
                    changed[2] = static_cast<uint8_t>(std::max(1, bytes[2] * QUIET_PERCENT / 100));
                }
                changed[0] =
                    static_cast<uint8_t>((bytes[0] & 0xF0) | bandChannel(channelOf(bytes)));
                bytes = EventBytes(changed, bytes.size());
            }
            if (!writer.event(e->tick + shift, bytes, error)) {
                return 0;
            }
        }
        writer.endTrack(endTick);
    }
    out.file = writer.take();
    return 1;
}

}  // namespace snowtone::songprep
