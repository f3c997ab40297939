// The songs that ship with the game: read and played by the game's own code (through songcheck),
// made again by songmaker and compared byte for byte, and found beside the game in the build.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "rules/game_rules.h"
#include "tests/support/scratch.h"

namespace snowtone {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;
using testing::readWhole;
using testing::runProgram;
using testing::TempDir;

// The bundled songs as intended: length at the game's timing, tune notes, tempo, beats a bar.
struct Intended {
    const char* file;
    int seconds;
    int melodyNotes;
    int bpm;
    int beatsPerBar;
};

const Intended INTENDED[] = {
    {"angels_we_have_heard_on_high.mid", 140, 231, 115, 4},
    {"away_in_a_manger.mid", 103, 156, 95, 3},
    {"deck_the_halls.mid", 118, 204, 110, 4},
    {"god_rest_ye_merry_gentlemen.mid", 138, 201, 110, 4},
    {"good_king_wenceslas.mid", 125, 159, 110, 4},
    {"hark_the_herald_angels_sing.mid", 142, 228, 110, 4},
    {"jingle_bells.mid", 140, 194, 120, 4},
    {"joy_to_the_world.mid", 103, 165, 75, 2},
    {"o_christmas_tree.mid", 122, 183, 80, 3},
    {"o_come_all_ye_faithful.mid", 111, 120, 100, 4},
    {"o_little_town_of_bethlehem.mid", 145, 171, 90, 4},
    {"silent_night.mid", 141, 138, 100, 3},
    {"the_first_noel.mid", 129, 216, 105, 3},
    {"the_holly_and_the_ivy.mid", 69, 120, 100, 3},
    {"we_three_kings.mid", 127, 124, 100, 3},
    {"we_wish_you_a_merry_christmas.mid", 89, 164, 110, 3},
    {"what_child_is_this.mid", 122, 144, 105, 3},
};

// A player who sings with the band is caught about BAND_MIDDLE_MS after the note is played.

void PrintTo(const Intended& song, std::ostream* out) {
    *out << song.file;
}

const fs::path SONGS_DIR = fs::path(SNOWTONE_SOURCE_DIR) / "songs";

std::vector<std::string> midiFilesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".mid") {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// One line of songcheck --events.
struct Event {
    int time;
    int status;
    int data1;
    int data2;
    int melody;
    long playedMs;
};

struct Loaded {
    int exitCode = -1;
    std::vector<Event> events;
    std::string lastLine;
    std::string output;
};

Loaded songcheckEvents(const fs::path& song, const TempDir& scratch) {
    Loaded loaded;
    ProgramRun run = runProgram(SONGCHECK_PATH, {"--events", song.string()}, scratch);
    loaded.exitCode = run.code;
    loaded.output = run.out + run.err;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        Event e{};
        if (fields >> e.time >> std::hex >> e.status >> e.data1 >> e.data2 >> std::dec >>
            e.melody >> e.playedMs) {
            loaded.events.push_back(e);
        } else {
            loaded.lastLine = line;
        }
    }
    return loaded;
}

bool isNoteOn(const Event& e) {
    return (e.status >> 4) == 0x9 && e.data2 != 0;
}
bool isNoteOff(const Event& e) {
    return (e.status >> 4) == 0x8 || ((e.status >> 4) == 0x9 && e.data2 == 0);
}
bool isChannelMessage(const Event& e) {
    return e.status >= 0x80 && e.status < 0xF0;
}

class BundledSong : public ::testing::TestWithParam<Intended> {
  protected:
    void SetUp() override {
        ASSERT_FALSE(scratch.path().empty());
        loaded = songcheckEvents(SONGS_DIR / GetParam().file, scratch);
        ASSERT_EQ(loaded.exitCode, 0) << loaded.output;
        ASSERT_EQ(loaded.lastLine, "load 1 ticksPerPeriod 25");
        ASSERT_FALSE(loaded.events.empty());
    }

    TempDir scratch;
    Loaded loaded;
};

// Everything on the first channel that would drop a sprite is a tune note on the keyboard.
TEST_P(BundledSong, EveryTuneNoteFallsOnALaneAndNothingElseDropsASprite) {
    int notes = 0;
    for (const Event& e : loaded.events) {
        if (e.melody == 1 && e.data2 != 0) {
            EXPECT_EQ(e.status, 0x90) << "a sprite from something else than a note at " << e.time;
            EXPECT_GE(e.data1, 51) << "at " << e.time;
            EXPECT_LE(e.data1, 66) << "at " << e.time;
            ++notes;
        }
    }
    EXPECT_EQ(notes, GetParam().melodyNotes);
}

// The game plays every event, the song lasts as intended, and the tune is singable.
TEST_P(BundledSong, PlaysForItsIntendedLengthAtASingablePace) {
    long lengthMs = 0;
    int notes = 0;
    for (const Event& e : loaded.events) {
        ASSERT_GE(e.playedMs, 0) << "never played: event at " << e.time;
        lengthMs = std::max(lengthMs, e.playedMs);
        notes += e.melody == 1 && isNoteOn(e);
    }
    EXPECT_GE(lengthMs, 60000);
    EXPECT_LE(lengthMs, 150000);
    EXPECT_NEAR(lengthMs / 1000.0, GetParam().seconds, 1.0);
    EXPECT_LE(notes / (lengthMs / 1000.0), 2.0) << "tune notes per second";
}

// A note that takes the sack to another lane is sung for a quarter second or more, a capture
// buffer, or the game may never hear it; only a note sung again on the same pitch may be shorter.
TEST_P(BundledSong, EveryNoteThatMovesTheSackLastsAQuarterSecond) {
    const Event* last = nullptr;
    int previousPitch = -1;
    for (const Event& e : loaded.events) {
        if (!(isNoteOn(e) && e.melody == 1)) {
            continue;
        }
        if (last != nullptr && last->data1 != previousPitch) {
            EXPECT_GE(e.playedMs - last->playedMs, 250)
                << "the note played at " << last->playedMs << " ms";
        }
        previousPitch = last != nullptr ? last->data1 : -1;
        last = &e;
    }
}

// The tempo track sets a tempo that the game's clock plays at exactly the intended speed.
TEST_P(BundledSong, TheGamePlaysTheIntendedTempo) {
    const Event& first = loaded.events.front();
    ASSERT_EQ(first.status, 0xFF) << "the song starts with its tempo";
    EXPECT_EQ(first.time, 0);
    EXPECT_EQ(first.data2 * 5, GetParam().bpm) << "ticks per period " << first.data2;
}

// Every note on is ended by a note off on its channel, and no note is struck while it sounds.
TEST_P(BundledSong, EveryNoteOnHasItsNoteOff) {
    std::map<std::pair<int, int>, int> sounding;
    for (const Event& e : loaded.events) {
        std::pair<int, int> key{e.status & 0x0F, e.data1};
        if (isNoteOn(e)) {
            EXPECT_EQ(sounding[key]++, 0) << "struck again while sounding at " << e.time;
        } else if (isNoteOff(e)) {
            EXPECT_EQ(sounding[key]--, 1) << "a note off without its note on at " << e.time;
        }
    }
    for (const auto& [key, count] : sounding) {
        EXPECT_EQ(count, 0) << "channel " << key.first + 1 << " note " << key.second;
    }
}

// The tune on channel 1, an accompaniment of two to four other channels, drums only on 10.
TEST_P(BundledSong, HasATuneAndAnAccompanimentOfTwoToFourChannels) {
    std::set<int> pitched;
    bool tune = false;
    for (const Event& e : loaded.events) {
        if (!isNoteOn(e)) {
            continue;
        }
        int channel = e.status & 0x0F;
        tune = tune || channel == 0;
        if (channel != 0 && channel != 9) {
            pitched.insert(channel);
        }
    }
    EXPECT_TRUE(tune);
    EXPECT_GE(pitched.size(), 2u);
    EXPECT_LE(pitched.size(), 4u);
}

// Sung two semitones below its written notes, the tune is in the key of the accompaniment: of
// all the shifts, two matches the accompaniment's pitch classes best.
TEST_P(BundledSong, TheTuneSungTwoSemitonesLowerIsInTheAccompanimentsKey) {
    double weight[12] = {};
    std::map<std::pair<int, int>, int> startOf;
    std::vector<int> tune;
    for (const Event& e : loaded.events) {
        int channel = e.status & 0x0F;
        std::pair<int, int> key{channel, e.data1};
        if (isNoteOn(e)) {
            startOf[key] = e.time;
            if (channel == 0) {
                tune.push_back(e.data1);
            }
        } else if (isNoteOff(e) && channel != 0 && channel != 9 && startOf.count(key) != 0) {
            weight[e.data1 % 12] += e.time - startOf[key];
        }
    }
    int bestShift = -1;
    double best = -1;
    for (int shift = 0; shift < 12; ++shift) {
        double score = 0;
        for (int note : tune) {
            score += weight[(note - shift + 12) % 12];
        }
        if (score > best) {
            best = score;
            bestShift = shift;
        }
    }
    EXPECT_EQ(bestShift, 2);
}

// The song ends on a held chord, and then every accompaniment channel gets all notes off.
TEST_P(BundledSong, EndsWithAHeldChordAndAllNotesOff) {
    int lastNoteOn = 0;
    int lastNoteOff = 0;
    std::set<int> channels;
    for (const Event& e : loaded.events) {
        if (isNoteOn(e) && (e.status & 0x0F) != 9) {
            lastNoteOn = std::max(lastNoteOn, e.time);
            channels.insert(e.status & 0x0F);
        }
        if (isNoteOff(e)) {
            lastNoteOff = std::max(lastNoteOff, e.time);
        }
    }
    EXPECT_GE(lastNoteOff - lastNoteOn, 2 * 480) << "the final chord lasts two beats or more";
    std::set<int> allOff;
    for (const Event& e : loaded.events) {
        if (isChannelMessage(e) && e.time >= lastNoteOff && (e.status >> 4) == 0xB &&
            e.data1 == 123) {
            allOff.insert(e.status & 0x0F);
        }
    }
    channels.erase(0);
    for (int channel : channels) {
        EXPECT_EQ(allOff.count(channel), 1u) << "channel " << channel + 1;
    }
}

// The melody's notes as the game plays them, and the accompaniment's (drums aside) with the
// millisecond at which each starts and ends.
struct Sounding {
    int channel;
    int pitch;
    long onMs;
    long offMs;
};

std::vector<Sounding> notesOf(const std::vector<Event>& events) {
    std::vector<Sounding> notes;
    std::map<std::pair<int, int>, size_t> open;
    for (const Event& e : events) {
        std::pair<int, int> key{e.status & 0x0F, e.data1};
        if (isNoteOn(e)) {
            open[key] = notes.size();
            notes.push_back({key.first, e.data1, e.playedMs, -1});
        } else if (isNoteOff(e) && open.count(key) != 0) {
            notes[open[key]].offMs = e.playedMs;
            open.erase(key);
        }
    }
    return notes;
}

// The song clock after each timer period, as the game advances it: 25 ticks in the first, then
// what each tempo event sets from the period after the one that plays it.
std::vector<long> songClock(const std::vector<Event>& events, long untilMs) {
    std::vector<std::pair<long, int>> tempi;  // played at, ticks per period
    for (const Event& e : events) {
        if (e.status == 0xFF) {
            tempi.push_back({e.playedMs, e.data2});
        }
    }
    std::vector<long> clock = {0};
    int perPeriod = FIRST_TICKS_PER_PERIOD;
    size_t next = 0;
    for (long ms = SONG_PERIOD_MS; ms <= untilMs; ms += SONG_PERIOD_MS) {
        clock.push_back(clock.back() + perPeriod);
        while (next < tempi.size() && tempi[next].first <= ms) {
            perPeriod = tempi[next++].second;
        }
    }
    return clock;
}

// Every melody note is played MELODY_LEAD_MS before the beat it belongs to, to the millisecond,
// through the whole song and its final slowing: where another channel starts a note within half
// an eighth of that beat, it starts it exactly there, and most melody notes have one.
TEST_P(BundledSong, TheMelodyLeadsTheBandByTheTimeASpriteNeedsToComeIntoReach) {
    std::vector<long> band;
    for (const Event& e : loaded.events) {
        if (isNoteOn(e) && (e.status & 0x0F) != 0) {
            band.push_back(e.playedMs);
        }
    }
    std::sort(band.begin(), band.end());
    ASSERT_FALSE(band.empty());
    // The band's notes are an eighth or more apart; a melody note on a sixteenth between them
    // has none of its own.
    const long reach = 60000 / GetParam().bpm / 8;
    // The last bars slow down from the second tempo event on.
    long slowing = -1;
    for (const Event& e : loaded.events) {
        if (e.status == 0xFF && e.time > 0 && slowing < 0) {
            slowing = e.playedMs;
        }
    }
    ASSERT_GT(slowing, 0);
    int melody = 0, lined = 0, linedInTheSlowing = 0;
    for (const Event& e : loaded.events) {
        if (!(isNoteOn(e) && e.melody == 1)) {
            continue;
        }
        ++melody;
        const long beat = e.playedMs + MELODY_LEAD_MS;
        auto after = std::lower_bound(band.begin(), band.end(), beat);
        long nearest = after == band.end() ? band.back() : *after;
        if (after != band.begin() && (after == band.end() || beat - after[-1] < *after - beat)) {
            nearest = after[-1];
        }
        if (std::abs(nearest - beat) >= reach) {
            continue;  // a note between the band's notes
        }
        EXPECT_LE(std::abs(nearest - beat), 3)
            << "melody note played at " << e.playedMs << " ms: the band's nearest note comes "
            << nearest - e.playedMs << " ms later, not " << MELODY_LEAD_MS;
        ++lined;
        linedInTheSlowing += beat > slowing;
    }
    EXPECT_GE(lined * 10, melody * 8) << lined << " of " << melody << " melody notes line up";
    EXPECT_GT(linedInTheSlowing, 0) << "none in the slowing of the last bars";
}

// A player who sings each note with the band (MELODY_LEAD_MS after its sprite drops, until the
// next) is caught as each sprite passes the middle of the band. What the player sings then
// belongs to what the band plays then; no note sung on a strong beat rubs a semitone against the
// band, neither at its own beat nor at a catch.
TEST_P(BundledSong, WhatThePlayerSingsFitsWhatTheBandPlays) {
    const std::vector<Sounding> notes = notesOf(loaded.events);
    std::vector<Sounding> melody;
    for (const Sounding& n : notes) {
        if (n.channel == 0) {
            ASSERT_GE(n.offMs, n.onMs);
            melody.push_back(n);
        }
    }
    ASSERT_FALSE(melody.empty());
    // The pitch classes that the band sounds at `ms`: the chord (bass, chords, accompaniment), or
    // every pitched part with the counter-melody.
    auto band = [&](long ms, bool withCounter) {
        std::set<int> classes;
        for (const Sounding& n : notes) {
            bool part =
                withCounter ? n.channel != 0 && n.channel != 9 : n.channel >= 1 && n.channel <= 3;
            if (part && n.onMs <= ms && ms < n.offMs) {
                classes.insert(n.pitch % 12);
            }
        }
        return classes;
    };
    auto rubs = [&](int sung, long ms) {
        for (int c : band(ms, true)) {
            int interval = (sung - c + 12) % 12;
            if (interval == 1 || interval == 11) {
                return true;
            }
        }
        return false;
    };
    const std::vector<long> clock =
        songClock(loaded.events, loaded.events.back().playedMs + MELODY_LEAD_MS + BAND_MIDDLE_MS);
    const int bar = GetParam().beatsPerBar * 480;
    const int strongBeat = GetParam().beatsPerBar == 4 ? bar / 2 : bar;
    // Whether the beat a melody note is sung on, MELODY_LEAD_MS after it is played, is strong:
    // whether a strong beat's tick falls in that game tick.
    auto onAStrongBeat = [&](const Sounding& m) {
        size_t k = static_cast<size_t>((m.onMs + MELODY_LEAD_MS) / SONG_PERIOD_MS);
        if (k == 0 || k >= clock.size()) {
            return false;
        }
        long firstStrong = (clock[k - 1] + strongBeat - 1) / strongBeat * strongBeat;
        return firstStrong < clock[k];
    };

    int strong = 0, caught = 0, inChord = 0;
    for (const Sounding& m : melody) {
        const int sung = (m.pitch - MELODY_OFFSET) % 12;
        if (onAStrongBeat(m)) {
            ++strong;
            EXPECT_FALSE(rubs(sung, m.onMs + MELODY_LEAD_MS))
                << "the note sung on the strong beat at " << m.onMs + MELODY_LEAD_MS << " ms";
        }
        const long catchMs = m.onMs + BAND_MIDDLE_MS;
        for (const Sounding& v : melody) {
            if (v.onMs + MELODY_LEAD_MS <= catchMs && catchMs < v.offMs + MELODY_LEAD_MS) {
                const int voice = (v.pitch - MELODY_OFFSET) % 12;
                ++caught;
                inChord += band(catchMs, false).count(voice);
                if (onAStrongBeat(v)) {
                    EXPECT_FALSE(rubs(voice, catchMs))
                        << "sung at the catch at " << catchMs << " ms, from the strong beat at "
                        << v.onMs + MELODY_LEAD_MS << " ms";
                }
                break;
            }
        }
    }
    EXPECT_GT(strong, 0);
    EXPECT_GE(caught * 10, static_cast<int>(melody.size()) * 9);
    // Sung behind the band, as the songs were written before their lead, 44 to 67 in a hundred.
    EXPECT_GE(inChord * 4, caught * 3) << inChord << " of " << caught << " in the chord";
}

// Every bundled song carries its words, and the game's reader finds them.
TEST_P(BundledSong, HasItsWords) {
    ProgramRun run = runProgram(SONGCHECK_PATH, {(SONGS_DIR / GetParam().file).string()}, scratch);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("\n  words: yes, "), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Songs, BundledSong, ::testing::ValuesIn(INTENDED),
                         [](const ::testing::TestParamInfo<Intended>& info) {
                             std::string name = info.param.file;
                             name = name.substr(0, name.find('.'));
                             std::erase(name, '_');
                             return name;
                         });

TEST(BundledSongs, AreTheIntendedOnes) {
    std::vector<std::string> intended;
    for (const Intended& song : INTENDED) {
        intended.push_back(song.file);
    }
    EXPECT_EQ(midiFilesIn(SONGS_DIR), intended);
}

// The checked-in files are exactly what songmaker writes; if not, run the songs_update target.
TEST(BundledSongs, SongmakerWritesTheCheckedInFiles) {
    TempDir out;
    ASSERT_FALSE(out.path().empty());
    fs::path made = fs::path(out.path()) / "songs";
    fs::create_directory(made);
    ProgramRun run = runProgram(SONGMAKER_PATH, {"--out", made.string()}, out);
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    ASSERT_EQ(midiFilesIn(made), midiFilesIn(SONGS_DIR));
    for (const std::string& name : midiFilesIn(made)) {
        EXPECT_TRUE(readWhole(made / name) == readWhole(SONGS_DIR / name))
            << "songs/" << name << " is not what songmaker writes now";
    }
}

// The build puts every song beside the game program, where File > Start looks for them.
TEST(BundledSongs, StandBesideTheGameInTheBuildTree) {
    for (const std::string& name : midiFilesIn(SONGS_DIR)) {
        fs::path copy = fs::path(SNOWTONE_BINARY_DIR) / name;
        ASSERT_TRUE(fs::exists(copy)) << copy;
        EXPECT_TRUE(readWhole(copy) == readWhole(SONGS_DIR / name)) << copy;
    }
}

}  // namespace
}  // namespace snowtone
