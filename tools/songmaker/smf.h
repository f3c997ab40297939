// Writing Standard MIDI Files: format 1, one track chunk per track, times in ticks per quarter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace snowtone::songmaker {

using Bytes = std::vector<uint8_t>;

struct TrackEvent {
    int tick = 0;
    int order = 0;  // among events of the same tick: lower first
    Bytes bytes;    // a channel message or FF type length data
};

// The order of events that share a tick: note offs before anything else, so that a note can
// sound again at the tick where it ends; settings before the notes they are meant for.
constexpr int ORDER_META = 0;
constexpr int ORDER_NOTE_OFF = 1;
constexpr int ORDER_SETTING = 2;
constexpr int ORDER_NOTE_ON = 3;

struct Track {
    std::vector<TrackEvent> events;

    void meta(int tick, uint8_t type, const Bytes& data);
    void text(int tick, uint8_t type, const std::string& text);
    // A lyric event: one syllable, shown after the one before it. A syllable that begins a
    // word starts with a space; one that begins a line starts with '/' instead, one that begins
    // a verse with a backslash (the karaoke files' marks, so that one rule reads both).
    void lyric(int tick, const std::string& syllable);
    void tempo(int tick, uint32_t microsecondsPerQuarter);
    void timeSignature(int tick, int beatsPerBar);
    void keySignature(int tick, int fifths, bool minor);
    void program(int tick, int channel, int program);
    void controller(int tick, int channel, int number, int value);
    // A note on and its note off with velocity 0; on the first channel a non-zero release
    // velocity would drop a sprite of its own.
    void note(int tick, int length, int channel, int pitch, int velocity);
};

// The bytes of a variable-length number, appended to `out` or on their own.
void appendVariableLength(Bytes& out, uint32_t value);
Bytes variableLength(uint32_t value);

// The whole file: header and tracks. Each track's events are ordered by tick and order (events
// equal in both keep the order they were added in) and end with End of Track at `endTick` or at
// the last event, whichever is later.
Bytes writeSmf(const std::vector<Track>& tracks, int ticksPerQuarter, int endTick);

}  // namespace snowtone::songmaker
