/*
 * Collects MIDI events per track and turns them into the bytes of a file. The Track methods encode
 * each event at once and store it with an absolute tick and an order value, so they can be called
 * in any order of time. writeSmf then sorts a copy of each track's events, replaces the ticks with
 * distances from the event before, and puts the chunk's length in front. Channels, data bytes and
 * ticks are not range-checked, so callers must pass values that fit.
 */
#include "tools/songmaker/smf.h"

#include <algorithm>

namespace snowtone::songmaker {

void Track::meta(int tick, uint8_t type, const Bytes& data) {
    Bytes bytes = {0xFF, type};
    appendVariableLength(bytes, static_cast<uint32_t>(data.size()));
    bytes.insert(bytes.end(), data.begin(), data.end());
    events.push_back({tick, ORDER_META, bytes});
}

void Track::text(int tick, uint8_t type, const std::string& text) {
    meta(tick, type, Bytes(text.begin(), text.end()));
}

void Track::lyric(int tick, const std::string& syllable) {
    text(tick, 0x05, syllable);
}

// The value goes out as 24 bits, high byte first: 500000 (120 bpm) is 0x07A120 and becomes 07 A1
// 20. Higher bits are dropped.
void Track::tempo(int tick, uint32_t microsecondsPerQuarter) {
    meta(tick, 0x51,
         {static_cast<uint8_t>(microsecondsPerQuarter >> 16),
          static_cast<uint8_t>(microsecondsPerQuarter >> 8),
          static_cast<uint8_t>(microsecondsPerQuarter)});
}

void Track::timeSignature(int tick, int beatsPerBar) {
    // Quarter-note beats, a metronome click per quarter, eight 32nds per quarter.
    meta(tick, 0x58, {static_cast<uint8_t>(beatsPerBar), 2, 24, 8});
}

// Flats are written as a two's complement byte: -3 becomes 0xFD.
void Track::keySignature(int tick, int fifths, bool minor) {
    meta(tick, 0x59,
         {static_cast<uint8_t>(static_cast<int8_t>(fifths)), static_cast<uint8_t>(minor ? 1 : 0)});
}

// The channel counts from 0 to 15; a larger one would spill into the message type in the upper
// half of the status byte.
void Track::program(int tick, int channel, int program) {
    events.push_back({tick,
                      ORDER_SETTING,
                      {static_cast<uint8_t>(0xC0 | channel), static_cast<uint8_t>(program)}});
}

void Track::controller(int tick, int channel, int number, int value) {
    events.push_back({tick,
                      ORDER_SETTING,
                      {static_cast<uint8_t>(0xB0 | channel), static_cast<uint8_t>(number),
                       static_cast<uint8_t>(value)}});
}

void Track::note(int tick, int length, int channel, int pitch, int velocity) {
    events.push_back({tick,
                      ORDER_NOTE_ON,
                      {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(pitch),
                       static_cast<uint8_t>(velocity)}});
    // The length must be at least 1: at 0 the note off would sort ahead of its own note on.
    events.push_back({tick + length,
                      ORDER_NOTE_OFF,
                      {static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(pitch), 0}});
}

void appendVariableLength(Bytes& out, uint32_t value) {
    // Five groups of 7 bits hold any 32-bit value.
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    // Groups were collected lowest first, so they go out backwards, with the top bit set on all
    // but the last: 200 gives 0x81 0x48, and 0 gives a single 0x00.
    while (n > 1) {
        out.push_back(static_cast<uint8_t>(0x80 | groups[--n]));
    }
    out.push_back(groups[0]);
}

Bytes variableLength(uint32_t value) {
    Bytes out;
    appendVariableLength(out, value);
    return out;
}

namespace {

void put32(Bytes& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

void put16(Bytes& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

}  // namespace

Bytes writeSmf(const std::vector<Track>& tracks, int ticksPerQuarter, int endTick) {
    Bytes out = {'M', 'T', 'h', 'd'};
    put32(out, 6);
    put16(out, 1);
    put16(out, static_cast<uint32_t>(tracks.size()));
    put16(out, static_cast<uint32_t>(ticksPerQuarter));

    for (const Track& track : tracks) {
        std::vector<TrackEvent> events = track.events;
        std::stable_sort(events.begin(), events.end(),
                         [](const TrackEvent& a, const TrackEvent& b) {
                             return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
                         });
        Bytes data;
        int now = 0;
        for (const TrackEvent& event : events) {
            // Ticks must not be negative, or the first distance would wrap to a huge unsigned
            // number.
            appendVariableLength(data, static_cast<uint32_t>(event.tick - now));
            data.insert(data.end(), event.bytes.begin(), event.bytes.end());
            now = event.tick;
        }
        // With endTick 1920 and a last event at 1900 the distance is 20; with a last event at 2000
        // it is 0, never negative.
        appendVariableLength(data, static_cast<uint32_t>(std::max(endTick, now) - now));
        data.insert(data.end(), {0xFF, 0x2F, 0x00});

        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        put32(out, static_cast<uint32_t>(data.size()));
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

}  // namespace snowtone::songmaker
