// What the game makes of a loaded song, shared by the tools that tell an author about it: the
// song played by the game's own timer code, tick by tick, on a platform whose clock and timer
// are driven by hand, and the report's wording for what falls and how far ahead of the band the
// melody is written.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "song/song_events.h"

namespace snowtone::songcheck {

// A song that has not ended after a day of play will not end in any game.
constexpr int64_t MAX_PLAY_MS = 24LL * 60 * 60 * 1000;

struct Played {
    const SongEvent* event;
    int64_t ms;  // -1: never played
};

struct Playback {
    std::vector<Played> events;  // in list order
    int64_t endMs = -1;          // the tick that stops the timer and ends the song; -1: never
};

// The clock and the timer of the platform a song is played on, driven by hand: the headless
// platform's in the tools, the fake's in the tests.
struct HandTimer {
    void (*setTick)(uint32_t ms);
    bool (*tick)();  // one tick of the running timer; false when none runs
    bool (*running)();
};

// Runs the game's timer over the loaded list, tick by tick, with the clock standing still inside
// a tick, and notes when each event is played.
Playback play(const HandTimer& timer);

// The same, told event by event as each is played (in list order) rather than kept: a song of a
// million notes is weighed without a second list as long as the game's. Returns when the song
// ended; -1: never.
using PlayedEvent = std::function<void(const SongEvent& event, int64_t ms)>;
int64_t playThrough(const HandTimer& timer, const PlayedEvent& played);

std::string clockText(int64_t ms);  // mm:ss
std::string noteName(int note);     // C4 is note 60
double hertz(int note);
std::string seconds(int64_t ms);  // "2.15 s"

bool isNoteOn(const SongEvent& e);
bool isNoteOff(const SongEvent& e);

// How the melody lines up with the other channels, in the game's own play times.
struct Lead {
    int notes = 0;             // melody notes compared
    bool accompanied = false;  // other channels have notes to compare with
    bool found = false;        // the melody lines up with them at some offset
    int64_t aheadMs = 0;       // the median time from a melody note to its accompaniment note
    int fitsAbove = 0;         // semitones above the band at which the tune fits it best
    int sungInChord = 0;       // percent of sung notes (written - MELODY_OFFSET) in the band's
                               // sounding notes at the moment they line up with
};

// The melody's lead is looked for this far behind and ahead of the other channels.
constexpr int64_t LEAD_SEARCH_BEHIND_MS = 2000;
constexpr int64_t LEAD_SEARCH_AHEAD_MS = 5000;
// A lead this close to the one the game needs keeps the catch well inside the third of a second
// that it has to spare either way.
constexpr int64_t IN_STEP_MS = 100;

Lead measureLead(const Playback& playback);

// measureLead told the played events one by one, in the order they are played.
class LeadMeter {
  public:
    // Room for the melody of a song with this many melody note-ons, taken before the first
    // event: a long melody's runs then never hold a grown copy beside the one they outgrew. A
    // song without other note-ons has no band to line its melody up with and keeps no runs.
    void expect(size_t melodyNoteOns, size_t otherNoteOns);
    void add(const SongEvent& e, int64_t ms);
    Lead result();  // once, after the last event

  private:
    // A run of melody notes of one pitch class in one slot: they weigh alike.
    struct Run {
        uint32_t slot;
        uint16_t count;
        uint8_t pitchClass;
    };
    // Zeros at first, and grown a block at a time: a long song's slots never hold a grown copy
    // beside the ones they outgrew.
    class Slots {
      public:
        uint16_t& operator[](size_t i) { return blocks_[i >> BLOCK_BITS][i & (BLOCK - 1)]; }
        size_t size() const { return size_; }
        void growTo(size_t size);

      private:
        // 256 KB a block: one the system hands out and takes back whole.
        static constexpr size_t BLOCK_BITS = 17, BLOCK = size_t{1} << BLOCK_BITS;
        std::vector<std::unique_ptr<uint16_t[]>> blocks_;
        size_t size_ = 0;
    };
    int64_t period_ = 0;
    int64_t lastSlot_ = 0;
    int notes_ = 0;
    bool accompanied_ = false;
    bool keepRuns_ = true;
    // Per slot of a timer period: the pitch classes the other channels sound (the low 12 bits)
    // and whether one of their notes starts (ONSET). Only as long as the other channels have
    // needed so far, until result() makes it the song's length: a tune alone needs none.
    Slots slots_;
    std::map<std::pair<int, int>, int64_t> open_;  // channel, note: the slot it began in
    std::vector<Run> runs_;
};

// Whether a player who sings with the band catches the sprites of a melody written this way.
bool inStep(const Lead& lead);
void printLead(const Lead& lead);

// What a melody-channel message that drops a sprite is, for the author.
std::string dropDescription(const SongEvent& e);

// The sprites that a played song drops.
struct Sprites {
    int drops = 0;
    int noteOns = 0;
    int played = 0;                      // events played at all
    int64_t lastMs = -1;                 // when the last event is played
    std::map<int32_t, int> perLane;      // lane (0: outside the note table): sprites
    std::map<std::string, int> outside;  // what falls outside the note table: count
};

Sprites countSprites(const Playback& playback);
// One played event more for `sprites`.
void countSprite(Sprites& sprites, const SongEvent& e, int64_t ms);

// The report's "play length" and "melody notes ... that drop a sprite" lines.
void printPlayLength(const Playback& playback, const Sprites& sprites);
// The same from what a playback came to: when it ended (-1: never) and how many events it had.
void printPlayLength(int64_t endMs, size_t events, const Sprites& sprites);
void printDrops(const Sprites& sprites);

}  // namespace snowtone::songcheck
