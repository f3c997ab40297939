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

namespace snowtone::songprep {

using songmaker::ClockChange;
using songmaker::GameClock;
using songmaker::HIGHEST_MELODY_NOTE;
using songmaker::LOWEST_MELODY_NOTE;
using songmaker::MELODY_CHANNEL;
using songmaker::Track;

namespace {

constexpr int DRUM_CHANNEL = songmaker::DRUM_CHANNEL;
constexpr size_t NO_EVENT = SIZE_MAX;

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

bool isNoteOn(const Bytes& b) {
    return b.size() == 3 && (b[0] >> 4) == 0x9 && b[2] != 0;
}

bool isNoteOff(const Bytes& b) {
    return b.size() == 3 && ((b[0] >> 4) == 0x8 || ((b[0] >> 4) == 0x9 && b[2] == 0));
}

int channelOf(const Bytes& b) {
    return b[0] & 0x0F;
}

std::string metaText(const Bytes& b) {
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
        const std::vector<SmfEvent>& events = in.tracks[t].events;
        std::map<int, Line> byChannel;
        std::map<int, std::string> prefixed;  // channel: name
        std::string trackName;
        int prefix = -1;
        std::map<std::pair<int, int>, std::vector<size_t>> open;  // channel, pitch: notes
        for (size_t i = 0; i < events.size(); ++i) {
            const Bytes& b = events[i].bytes;
            if (isMeta(b, 0x20) && b.size() >= 4) {
                prefix = b[3] & 0x0F;
            } else if (isMeta(b, 0x03) || isMeta(b, 0x04)) {
                std::string text = metaText(b);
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
            line.track = static_cast<int>(t);
            line.channel = channel;
            std::vector<size_t>& sounding = open[{channel, b[1]}];
            if (isNoteOn(b)) {
                sounding.push_back(line.notes.size());
                line.notes.push_back(
                    {events[i].tick, in.tracks[t].endTick, b[1], b[2], i, NO_EVENT});
            } else if (isNoteOff(b) && !sounding.empty()) {
                Note& note = line.notes[sounding.front()];
                note.end = events[i].tick;
                note.off = i;
                sounding.erase(sounding.begin());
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
    std::vector<Note> notes = line.notes;
    std::stable_sort(notes.begin(), notes.end(),
                     [](const Note& a, const Note& b) { return a.start < b.start; });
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
    int first = INT32_MAX, last = 0;
    for (const Line& line : lines) {
        for (const Note& note : line.tune) {
            first = std::min(first, clock.playedMs(note.start) / STRETCH_MS);
            last = std::max(last, clock.playedMs(note.start) / STRETCH_MS);
        }
    }
    for (Line& line : lines) {
        std::set<int> stretches;
        for (const Note& note : line.tune) {
            stretches.insert(clock.playedMs(note.start) / STRETCH_MS);
        }
        line.plays = static_cast<double>(stretches.size()) / (last - first + 1);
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
           std::to_string(line.tune.size()) + " notes, playing in " + percent(line.plays) +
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
            for (const SmfEvent& e : track.events) {
                if (isMeta(e.bytes, 0x58) && e.bytes.size() >= 5) {
                    const int length = e.bytes[3] * 4 * perQuarter_ >> std::min<int>(e.bytes[4], 8);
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

int prepare(const SmfFile& in, const Timing& timing, const Options& options, int readingMs,
            Prepared& out, std::string& error) {
    out = Prepared{};
    for (const SmfTrack& track : in.tracks) {
        for (const SmfEvent& e : track.events) {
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
    const int end = lastTick(in);
    const GameClock before(timing.firstTicksPerPeriod, timing.tempi, end, timing.periodMs);
    for (Line& line : lines) {
        findTune(line, slack);
    }
    measurePlaying(lines, before);
    score(lines);
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Line& a, const Line& b) { return a.score > b.score; });

    std::vector<Line> candidates;
    for (const Line& line : lines) {
        if ((options.track == 0 || line.track + 1 == options.track) &&
            (options.channel == 0 || line.channel + 1 == options.channel)) {
            candidates.push_back(line);
        }
    }
    if (candidates.empty()) {
        if (options.track != 0 || options.channel != 0) {
            error = "no notes to take as the tune on " +
                    (options.track != 0 ? "track " + std::to_string(options.track) : "") +
                    (options.track != 0 && options.channel != 0 ? ", " : "") +
                    (options.channel != 0 ? "channel " + std::to_string(options.channel) : "");
        } else if (std::any_of(in.tracks.begin(), in.tracks.end(), [](const SmfTrack& t) {
                       return std::any_of(t.events.begin(), t.events.end(),
                                          [](const SmfEvent& e) { return isNoteOn(e.bytes); });
                   })) {
            error = "no tune found: its only notes are drums (channel 10)";
        } else {
            error = "no tune found: it plays no notes at all";
        }
        return 0;
    }
    auto named =
        std::find_if(candidates.begin(), candidates.end(), [](const Line& l) { return l.named; });
    size_t chosen = 0;
    if (options.track != 0 || options.channel != 0) {
        out.why = std::string("asked for with --") + (options.track != 0 ? "track" : "channel");
    } else if (named != candidates.end()) {
        chosen = static_cast<size_t>(named - candidates.begin());
        out.why = "named like a tune";
    } else {
        out.why = "the line most like a sung tune";
    }
    out.tune = candidates[chosen];
    for (const Line& line : lines) {
        if ((line.track != out.tune.track || line.channel != out.tune.channel) &&
            out.runnersUp.size() < 2) {
            out.runnersUp.push_back(line);
        }
    }
    out.why += " (" + traits(out.tune) + ")";
    const std::vector<Note>& tune = out.tune.tune;

    // Which events of the file are the tune's: they leave their track for channel 1.
    std::set<size_t> tuneEvents;
    for (const Note& note : tune) {
        tuneEvents.insert(note.on);
        if (note.off != NO_EVENT) {
            tuneEvents.insert(note.off);
        }
    }
    const SmfTrack& tuneTrack = in.tracks[static_cast<size_t>(out.tune.track)];
    auto isTuneEvent = [&](size_t track, size_t index) {
        return static_cast<int>(track) == out.tune.track && tuneEvents.count(index) != 0;
    };

    // What else plays on channel 1 moves to a channel the file leaves free.
    std::set<int> used;
    bool channelOneBusy = false;
    for (size_t t = 0; t < in.tracks.size(); ++t) {
        for (size_t i = 0; i < in.tracks[t].events.size(); ++i) {
            const Bytes& b = in.tracks[t].events[i].bytes;
            if (isChannelMessage(b)) {
                used.insert(channelOf(b));
                // A program change alone is the tune's own: the tune's track sets it again.
                channelOneBusy |=
                    channelOf(b) == MELODY_CHANNEL && !isTuneEvent(t, i) && (b[0] >> 4) != 0xC;
            }
        }
    }
    channelOneBusy |= options.keepTuneAudible && out.tune.channel == MELODY_CHANNEL;
    if (channelOneBusy) {
        for (int c = 1; c < 16 && out.movedTo < 0; ++c) {
            if (c != DRUM_CHANNEL && used.count(c) == 0) {
                out.movedTo = c;
            }
        }
        if (out.movedTo < 0) {
            error = "no free channel for what channel 1 plays beside the tune: all 16 are in use";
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
    const int leadInPeriods = std::max(0, out.leadPeriods - before.period(tune.front().start));
    const int shift = leadInPeriods * timing.firstTicksPerPeriod;
    out.leadInTicks = shift;
    out.leadInMs = leadInPeriods * timing.periodMs;
    std::vector<ClockChange> later;
    for (const ClockChange& change : timing.tempi) {
        later.push_back({change.tick + shift, change.ticksPerPeriod});
    }
    const GameClock after(timing.firstTicksPerPeriod, later, end + shift, timing.periodMs);

    std::vector<Track> tracks;
    for (size_t t = 0; t < in.tracks.size(); ++t) {
        Track track;
        for (size_t i = 0; i < in.tracks[t].events.size(); ++i) {
            const SmfEvent& e = in.tracks[t].events[i];
            Bytes bytes = e.bytes;
            if (isChannelMessage(bytes)) {
                if (channelOf(bytes) == MELODY_CHANNEL && out.movedTo < 0 && !isTuneEvent(t, i)) {
                    continue;
                }
                if (isTuneEvent(t, i)) {
                    if (!options.keepTuneAudible) {
                        continue;
                    }
                    if (isNoteOn(bytes)) {
                        bytes[2] =
                            static_cast<uint8_t>(std::max(1, bytes[2] * QUIET_PERCENT / 100));
                    }
                }
                bytes[0] = static_cast<uint8_t>((bytes[0] & 0xF0) | bandChannel(channelOf(bytes)));
            }
            track.events.push_back({e.tick + shift, songmaker::ORDER_META, bytes});
        }
        tracks.push_back(std::move(track));
    }

    // The tune, on channel 1: octaves that fit most of it into the lanes, the rest folded in by
    // single octaves; one note-on per note, ended by a note-on of velocity 0.
    out.octaves = bestOctaves(tune, offset);
    out.lowest = HIGHEST_MELODY_NOTE;
    out.highest = LOWEST_MELODY_NOTE;
    // The game's list keeps its first event first, whatever comes earlier in other tracks: the
    // tune's track comes first and starts with its program at tick 0.
    Track melody;
    melody.text(0, 0x03, "Tune");
    int program = 0;
    for (const SmfEvent& e : tuneTrack.events) {
        const Bytes& b = e.bytes;
        if (isChannelMessage(b) && (b[0] >> 4) == 0xC && channelOf(b) == out.tune.channel &&
            e.tick <= tune.front().start) {
            program = b[1];
        }
    }
    melody.program(0, MELODY_CHANNEL, program);
    std::vector<std::pair<int, int>> placed;  // start, end in the written file
    for (const Note& note : tune) {
        int written = note.pitch + offset + 12 * out.octaves;
        if (written < LOWEST_MELODY_NOTE || written > HIGHEST_MELODY_NOTE) {
            ++out.folded;
        }
        while (written < LOWEST_MELODY_NOTE) {
            written += 12;
        }
        while (written > HIGHEST_MELODY_NOTE) {
            written -= 12;
        }
        out.lowest = std::min(out.lowest, written);
        out.highest = std::max(out.highest, written);
        const int start = after.earlier(note.start + shift, out.leadPeriods);
        const int stop = std::max(start + 1, after.earlier(note.end + shift, out.leadPeriods));
        placed.push_back({start, stop});
        const uint8_t pitch = static_cast<uint8_t>(written);
        melody.events.push_back({start,
                                 songmaker::ORDER_NOTE_ON,
                                 {static_cast<uint8_t>(0x90 | MELODY_CHANNEL), pitch,
                                  static_cast<uint8_t>(note.velocity)}});
        melody.events.push_back({stop,
                                 songmaker::ORDER_NOTE_OFF,
                                 {static_cast<uint8_t>(0x90 | MELODY_CHANNEL), pitch, 0}});
    }
    tracks.insert(tracks.begin(), std::move(melody));

    // A tune note shorter than one reading of the voice passes before the sack can follow it.
    const Bars bars(in);
    for (size_t i = 0; i < tune.size(); ++i) {
        const int next = i + 1 < tune.size() ? placed[i + 1].first : placed[i].second;
        if (after.momentMs(next) - after.momentMs(placed[i].first) < readingMs) {
            ++out.shortNotes;
            const int bar = bars.known() ? bars.at(tune[i].start) : 0;
            if (out.shortBars.empty() || out.shortBars.back() != bar) {
                out.shortBars.push_back(bar);
            }
        }
    }

    out.file = songmaker::writeSmf(tracks, in.division, end + shift);
    return 1;
}

}  // namespace snowtone::songprep
