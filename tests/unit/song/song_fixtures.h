// Small helpers for the song tests: MIDI files built byte by byte, and a private temporary
// folder to put them in.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/support/scratch.h"

namespace snowtone::testing {

using Bytes = std::vector<uint8_t>;

inline void append(Bytes& to, const Bytes& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// A chunk's id and its 4-byte big-endian length.
inline Bytes chunkStart(const char id[4], uint32_t length) {
    return {static_cast<uint8_t>(id[0]),        static_cast<uint8_t>(id[1]),
            static_cast<uint8_t>(id[2]),        static_cast<uint8_t>(id[3]),
            static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
            static_cast<uint8_t>(length >> 8),  static_cast<uint8_t>(length)};
}

// A header chunk: format, track count, the two division bytes, and `extra` more data bytes.
inline Bytes header(uint16_t format, uint16_t tracks, uint8_t division0, uint8_t division1,
                    uint32_t extra = 0) {
    Bytes out = chunkStart("MThd", 6 + extra);
    append(out,
           {static_cast<uint8_t>(format >> 8), static_cast<uint8_t>(format),
            static_cast<uint8_t>(tracks >> 8), static_cast<uint8_t>(tracks), division0, division1});
    out.resize(out.size() + extra, 0x55);
    return out;
}

// A header whose division counts ticks per quarter note.
inline Bytes quarterHeader(uint16_t format, uint16_t tracks, uint16_t ticksPerQuarter) {
    return header(format, tracks, static_cast<uint8_t>(ticksPerQuarter >> 8),
                  static_cast<uint8_t>(ticksPerQuarter));
}

// A track chunk around `events`; `length` overrides the true length when given.
inline Bytes track(const Bytes& events, int64_t length = -1) {
    Bytes out = chunkStart(
        "MTrk", length < 0 ? static_cast<uint32_t>(events.size()) : static_cast<uint32_t>(length));
    append(out, events);
    return out;
}

// A Set Tempo meta event at delta `delta` (one byte).
inline Bytes setTempo(uint8_t delta, uint32_t microsecondsPerQuarter) {
    return {delta,
            0xFF,
            0x51,
            0x03,
            static_cast<uint8_t>(microsecondsPerQuarter >> 16),
            static_cast<uint8_t>(microsecondsPerQuarter >> 8),
            static_cast<uint8_t>(microsecondsPerQuarter)};
}

inline const Bytes END_OF_TRACK = {0x00, 0xFF, 0x2F, 0x00};

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        append(out, p);
    }
    return out;
}

}  // namespace snowtone::testing
