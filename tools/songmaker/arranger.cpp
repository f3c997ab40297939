/*
 * Builds a game-ready MIDI file from a song description. run drives it: prepare parses the
 * sections and lays the form out in ticks, placeMelody sets the tune and its words, the part
 * writers add bass, chords, accompaniment, counter line and drums pass by pass, and coda closes.
 * Notes collect in parts_, one list a channel. Later writers read what earlier ones left there and
 * in melody_, chords_ and the last voicings, so the order of calls matters. Finally overlaps are
 * cut, the tune is moved ahead of the band, and the tracks are written.
 */
#include "tools/songmaker/arranger.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>

#include "tools/songmaker/game_clock.h"
#include "tools/songmaker/notation.h"

namespace snowtone::songmaker {

namespace {

// The spacing below counts on these dividing evenly: at 480 ticks a quarter an eighth is 240 and a
// sixteenth 120, and half a sixteenth, 60 ticks, is the gap that several parts leave before the
// next note.
constexpr int BEAT = TICKS_PER_QUARTER;
constexpr int EIGHTH = BEAT / 2;
constexpr int SIXTEENTH = BEAT / 4;

// leadMelody turns the lead into periods by integer division, where a remainder would be lost and
// the sprites would come late.
static_assert(MELODY_LEAD_MS % SONG_PERIOD_MS == 0, "the lead is a whole number of game ticks");

// The ticks per period that the game's reader makes of a Set Tempo at 480 ticks per quarter.
int gameTicksPerPeriod(uint32_t microsecondsPerQuarter) {
    return tempoTicksPerPeriod(SONG_PERIOD_MS, TICKS_PER_QUARTER, microsecondsPerQuarter);
}

struct TempoChange {
    int tick;
    uint32_t microsecondsPerQuarter;
};

// The song clock as the game plays these tempi.
GameClock gameClock(const std::vector<TempoChange>& tempi) {
    // Converting with the reader's own rounding matters: the clock must run at the whole ticks per
    // period the game will use, or times computed here would drift from those heard.
    std::vector<ClockChange> changes;
    for (const TempoChange& change : tempi) {
        changes.push_back({change.tick, gameTicksPerPeriod(change.microsecondsPerQuarter)});
    }
    return GameClock(FIRST_TICKS_PER_PERIOD, changes, SONG_PERIOD_MS);
}

// Velocities at full strength, before the pass's dynamic; each part's channel volume then sets
// its place in the mix.
constexpr int MELODY_VELOCITY = 96;
constexpr double BASS_VELOCITY = 92;
constexpr double PAD_VELOCITY = 68;
constexpr double COMP_VELOCITY = 90;
constexpr double COUNTER_VELOCITY = 96;
constexpr double DRUM_VELOCITY = 100;

// Semitones of the counter register, from its bottom, that a descant uses.
constexpr int DESCANT_SPAN = 15;

// General MIDI percussion.
constexpr int KICK = 36;
constexpr int SNARE = 38;
constexpr int CLOSED_HAT = 42;
constexpr int CRASH = 49;
constexpr int TAMBOURINE = 54;
constexpr int JINGLE_BELL = 83;

struct Placed {
    int start = 0;
    int length = 0;
    int pitch = 0;
    int velocity = 0;
};

// A chord's stretch in whole-song ticks; end() is the first tick after it, so neighbouring spans
// share no tick.
struct Span {
    int start = 0;
    int length = 0;
    Chord chord;
    int end() const { return start + length; }
};

// Ticks in here count from the start of the section, so one parsed section serves each pass that
// uses it.
struct ParsedSection {
    const Section* section = nullptr;
    Line melody;
    Line counter;
    Chart chart;
};

// The pointer refers into the Song, which has to outlive the arranging. The end tick is exclusive
// and is where the pass after it, or the coda, starts.
struct PlacedPass {
    const Pass* pass = nullptr;
    int start = 0;
    int end = 0;
    std::vector<Span> chords;
};

double dynamicFactor(int dynamic) {
    static const double factors[] = {0.70, 0.82, 0.92, 1.0};
    return factors[std::clamp(dynamic, 1, 4) - 1];
}

// A velocity of 0 would mean note off in MIDI, hence the floor of 1. Example: base 92 at dynamic 2
// with accent 0.92 is 92 * 0.82 * 0.92 = 69.4, so 69.
int velocityOf(double base, int dynamic, double accent = 1.0) {
    return std::clamp(static_cast<int>(std::lround(base * dynamicFactor(dynamic) * accent)), 1,
                      127);
}

// In C++ -1 % 12 is -1, so the second step is needed to give 11.
int mod12(int value) {
    return ((value % 12) + 12) % 12;
}

// The pitch of class `pc` nearest to `target` within [low, high]; the lower one on a tie. A
// register narrower than an octave may hold none: then the nearest anywhere.
int nearestPitch(int pc, int target, int low, int high) {
    int best = -1;
    for (int p = low; p <= high; ++p) {
        if (mod12(p) == pc && (best < 0 || std::abs(p - target) < std::abs(best - target))) {
            best = p;
        }
    }
    if (best < 0) {
        // First the pitch of this class at or below the target, then an octave up if that is
        // nearer. Class 0 at target 40 gives 36; class 9 gives 33, which is 7 away, so it becomes
        // 45.
        best = target - mod12(target - pc);
        if (target - best > 6) {
            best += 12;
        }
    }
    return best;
}

// Works for a single run: parts_, melody_, lyrics_ and chords_ are added to and not cleared
// between runs. It keeps a reference to the song and pointers into it rather than a copy.
class Arranger {
  public:
    explicit Arranger(const Song& song) : song_(song), bar_(song.beatsPerBar * BEAT) {}

    int run(Bytes& file, Summary& summary, std::string& error);

  private:
    int prepare(std::string& error);
    int placeMelody(std::string& error);
    int placeWords(const PlacedPass& p, const Line& line, std::string& error);
    void bassPart(const PlacedPass& p);
    void padPart(const PlacedPass& p);
    void compPart(const PlacedPass& p);
    void descantPart(const PlacedPass& p);
    void fillsPart(const PlacedPass& p);
    void writtenCounterPart(const PlacedPass& p);
    void drumPart(const PlacedPass& p, bool lastPass);
    void coda();
    void resolveOverlaps();
    std::vector<Track> tracks() const;
    std::vector<TempoChange> tempi() const;
    int leadMelody(const GameClock& clock, std::string& error);
    int gameLengthMs(const std::vector<Track>& all, const GameClock& clock) const;

    int root(const Chord& chord);
    int fifthBelow(int rootPitch, const Chord& chord) const;
    int approach(const Chord& current, const Chord& next, int previous, int tick,
                 int fallback) const;
    std::vector<int> voicing(const Chord& chord, const std::vector<int>& previous, const Voice& v);
    void holdChord(int channel, const std::vector<int>& pitches, int start, int length,
                   int velocity);
    const Note* melodyAt(int tick) const;
    const Placed* bassAt(int tick) const;
    const Span* chordAt(int tick) const;
    // Dropping empty and negative lengths here lets callers subtract a gap from what remains of a
    // short chord without checking the result.
    void add(int channel, int start, int length, int pitch, int velocity) {
        if (length > 0) {
            parts_[channel].push_back({start, length, pitch, velocity});
        }
    }

    const Song& song_;
    const int bar_;
    std::map<std::string, ParsedSection> sections_;
    std::vector<PlacedPass> passes_;
    std::vector<Span> chords_;  // the whole song
    std::vector<Note> melody_;  // sung pitches, the whole song
    struct Lyric {
        int tick;
        std::string text;
    };
    std::vector<Lyric> lyrics_;  // at the sung (band) time
    int lyricLines_ = 0;
    // Set by prepare: the coda's chord sounds from codaStart_ to endNotes_, and the file ends a
    // beat later, at endTick_.
    int codaStart_ = 0;
    int endNotes_ = 0;
    int endTick_ = 0;
    std::vector<Placed> parts_[16];
    // Moved by root() with each chord, through the pass borders, so the bass line stays connected
    // over the whole song.
    int lastBass_ = 40;
    std::vector<int> padVoicing_;
    std::vector<int> compVoicing_;
    int arpeggioStep_ = 0;
    // The counter line's last pitch, whichever part wrote it; -1 until there is one.
    int lastCounter_ = -1;
    bool fillUp_ = true;
};

// Besides parsing, this is where bad input is turned away, so that the part writers can do without
// checks: they rely on a non-empty form, on voicings that exist and on tempi the game can count.
int Arranger::prepare(std::string& error) {
    for (const Section& section : song_.sections) {
        ParsedSection parsed;
        parsed.section = &section;
        std::string what;
        if (!parseChart(section.chords, song_.beatsPerBar, parsed.chart, what)) {
            error = std::string("section ") + section.name + ", chords: " + what;
            return 0;
        }
        if (!parseLine(section.melody, bar_, parsed.melody, what)) {
            error = std::string("section ") + section.name + ", melody: " + what;
            return 0;
        }
        if (!parseLine(section.counter, bar_, parsed.counter, what)) {
            error = std::string("section ") + section.name + ", counter: " + what;
            return 0;
        }
        int length = parsed.chart.bars * bar_;
        if (parsed.melody.length > length || parsed.counter.length > length) {
            error = std::string("section ") + section.name + " has more notes than chord bars";
            return 0;
        }
        sections_[section.name] = parsed;
    }
    int time = 0;
    for (const Pass& pass : song_.form) {
        auto found = sections_.find(pass.section);
        if (found == sections_.end()) {
            error = std::string("the form names an unknown section ") + pass.section;
            return 0;
        }
        // The pickup is the part of the line before the section's first bar. In the first pass
        // nothing lies before it, and its notes would get negative ticks.
        if (pass.counter == Counter::written && time < found->second.counter.pickup) {
            error = std::string("the counter line of section ") + pass.section +
                    " starts before the song";
            return 0;
        }
        PlacedPass placed;
        placed.pass = &pass;
        placed.start = time;
        placed.end = time + found->second.chart.bars * bar_;
        for (const ChordSpan& span : found->second.chart.spans) {
            // A part with no note of a chord in its register would fall silent or, broken into
            // an arpeggio, have nothing to cycle through.
            const char* part = nullptr;
            // Whether a voicing exists does not depend on the chord before, so an empty previous
            // voicing is enough for this test.
            if (pass.pad != Pad::none && voicing(span.chord, {}, song_.pad).empty()) {
                part = "chords";
            } else if (pass.comp != Comp::none && voicing(span.chord, {}, song_.comp).empty()) {
                part = "accompaniment";
            } else if (pass.counter == Counter::descant) {
                // The same range descantPart searches; the two must stay in step, because that
                // search needs a candidate for each piece.
                int high = std::min(song_.counter.high, song_.counter.low + DESCANT_SPAN);
                bool any = false;
                for (int p = song_.counter.low; p <= high && !any; ++p) {
                    any = std::find(span.chord.tones.begin(), span.chord.tones.end(), mod12(p)) !=
                          span.chord.tones.end();
                }
                part = any ? nullptr : "descant";
            }
            if (part != nullptr) {
                error = std::string("section ") + pass.section + ": the " + part +
                        " register holds no voicing of a chord in bar " +
                        std::to_string(span.start / bar_ + 1);
                return 0;
            }
            // Stored twice: the pass's own list drives its parts, and the song-wide list lets
            // chordAt look across pass borders.
            placed.chords.push_back({time + span.start, span.length, span.chord});
            chords_.push_back(placed.chords.back());
        }
        passes_.push_back(placed);
        time = placed.end;
    }
    if (passes_.empty()) {
        error = "the song has no form";
        return 0;
    }
    codaStart_ = time;
    endNotes_ = codaStart_ + song_.codaBars * bar_;
    endTick_ = endNotes_ + BEAT;
    // The game's clock counts a fifth of the tempo in ticks a period, in eight bits.
    auto playable = [](int bpm) { return bpm > 0 && bpm <= 5 * 255 && bpm % 5 == 0; };
    if (!playable(song_.bpm)) {
        error = "the tempo is not a multiple of 5 from 5 to 1275";
        return 0;
    }
    for (int bpm : song_.slowing) {
        if (!playable(bpm)) {
            error = "a slowing tempo is not a multiple of 5 from 5 to 1275";
            return 0;
        }
    }
    return 1;
}

// A section that returns in the form adds its notes again at the new position, with the words of
// that pass.
int Arranger::placeMelody(std::string& error) {
    for (const PlacedPass& p : passes_) {
        const Line& line = sections_[p.pass->section].melody;
        for (const Note& note : line.notes) {
            melody_.push_back({p.start + note.start, note.length, note.pitch});
        }
        if (!placeWords(p, line, error)) {
            return 0;
        }
    }
    // A pass with a pickup begins before the end of the one ahead of it, so the notes may have
    // been gathered out of order. melodyAt and the overlap test below need them sorted.
    std::stable_sort(melody_.begin(), melody_.end(),
                     [](const Note& a, const Note& b) { return a.start < b.start; });
    for (size_t i = 0; i < melody_.size(); ++i) {
        const Note& note = melody_[i];
        // The range applies to the pitch as written in the file, after MELODY_OFFSET, not to the
        // sung pitch that the error names.
        int written = note.pitch + MELODY_OFFSET;
        int barNumber = note.start / bar_ + 1;
        if (note.start < 0) {
            error = "the tune starts before the song";
            return 0;
        }
        if (written < LOWEST_MELODY_NOTE || written > HIGHEST_MELODY_NOTE) {
            error = "tune note " + std::to_string(note.pitch) + " in bar " +
                    std::to_string(barNumber) + " is off the keyboard";
            return 0;
        }
        if (i + 1 < melody_.size() && note.start + note.length > melody_[i + 1].start) {
            error = "tune notes overlap in bar " + std::to_string(barNumber);
            return 0;
        }
    }
    // The last note is held to the end of the final chord.
    if (!melody_.empty() && melody_.back().start + melody_.back().length >= codaStart_ - bar_) {
        // This covers a tune that reaches the last bar before the coda. In 4/4 with the coda at
        // tick 38400, a tune ending at 36480 or later is stretched; one that ends sooner keeps its
        // length.
        melody_.back().length = endNotes_ - melody_.back().start;
    }
    for (const Note& note : melody_) {
        add(MELODY_CHANNEL, note.start, note.length, note.pitch + MELODY_OFFSET, MELODY_VELOCITY);
    }
    return 1;
}

// One lyric event for each syllable, on its note's sung time; a note that carries on a syllable
// has none.
int Arranger::placeWords(const PlacedPass& p, const Line& line, std::string& error) {
    std::vector<Syllable> syllables;
    std::string what;
    const std::string where =
        std::string("the words of ") + (p.pass->label[0] != '\0' ? p.pass->label : p.pass->section);
    if (!parseWords(p.pass->words, syllables, what)) {
        error = where + ": " + what;
        return 0;
    }
    if (syllables.empty()) {
        return 1;
    }
    // Held syllables count too: a slur takes one entry for each further note, so entries and notes
    // pair up by index.
    if (syllables.size() != line.notes.size()) {
        error = where + " have " + std::to_string(syllables.size()) + " syllables and slurs for " +
                std::to_string(line.notes.size()) + " notes";
        return 0;
    }
    for (size_t i = 0; i < syllables.size(); ++i) {
        const Syllable& s = syllables[i];
        if (s.held) {
            continue;
        }
        std::string text = s.text;
        // In karaoke MIDI files a backslash opens a new verse and a slash a new line. The first
        // syllable of a labelled pass gets the backslash even when it also opens a line.
        if (i == 0 && p.pass->label[0] != '\0') {
            text = "\\" + text;
        } else if (s.newLine) {
            text = "/" + text;
        } else if (s.newWord) {
            text = " " + text;
        }
        lyricLines_ += s.newLine ? 1 : 0;
        lyrics_.push_back({p.start + line.notes[i].start, text});
    }
    return 1;
}

// The end tick is exclusive, so where two notes touch the later one is found. In a rest the result
// is null. Stopping at the first later note relies on melody_ being sorted.
const Note* Arranger::melodyAt(int tick) const {
    for (const Note& note : melody_) {
        if (note.start <= tick && tick < note.start + note.length) {
            return &note;
        }
        if (note.start > tick) {
            break;
        }
    }
    return nullptr;
}

// Gives the latest note begun by this tick, even if it has stopped sounding, and null when there
// is none. It counts on the bass having been added in time order, as bassPart does.
const Placed* Arranger::bassAt(int tick) const {
    const Placed* found = nullptr;
    for (const Placed& note : parts_[BASS_CHANNEL]) {
        if (note.start <= tick) {
            found = &note;
        }
    }
    return found;
}

// A tick past the last chord gets that last chord, so callers may ask about the end of the song.
const Span* Arranger::chordAt(int tick) const {
    for (const Span& span : chords_) {
        if (span.start <= tick && tick < span.end()) {
            return &span;
        }
    }
    return chords_.empty() ? nullptr : &chords_.back();
}

// Uses the chord's bass, which differs from its root in a slash chord. From a last note of 46 the
// target is (92 + 39) / 3 = 43. As this moves lastBass_, bassPart calls it once a chord.
int Arranger::root(const Chord& chord) {
    // Near the last bass note, pulled a little toward the middle of the bass register.
    int target = (lastBass_ * 2 + 39) / 3;
    lastBass_ = nearestPitch(chord.bass, target, song_.bass.low, song_.bass.high);
    return lastBass_;
}

// A step into the next chord's bass note, from the side the line is on: a note of the scale or
// of the chord that sounds now, not the one just played, not grinding against the tune; the
// chord's fifth when there is none.
int Arranger::approach(const Chord& current, const Chord& next, int previous, int tick,
                       int fallback) const {
    int target = nearestPitch(next.bass, lastBass_, song_.bass.low, song_.bass.high);
    // Seven semitones for each sharp: one sharp gives 7 (G), one flat gives 5 (F).
    int tonic = mod12(7 * song_.keyFifths);
    auto inScale = [&](int p) {
        static const int major[] = {0, 2, 4, 5, 7, 9, 11};
        return std::find(std::begin(major), std::end(major), mod12(p - tonic)) != std::end(major);
    };
    const Note* sung = melodyAt(tick);
    // Semitone before whole tone, and the line's own side before the other. From 43 to a target of
    // 36 the order is 37, 38, 35, 34; in C major 37 is passed over unless the chord contains it,
    // and 38 is next.
    int side = previous > target ? 1 : -1;
    for (int step : {side, 2 * side, -side, -2 * side}) {
        int p = target + step;
        // Intervals are taken within an octave: 1 and 11 are semitone clashes, 6 is the tritone.
        // In a rest the 0 passes.
        int against = sung != nullptr ? mod12(sung->pitch - p) : 0;
        bool ofChord =
            std::find(current.tones.begin(), current.tones.end(), mod12(p)) != current.tones.end();
        if ((inScale(p) || ofChord) && p != previous && against != 1 && against != 11 &&
            against != 6) {
            return p;
        }
    }
    return fallback;
}

int Arranger::fifthBelow(int rootPitch, const Chord& chord) const {
    // A slash chord alternates with its root; any other with its fifth, below when there is room.
    int pc = chord.bass != chord.root ? chord.root
                                      : (chord.tones.size() > 2 ? chord.tones[2] : chord.root);
    // Over a root at 36 the fifth lies at 31, or at 43 when 31 is below the register. If the
    // wanted tone is of the same class as the note given, the search starts from the octave below
    // it.
    int below = rootPitch - mod12(rootPitch - pc);
    if (below == rootPitch) {
        below -= 12;
    }
    return below >= song_.bass.low ? below : below + 12;
}

void Arranger::bassPart(const PlacedPass& p) {
    const Pass& pass = *p.pass;
    const double base = BASS_VELOCITY;
    for (size_t i = 0; i < p.chords.size(); ++i) {
        const Span& s = p.chords[i];
        // This can be the first chord of the next pass, so a walking line also leads over the
        // border. At the end of the form chordAt gives the last chord again, whose bass is
        // unchanged, and no approach is played.
        const Span* next = chordAt(s.end());
        if (s.end() >= endNotes_ || next == &s) {
            next = nullptr;
        }
        int r = root(s.chord);
        switch (pass.bass) {
            case Bass::none:
                return;
            case Bass::hold:
                // A long chord is struck again at each bar line: four beats from the middle of a
                // 4/4 bar become two notes of two beats.
                for (int t = s.start; t < s.end();) {
                    int end = std::min(s.end(), (t / bar_ + 1) * bar_);
                    add(BASS_CHANNEL, t, end - t, r, velocityOf(base, pass.dynamic));
                    t = end;
                }
                break;
            case Bass::halves: {
                int unit = song_.beatsPerBar == 4 ? 2 * BEAT : bar_;
                int k = 0;
                for (int t = s.start; t < s.end(); t += unit, ++k) {
                    int pitch = k % 2 == 0 ? r : fifthBelow(r, s.chord);
                    double accent = t % bar_ == 0 ? 1.0 : 0.92;
                    add(BASS_CHANNEL, t, std::min(unit, s.end() - t) - SIXTEENTH / 2, pitch,
                        velocityOf(base, pass.dynamic, accent));
                }
                break;
            }
            case Bass::walk: {
                // A note on every beat of the chord, and one at its start when a passing chord
                // comes between the beats.
                std::vector<int> times;
                // Rounding down and adding a beat returns to the beat grid: from 720 the times are
                // 720, 960, 1440.
                for (int t = s.start; t < s.end(); t = (t / BEAT + 1) * BEAT) {
                    times.push_back(t);
                }
                int beats = static_cast<int>(times.size());
                // tones[1] and tones[2] serve as third and fifth, measured upward from the bass
                // note, so this style needs chords of at least two tones. With the bass at 36 and
                // tones 0, 4, 7 they are 40 and 43.
                int third = r + mod12(s.chord.tones[1] - r);
                int fifth = r + mod12((s.chord.tones.size() > 2 ? s.chord.tones[2] : r) - r);
                int previous = r;
                for (int k = 0; k < beats; ++k) {
                    int t = times[k];
                    int until = k + 1 < beats ? times[k + 1] : s.end();
                    int inBar = (t % bar_) / BEAT;
                    int pitch = r;
                    // The approach takes the chord's last beat, but not its sole note, which has
                    // to state the bass, and not when the next bass is of the same pitch class.
                    if (k == beats - 1 && k > 0 && next != nullptr &&
                        mod12(next->chord.bass) != mod12(s.chord.bass)) {
                        pitch = approach(s.chord, next->chord, previous, t, fifth);
                    } else if (k > 0) {
                        // Indexed by the beat in the bar and not by k, so a chord that enters on
                        // beat three goes on with the third on beat four.
                        static const int shape[] = {0, 1, 2, 1};
                        int step = shape[inBar % 4];
                        pitch = step == 0 ? r : step == 1 ? third : fifth;
                    }
                    double accent = inBar == 0 ? 1.0 : 0.88;
                    add(BASS_CHANNEL, t, std::min(BEAT, until - t) - SIXTEENTH / 2, pitch,
                        velocityOf(base, pass.dynamic, accent));
                    previous = pitch;
                }
                break;
            }
            case Bass::waltz: {
                int k = 0;
                for (int t = s.start; t < s.end(); t += bar_, ++k) {
                    int pitch = k % 2 == 0 ? r : fifthBelow(r, s.chord);
                    add(BASS_CHANNEL, t, std::min(BEAT + EIGHTH, s.end() - t), pitch,
                        velocityOf(base, pass.dynamic));
                }
                break;
            }
            case Bass::march: {
                // The loop steps through the chord by beats, but sounds its first note and those
                // at a bar's start or middle. In 3/4 there is no middle beat, so the fifth is left
                // out.
                for (int t = s.start; t < s.end(); t += BEAT) {
                    // A chord's first beat has its root; the middle of the bar the fifth.
                    int pos = t % bar_;
                    // A passing chord shorter than a beat ends its note in time.
                    int length = std::min(BEAT - SIXTEENTH, s.end() - t - SIXTEENTH / 2);
                    if (pos == 0 || t == s.start) {
                        add(BASS_CHANNEL, t, length, r,
                            velocityOf(base, pass.dynamic, pos == 0 ? 1.0 : 0.9));
                    } else if (song_.beatsPerBar != 3 && pos == bar_ / 2) {
                        add(BASS_CHANNEL, t, length, fifthBelow(r, s.chord),
                            velocityOf(base, pass.dynamic, 0.9));
                    }
                }
                break;
            }
        }
    }
}

// Close-position voicings of the chord within the voice's register; the one that moves least
// from `previous` (or sits nearest the middle of the register at the start).
std::vector<int> Arranger::voicing(const Chord& chord, const std::vector<int>& previous,
                                   const Voice& v) {
    std::vector<int> tones = chord.tones;
    if (tones.size() > 4) {
        tones.erase(tones.begin() + 2);  // a ninth chord leaves out its fifth
    }
    const int n = static_cast<int>(tones.size());
    std::vector<int> best;
    double bestCost = std::numeric_limits<double>::max();
    const double middle = (v.low + v.high) / 2.0;
    for (int first = 0; first < n; ++first) {
        // Each tone takes a turn at the bottom, in each octave the register allows, which yields
        // the inversions.
        for (int bottom = v.low; bottom <= v.high; ++bottom) {
            if (mod12(bottom) != tones[first]) {
                continue;
            }
            std::vector<int> pitches = {bottom};
            // Each further tone goes to the next higher pitch of its class, so from 52 the tones
            // 4, 7, 0 stack as 52, 55, 60. Tones must lie within 0 to 11, or the search for one
            // would not end.
            for (int k = 1; k < n; ++k) {
                int pc = tones[(first + k) % n];
                int p = pitches.back() + 1;
                while (mod12(p) != pc) {
                    ++p;
                }
                pitches.push_back(p);
            }
            if (pitches.back() > v.high) {
                continue;
            }
            std::sort(pitches.begin(), pitches.end());
            double cost = 0;
            double mean = 0;
            for (int p : pitches) {
                mean += p;
            }
            mean /= n;
            // The cost sums how far each new pitch is from the closest old one. From 60 64 67 to F
            // major, 60 65 69 costs 0 + 1 + 2 and 65 69 72 costs 1 + 2 + 5. The small pull to the
            // middle keeps a run of such moves from drifting away.
            if (previous.empty()) {
                cost = std::abs(mean - middle);
            } else {
                for (int p : pitches) {
                    int nearest = std::numeric_limits<int>::max();
                    for (int q : previous) {
                        nearest = std::min(nearest, std::abs(p - q));
                    }
                    cost += nearest;
                }
                cost += 0.3 * std::abs(mean - middle);
            }
            if (cost < bestCost) {
                bestCost = cost;
                best = pitches;
            }
        }
    }
    // Empty when nothing fits the register; prepare has refused such songs.
    return best;
}

// Sounds `pitches` from `start`; a pitch that is already sounding up to `start` is held on.
void Arranger::holdChord(int channel, const std::vector<int>& pitches, int start, int length,
                         int velocity) {
    std::vector<Placed>& notes = parts_[channel];
    for (int pitch : pitches) {
        bool held = false;
        // The search goes back over the last eight notes: up to four added for this chord and up
        // to four of the one before. A tone with eight newer notes after it in the list is struck
        // afresh.
        for (size_t k = notes.size(); k-- > 0 && notes.size() - k <= 8;) {
            if (notes[k].pitch == pitch && notes[k].start + notes[k].length == start) {
                notes[k].length += length;
                held = true;
                break;
            }
        }
        if (!held) {
            add(channel, start, length, pitch, velocity);
        }
    }
}

void Arranger::padPart(const PlacedPass& p) {
    const Pass& pass = *p.pass;
    if (pass.pad == Pad::none) {
        return;
    }
    for (const Span& s : p.chords) {
        // Voiced from the chord before, also over a pass border, so that common tones tend to stay
        // in place and holdChord can lengthen them.
        padVoicing_ = voicing(s.chord, padVoicing_, song_.pad);
        holdChord(PAD_CHANNEL, padVoicing_, s.start, s.length,
                  velocityOf(PAD_VELOCITY, pass.dynamic));
    }
}

void Arranger::compPart(const PlacedPass& p) {
    const Pass& pass = *p.pass;
    const double base = COMP_VELOCITY;
    for (const Span& s : p.chords) {
        if (pass.comp == Comp::none) {
            return;
        }
        compVoicing_ = voicing(s.chord, compVoicing_, song_.comp);
        auto hit = [&](int t, int length, double accent) {
            for (int pitch : compVoicing_) {
                add(COMP_CHANNEL, t, length, pitch, velocityOf(base, pass.dynamic, accent));
            }
        };
        switch (pass.comp) {
            case Comp::none:
                break;
            case Comp::hold:
                for (int t = s.start; t < s.end();) {
                    int end = std::min(s.end(), (t / bar_ + 1) * bar_);
                    hit(t, end - t, 0.9);
                    t = end;
                }
                break;
            case Comp::block:
                for (int t = s.start; t < s.end(); t += BEAT) {
                    hit(t, std::min(BEAT - SIXTEENTH, s.end() - t - SIXTEENTH / 2),
                        t % bar_ == 0 ? 1.0 : 0.85);
                }
                break;
            case Comp::offbeat:
            case Comp::waltz:
                // Stepping in eighths from the chord's start lets a chord that enters on an eighth
                // between beats still meet the beats after it.
                for (int t = s.start; t < s.end(); t += EIGHTH) {
                    int pos = t % bar_;
                    bool on = false;
                    int length = BEAT - SIXTEENTH;
                    if (song_.beatsPerBar == 3) {
                        on = pos == BEAT || pos == 2 * BEAT;
                    } else if (song_.beatsPerBar == 2 && pass.comp == Comp::offbeat) {
                        on = pos % BEAT == EIGHTH;
                        length = EIGHTH - SIXTEENTH / 2;
                    } else {
                        on = pos % (2 * BEAT) == BEAT;
                    }
                    if (on) {
                        hit(t, std::min(length, s.end() - t - SIXTEENTH / 2),
                            pos == BEAT ? 0.95 : 0.85);
                    }
                }
                break;
            case Comp::arpeggio: {
                std::vector<int> tones = compVoicing_;
                // The twelve semitones under the register hold each pitch class once, so the bass
                // is found there and lies below the voicing.
                int low = nearestPitch(s.chord.bass, song_.comp.low - 7, song_.comp.low - 12,
                                       song_.comp.low - 1);
                tones.insert(tones.begin(), low);
                // At least two, as prepare has made sure of a voicing; with one tone the cycle
                // below would be 0 and the remainder undefined.
                const int n = static_cast<int>(tones.size());
                // A chord that comes between the beats carries on the broken chord where it
                // stands; one on a beat starts it again from the bass.
                int k = s.start % BEAT == 0 ? 0 : arpeggioStep_;
                for (int t = s.start; t < s.end(); t += EIGHTH, ++k) {
                    // Up and down: 0 1 2 3 2 1 0 1 ... over the tones.
                    int cycle = 2 * (n - 1);
                    // With four tones the cycle is 6: step 3 is the top, and steps 4 and 5 come
                    // back as indexes 2 and 1.
                    int step = k % cycle;
                    int index = step < n ? step : cycle - step;
                    double accent = t % bar_ == 0 ? 1.0 : (t % BEAT == 0 ? 0.9 : 0.8);
                    // Each tone rings on a little, but not into the next chord.
                    add(COMP_CHANNEL, t, std::min(3 * EIGHTH, s.end() - t), tones[index],
                        velocityOf(base, pass.dynamic, accent));
                }
                arpeggioStep_ = k;
                break;
            }
        }
    }
}

// One note every half bar (every bar in 3/4 and 2/4), chosen among the chord tones of the
// counter register so that the line moves by small steps, sits above the tune without doubling it
// or grinding against it, and avoids parallel octaves and fifths with the bass.
void Arranger::descantPart(const PlacedPass& p) {
    const Pass& pass = *p.pass;
    const int unit = song_.beatsPerBar == 4 ? 2 * BEAT : bar_;
    struct Piece {
        int start;
        int length;
        const Chord* chord;
    };
    std::vector<Piece> pieces;
    for (const Span& s : p.chords) {
        for (int t = s.start; t < s.end();) {
            int end = std::min(s.end(), (t / unit + 1) * unit);
            pieces.push_back({t, end - t, &s.chord});
            t = end;
        }
    }
    // The descant keeps to the lower part of the counter register; the top is for short runs.
    const int low = song_.counter.low;
    const int high = std::min(song_.counter.high, low + DESCANT_SPAN);
    const double middle = (low + high) / 2.0;
    // The line is found as a cheapest path: cost[i][j] is the least total of a line that ends on
    // candidates[i][j], and from[i][j] is the candidate of piece i - 1 it came through. Picking
    // the best note piece by piece could lead into a corner that costs more later.
    std::vector<std::vector<int>> candidates(pieces.size());
    std::vector<std::vector<double>> cost(pieces.size());
    std::vector<std::vector<int>> from(pieces.size());

    auto nodeCost = [&](const Piece& piece, int c) {
        double total = 0;
        const std::vector<int>& tones = piece.chord->tones;
        // The position in the chord's tone list: 0 the root, 1 the third, 2 the fifth. A third
        // earns a bonus, and a fifth costs most.
        int role =
            static_cast<int>(std::find(tones.begin(), tones.end(), mod12(c)) - tones.begin());
        total += role == 1 ? -1.0 : role == 0 ? 0.0 : role == 2 ? 0.4 : 0.2;
        total += 0.25 * std::abs(c - middle);
        if (const Note* m = melodyAt(piece.start)) {
            // Reduced to an octave, so the distance above or below the tune does not matter, just
            // the kind of interval: a semitone clash costs 6, a doubling 2.5.
            int i = mod12(c - m->pitch);
            total += i == 0                ? 2.5
                     : (i == 1 || i == 11) ? 6.0
                     : (i == 2 || i == 10) ? 1.5
                     : i == 6              ? 1.0
                                           : 0.0;
        }
        for (const Note& m : melody_) {
            if (m.start > piece.start && m.start < piece.start + piece.length) {
                int i = mod12(c - m.pitch);
                total += (i == 1 || i == 11) ? 1.5 : i == 0 ? 0.5 : 0.0;
            }
        }
        return total;
    };
    auto edgeCost = [&](int a, int b, int at, int bt) {
        int d = std::abs(b - a);
        // Indexed by the leap in semitones: steps of 1 or 2 are free, a repeated note costs 0.8, a
        // tritone more than a fifth, and anything over an octave 8.
        static const double step[] = {0.8, 0, 0, 0.6, 0.6, 1.5, 3, 2, 3.5, 3.5, 6, 6, 3};
        double total = d <= 12 ? step[d] : 8.0;
        const Placed* ba = bassAt(at);
        const Placed* bb = bassAt(bt);
        // Parallels need both lines to move. Counter 72 to 74 over bass 36 to 38 goes from octave
        // to octave and costs 3 more. Where the bass has no note yet, nothing is compared.
        if (ba != nullptr && bb != nullptr && a != b && ba->pitch != bb->pitch) {
            int ia = mod12(a - ba->pitch);
            int ib = mod12(b - bb->pitch);
            if (ia == ib && (ia == 0 || ia == 7)) {
                total += 3.0;
            }
        }
        return total;
    };

    for (size_t i = 0; i < pieces.size(); ++i) {
        for (int c = low; c <= high; ++c) {
            const std::vector<int>& tones = pieces[i].chord->tones;
            if (std::find(tones.begin(), tones.end(), mod12(c)) != tones.end()) {
                candidates[i].push_back(c);
            }
        }
        cost[i].assign(candidates[i].size(), std::numeric_limits<double>::max());
        from[i].assign(candidates[i].size(), -1);
        for (size_t j = 0; j < candidates[i].size(); ++j) {
            int c = candidates[i][j];
            double own = nodeCost(pieces[i], c);
            // The first piece has no leap to weigh; the line is free to start anywhere in its
            // range, whatever the last pass ended on.
            if (i == 0) {
                cost[i][j] = own;
                continue;
            }
            for (size_t k = 0; k < candidates[i - 1].size(); ++k) {
                double total =
                    cost[i - 1][k] +
                    edgeCost(candidates[i - 1][k], c, pieces[i - 1].start, pieces[i].start) + own;
                if (total < cost[i][j]) {
                    cost[i][j] = total;
                    from[i][j] = static_cast<int>(k);
                }
            }
        }
    }
    // Has to come before the index of the last piece, which would wrap round at a size of 0.
    if (pieces.empty()) {
        return;
    }
    std::vector<int> chosen(pieces.size());
    size_t last = pieces.size() - 1;
    int index = static_cast<int>(std::min_element(cost[last].begin(), cost[last].end()) -
                                 cost[last].begin());
    // Walks back from the cheapest end through the from table. After piece 0 the index becomes -1
    // and is not used again.
    for (size_t i = last + 1; i-- > 0;) {
        chosen[i] = candidates[i][static_cast<size_t>(index)];
        index = from[i][static_cast<size_t>(index)];
    }
    for (size_t i = 0; i < pieces.size(); ++i) {
        std::vector<Placed>& notes = parts_[COUNTER_CHANNEL];
        // The same pitch again is held rather than struck.
        if (i > 0 && chosen[i] == chosen[i - 1] && !notes.empty() &&
            notes.back().start + notes.back().length == pieces[i].start) {
            notes.back().length += pieces[i].length;
            continue;
        }
        add(COUNTER_CHANNEL, pieces[i].start, pieces[i].length, chosen[i],
            velocityOf(COUNTER_VELOCITY, pass.dynamic, pieces[i].start % bar_ == 0 ? 1.0 : 0.92));
    }
    lastCounter_ = chosen.back();
}

// Where the tune holds a note for two beats or more, or rests, a short run of chord tones in
// eighths answers it, leading into the tune's next note.
void Arranger::fillsPart(const PlacedPass& p) {
    const Pass& pass = *p.pass;
    const Voice& v = song_.counter;
    struct Gap {
        int start;
        int end;
    };
    std::vector<Gap> gaps;
    std::vector<const Note*> inPass;
    // A pickup to the next pass begins inside this one and counts here, so a run makes way for it.
    for (const Note& m : melody_) {
        if (m.start >= p.start && m.start < p.end) {
            inPass.push_back(&m);
        }
    }
    auto nextStart = [&](int tick) {
        for (const Note& m : melody_) {
            if (m.start > tick) {
                return m.start;
            }
        }
        return p.end;
    };
    if (inPass.empty()) {
        gaps.push_back({p.start, p.end});
    } else {
        if (inPass.front()->start - p.start >= 2 * BEAT) {
            gaps.push_back({p.start, inPass.front()->start});
        }
        // The run starts a beat after the tune's note and ends at the next one, within the pass.
        for (const Note* m : inPass) {
            int end = std::min(nextStart(m->start), p.end);
            // Measured from start to start, so a long note and a short one followed by a rest are
            // treated alike.
            if (end - m->start >= 2 * BEAT) {
                gaps.push_back({m->start + BEAT, end});
            }
        }
    }
    for (const Gap& gap : gaps) {
        int start = gap.start;
        const int most = 6 * EIGHTH;
        // The end of the gap is kept, so the run still leads into the tune: a gap from 0 to 3840
        // is filled from 2400.
        if (gap.end - start > most) {
            start = gap.end - most;
        }
        // Rounded up to the eighth grid: 1000 becomes 1200. What is left may then be under a beat,
        // which is too short for a run.
        start = (start + EIGHTH - 1) / EIGHTH * EIGHTH;
        if (gap.end - start < BEAT) {
            continue;
        }
        // Each run starts between where the last one ended and the middle of the register, and
        // heads for the middle, so that the runs do not drift to one end.
        const int middle = (v.low + v.high) / 2;
        // If the last run ended on 84 and the middle is 72, this one aims at 78 and goes down.
        // fillUp_ decides when the point is the middle itself.
        int pitch = lastCounter_ >= 0 ? (lastCounter_ + middle) / 2 : middle;
        bool up = pitch < middle || (pitch == middle && fillUp_);
        fillUp_ = !fillUp_;
        bool first = true;
        for (int t = start; t < gap.end; t += EIGHTH) {
            const Span* span = chordAt(t);
            if (span == nullptr) {
                break;
            }
            const std::vector<int>& tones = span->chord.tones;
            auto isTone = [&](int q) {
                return std::find(tones.begin(), tones.end(), mod12(q)) != tones.end();
            };
            int q = pitch;
            if (first) {
                // Start on the chord tone nearest to that point, but not on the last run's
                // final note.
                int best = -1;
                for (int c = v.low; c <= v.high; ++c) {
                    if (isTone(c) && c != lastCounter_ &&
                        (best < 0 || std::abs(c - pitch) < std::abs(best - pitch))) {
                        best = c;
                    }
                }
                q = best;
            } else {
                // Looks for the next chord tone in the current direction and turns round at the
                // edge of the register. If neither direction has one, the pitch is repeated.
                for (int tries = 0; tries < 2; ++tries) {
                    q = pitch + (up ? 1 : -1);
                    while (q >= v.low && q <= v.high && !isTone(q)) {
                        q += up ? 1 : -1;
                    }
                    if (q >= v.low && q <= v.high) {
                        break;
                    }
                    up = !up;
                    q = pitch;
                }
            }
            if (q < 0) {
                break;
            }
            // The last note is cut at the end of the gap, as that need not lie on the eighth grid.
            bool lastNote = t + EIGHTH >= gap.end;
            int length = lastNote ? gap.end - t : EIGHTH;
            add(COUNTER_CHANNEL, t, length, q,
                velocityOf(COUNTER_VELOCITY, pass.dynamic, first ? 1.0 : 0.88));
            pitch = q;
            first = false;
        }
        lastCounter_ = pitch;
    }
}

void Arranger::writtenCounterPart(const PlacedPass& p) {
    const Line& line = sections_[p.pass->section].counter;
    // A pickup lies before p.start; prepare has checked that it does not fall before the song.
    for (const Note& note : line.notes) {
        add(COUNTER_CHANNEL, p.start + note.start, note.length, note.pitch,
            velocityOf(COUNTER_VELOCITY, p.pass->dynamic,
                       (p.start + note.start) % bar_ == 0 ? 1.0 : 0.92));
        lastCounter_ = note.pitch;
    }
}

// The grid has four characters a beat, so its length has to match the bar: 16, 12 or 8.
struct DrumLine {
    int note;
    const char* grid;  // sixteenths of one bar: X accent, x normal, o soft, - silent
};

std::vector<DrumLine> drumPattern(Drums style, int beatsPerBar, bool fill) {
    // Metre and style share one number, 403 for style 3 in 4/4, which works while style values
    // stay below 100. Pairs without a pattern, such as a waltz in 4/4, give no drums.
    switch (beatsPerBar * 100 + static_cast<int>(style)) {
        case 400 + static_cast<int>(Drums::sleigh):
            return {{JINGLE_BELL, "X-x-x-x-X-x-x-x-"},
                    {KICK, "x-------x-------"},
                    {SNARE, fill ? "----x-----x-xxxx" : "----x-------x---"}};
        case 400 + static_cast<int>(Drums::bells):
            return {{JINGLE_BELL, fill ? "x---x---x-x-xxxx" : "x---x---x---x---"},
                    {KICK, "x---------------"}};
        case 400 + static_cast<int>(Drums::march):
            return {{SNARE, fill ? "x---x---x-x-xxxx" : "x---o-o-x---o-o-"},
                    {KICK, "x-------x-------"}};
        case 400 + static_cast<int>(Drums::tambourine):
            return {{TAMBOURINE, fill ? "----x-----x-x-x-" : "----x-------x---"},
                    {KICK, "x-------o-------"}};
        case 300 + static_cast<int>(Drums::waltz):
            return {{KICK, "x-----------"}, {CLOSED_HAT, fill ? "----x---x-x-" : "----x---x---"}};
        case 300 + static_cast<int>(Drums::tambourine):
            return {{KICK, "x-----------"}, {TAMBOURINE, fill ? "----x-x-x-x-" : "----x---x---"}};
        case 300 + static_cast<int>(Drums::bells):
            return {{JINGLE_BELL, fill ? "x---x---x-xx" : "x---x---x---"}};
        case 200 + static_cast<int>(Drums::march):
            return {{SNARE, fill ? "x-x-xxxx" : "x---o-o-"}, {KICK, "x-------"}};
        case 200 + static_cast<int>(Drums::bells):
            return {{JINGLE_BELL, fill ? "x-x-xxxx" : "x---x---"}};
        default:
            return {};
    }
}

void Arranger::drumPart(const PlacedPass& p, bool lastPass) {
    const Pass& pass = *p.pass;
    if (pass.crash) {
        add(DRUM_CHANNEL, p.start, BEAT, CRASH, velocityOf(0.96 * DRUM_VELOCITY, pass.dynamic));
    }
    for (int barStart = p.start; barStart < p.end; barStart += bar_) {
        // The bar before the ending keeps its plain pattern; the coda has a cymbal of its own.
        bool fill = pass.fill && barStart + bar_ == p.end && !lastPass;
        for (const DrumLine& line : drumPattern(pass.drums, song_.beatsPerBar, fill)) {
            for (int k = 0; line.grid[k] != '\0'; ++k) {
                char c = line.grid[k];
                double level = c == 'X' ? 1.0 : c == 'x' ? 0.8 : c == 'o' ? 0.56 : 0.0;
                if (level > 0) {
                    add(DRUM_CHANNEL, barStart + k * SIXTEENTH, SIXTEENTH, line.note,
                        velocityOf(DRUM_VELOCITY * level, pass.dynamic));
                }
            }
        }
    }
}

// The parts of the last pass end on its last chord; a part that was switched off there stays
// silent. With no coda bars nothing is added.
void Arranger::coda() {
    const PlacedPass& last = passes_.back();
    const Pass& pass = *last.pass;
    const Chord& chord = last.chords.back().chord;
    const int length = endNotes_ - codaStart_;
    if (length <= 0) {
        return;
    }
    if (pass.bass != Bass::none) {
        // Aiming five semitones lower makes the line tend to sink at the close: from 43 a final C
        // goes to 36, not 48, if the register reaches that far.
        int pitch = nearestPitch(chord.bass, lastBass_ - 5, song_.bass.low, song_.bass.high);
        add(BASS_CHANNEL, codaStart_, length, pitch, velocityOf(BASS_VELOCITY, pass.dynamic));
    }
    if (pass.pad != Pad::none) {
        padVoicing_ = voicing(chord, padVoicing_, song_.pad);
        holdChord(PAD_CHANNEL, padVoicing_, codaStart_, length,
                  velocityOf(PAD_VELOCITY, pass.dynamic));
    }
    if (pass.comp != Comp::none) {
        // The final chord rolled upward, every tone held to the end.
        compVoicing_ = voicing(chord, compVoicing_, song_.comp);
        std::vector<int> tones = compVoicing_;
        tones.insert(tones.begin(), nearestPitch(chord.bass, song_.comp.low - 7,
                                                 song_.comp.low - 12, song_.comp.low - 1));
        int t = codaStart_;
        for (int pitch : tones) {
            add(COMP_CHANNEL, t, endNotes_ - t, pitch, velocityOf(COMP_VELOCITY, pass.dynamic));
            t += SIXTEENTH / 2;
        }
    }
    if (pass.counter != Counter::none && lastCounter_ >= 0) {
        int best = -1;
        for (size_t k = 0; k < 2 && k < chord.tones.size(); ++k) {
            int c =
                nearestPitch(chord.tones[k], lastCounter_, song_.counter.low, song_.counter.high);
            if (best < 0 || std::abs(c - lastCounter_) < std::abs(best - lastCounter_)) {
                best = c;
            }
        }
        add(COUNTER_CHANNEL, codaStart_, length, best, velocityOf(COUNTER_VELOCITY, pass.dynamic));
    }
    if (pass.drums != Drums::none || pass.crash) {
        add(DRUM_CHANNEL, codaStart_, BEAT, CRASH, velocityOf(DRUM_VELOCITY, pass.dynamic));
        add(DRUM_CHANNEL, codaStart_, SIXTEENTH, KICK, velocityOf(COMP_VELOCITY, pass.dynamic));
    }
}

void Arranger::resolveOverlaps() {
    // A channel cannot sound one pitch twice: a note that is still ringing when the same pitch
    // is struck again ends there.
    for (std::vector<Placed>& notes : parts_) {
        // Sorting by pitch first puts notes that can collide next to each other. A note of 720
        // ticks at 0 is cut to 480 when its pitch returns at 480; the arpeggio, whose tones ring
        // on past the next ones, depends on this. Without it the first note's off could silence
        // the second.
        std::stable_sort(notes.begin(), notes.end(), [](const Placed& a, const Placed& b) {
            return a.pitch != b.pitch ? a.pitch < b.pitch : a.start < b.start;
        });
        std::vector<Placed> kept;
        for (const Placed& note : notes) {
            if (!kept.empty() && kept.back().pitch == note.pitch &&
                kept.back().start + kept.back().length > note.start) {
                kept.back().length = note.start - kept.back().start;
                if (kept.back().length <= 0) {
                    kept.pop_back();
                }
            }
            kept.push_back(note);
        }
        std::stable_sort(kept.begin(), kept.end(),
                         [](const Placed& a, const Placed& b) { return a.start < b.start; });
        notes = kept;
    }
}

std::vector<Track> Arranger::tracks() const {
    std::vector<Track> out;
    // The first track holds no notes: title, metre, key, tempi and markers for the whole file go
    // here. In a MIDI file 0x03 is a track name, 0x01 plain text and 0x06 a marker.
    Track conductor;
    conductor.text(0, 0x03, song_.title);
    conductor.text(0, 0x01,
                   song_.source[0] != '\0'
                       ? std::string(song_.source) + ". Arranged for Snowtone."
                       : std::string("Traditional melody, public domain. Arranged for Snowtone."));
    conductor.timeSignature(0, song_.beatsPerBar);
    conductor.keySignature(0, song_.keyFifths, false);
    for (const TempoChange& change : tempi()) {
        conductor.tempo(change.tick, change.microsecondsPerQuarter);
    }
    for (const PlacedPass& p : passes_) {
        if (p.pass->label[0] != '\0') {
            conductor.text(p.start, 0x06, p.pass->label);
        }
    }
    conductor.text(codaStart_, 0x06, "Ending");
    out.push_back(conductor);

    struct Part {
        int channel;
        const char* name;
        const Voice* voice;
        int reverb;
    };
    const Part parts[] = {
        {MELODY_CHANNEL, "Melody", &song_.melody, 0},
        {BASS_CHANNEL, "Bass", &song_.bass, 20},
        {PAD_CHANNEL, "Chords", &song_.pad, 56},
        {COMP_CHANNEL, "Accompaniment", &song_.comp, 40},
        {COUNTER_CHANNEL, "Counter-melody", &song_.counter, 56},
        {DRUM_CHANNEL, "Drums", nullptr, 36},
    };
    for (const Part& part : parts) {
        const std::vector<Placed>& notes = parts_[part.channel];
        if (notes.empty()) {
            continue;
        }
        Track track;
        track.text(0, 0x03, part.name);
        if (part.channel == MELODY_CHANNEL) {
            // No controllers on the melody channel: in the game every message there with a
            // non-zero second byte drops a sprite.
            track.program(0, part.channel, part.voice->program);
        } else {
            // 121 resets the channel's controllers and so comes before the ones set here: 7
            // volume, 10 pan, 91 reverb, 93 chorus.
            track.controller(0, part.channel, 121, 0);
            // Drums have no voice entry: their channel gets no program change, takes its volume
            // from the song and sits in the centre, 64.
            if (part.voice != nullptr) {
                track.program(0, part.channel, part.voice->program);
            }
            track.controller(0, part.channel, 7,
                             part.voice != nullptr ? part.voice->volume : song_.drumVolume);
            track.controller(0, part.channel, 10, part.voice != nullptr ? part.voice->pan : 64);
            track.controller(0, part.channel, 91, part.reverb);
            track.controller(0, part.channel, 93, 0);
        }
        for (const Placed& note : notes) {
            track.note(note.start, note.length, part.channel, note.pitch, note.velocity);
        }
        if (part.channel != MELODY_CHANNEL) {
            // All notes off once the final chord has rung out.
            track.controller(endTick_, part.channel, 123, 0);
        }
        out.push_back(track);
        if (part.channel == MELODY_CHANNEL && !lyrics_.empty()) {
            // The words on a track of their own, so that moving the tune's track ahead of the
            // band does not move them.
            Track words;
            words.text(0, 0x03, "Words");
            for (const Lyric& lyric : lyrics_) {
                words.lyric(lyric.tick, lyric.text);
            }
            out.push_back(words);
        }
    }
    return out;
}

std::vector<TempoChange> Arranger::tempi() const {
    std::vector<TempoChange> out = {{0, tempoForGame(song_.bpm)}};
    // The slowing tempi take the last bars, coda included, one bar each. With 34 bars and two
    // tempi, the changes fall at the starts of bars 33 and 34.
    int totalBars = endNotes_ / bar_;
    for (size_t i = 0; i < song_.slowing.size(); ++i) {
        int barIndex = totalBars - static_cast<int>(song_.slowing.size()) + static_cast<int>(i);
        out.push_back({barIndex * bar_, tempoForGame(song_.slowing[i])});
    }
    return out;
}

// Moves the tune MELODY_LEAD_MS earlier in the game's time, through the tempo changes, so that
// each sprite falls into reach as the band plays the note's beat.
int Arranger::leadMelody(const GameClock& clock, std::string& error) {
    const int periods = MELODY_LEAD_MS / SONG_PERIOD_MS;
    // Both ends go through the clock, so a note keeps its length in game time although its ticks
    // may change at a tempo change. melody_ and the lyrics stay at the band's time.
    for (Placed& note : parts_[MELODY_CHANNEL]) {
        int start = clock.earlier(note.start, periods);
        int end = clock.earlier(note.start + note.length, periods);
        if (start < 0) {
            error = "the tune starts too soon to be written " + std::to_string(MELODY_LEAD_MS) +
                    " ms ahead of the band";
            return 0;
        }
        note.start = start;
        note.length = end - start;
    }
    return 1;
}

int Arranger::gameLengthMs(const std::vector<Track>& all, const GameClock& clock) const {
    int last = 0;
    for (const Track& track : all) {
        for (const TrackEvent& e : track.events) {
            // Channel messages and tempo changes set the length; names, words and markers do not.
            // The closing controllers at endTick_ are channel messages and count.
            if (e.bytes[0] < 0xF0 || (e.bytes[0] == 0xFF && e.bytes[1] == 0x51)) {
                last = std::max(last, e.tick);
            }
        }
    }
    return clock.playedMs(last);
}

int Arranger::run(Bytes& file, Summary& summary, std::string& error) {
    // On an error the file and summary are left alone, as they are not touched before the last
    // check has passed.
    if (!prepare(error) || !placeMelody(error)) {
        return 0;
    }
    for (size_t i = 0; i < passes_.size(); ++i) {
        const PlacedPass& p = passes_[i];
        bassPart(p);
        padPart(p);
        compPart(p);
        switch (p.pass->counter) {
            case Counter::none:
                break;
            case Counter::descant:
                descantPart(p);
                break;
            case Counter::fills:
                fillsPart(p);
                break;
            case Counter::written:
                writtenCounterPart(p);
                break;
        }
        drumPart(p, i + 1 == passes_.size());
    }
    coda();
    resolveOverlaps();
    // The clock needs the final tempi, and the tune is moved last, since the parts were fitted to
    // it at the band's time.
    const GameClock clock = gameClock(tempi());
    if (!leadMelody(clock, error)) {
        return 0;
    }
    std::vector<Track> all = tracks();
    file = writeSmf(all, TICKS_PER_QUARTER, endTick_);

    summary = Summary{};
    summary.melodyNotes = static_cast<int>(melody_.size());
    // The two ends start swapped so that the first note sets both. A song without a tune keeps
    // them swapped.
    summary.lowestNote = HIGHEST_MELODY_NOTE;
    summary.highestNote = LOWEST_MELODY_NOTE;
    for (const Note& note : melody_) {
        summary.lowestNote = std::min(summary.lowestNote, note.pitch + MELODY_OFFSET);
        summary.highestNote = std::max(summary.highestNote, note.pitch + MELODY_OFFSET);
    }
    summary.bars = endNotes_ / bar_;
    summary.lengthMs = gameLengthMs(all, clock);
    summary.lyricLines = lyricLines_;
    return 1;
}

}  // namespace

uint32_t tempoForGame(int bpm) {
    // The whole ticks a period that the game should count. The tempo must be above 0; prepare has
    // checked that for the song's tempi.
    const int wanted = bpm * TICKS_PER_QUARTER / (60 * 1000 / SONG_PERIOD_MS);
    auto gameValue = [&](uint32_t us) {
        return static_cast<int>(tempoQuotient(SONG_PERIOD_MS, TICKS_PER_QUARTER, us));
    };
    uint32_t us = static_cast<uint32_t>(60000000 / bpm);
    // Dividing rounds down, and the game's quotient may come out just under the wanted whole
    // number. A shorter quarter raises it, so the loop steps down until the value is reached.
    while (gameValue(us) < wanted) {
        --us;
    }
    return us;
}

int arrange(const Song& song, Bytes& file, Summary& summary, std::string& error) {
    // The result is 1, or 0 with the reason in error.
    Arranger arranger(song);
    return arranger.run(file, summary, error);
}

}  // namespace snowtone::songmaker
