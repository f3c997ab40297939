// A Standard MIDI File as songprep holds it, read by the game's own track scanner, so that what
// is read here is what the game plays; unlike the game, it keeps the tracks apart and keeps the
// meta and system exclusive events that the game passes over.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/songmaker/smf.h"

namespace snowtone::songprep {

using songmaker::Bytes;
using EventBytes = std::span<const uint8_t>;

// An event, its bytes held in its file's `data` from `at`: a file of a million notes is held in
// a few times its size, not in a heap block per event.
struct SmfEvent {
    int tick = 0;  // absolute
    uint32_t at = 0;
    uint32_t size = 0;
};

struct SmfTrack {
    std::vector<SmfEvent> events;  // without End of Track
    int endTick = 0;               // End of Track, or the last event when there is none
};

struct SmfFile {
    int format = 0;
    bool timecode = false;
    int division = 0;  // the header's two division bytes
    std::vector<SmfTrack> tracks;
    // Every event's bytes, one after another: a whole channel message (status included, running
    // status undone), a meta event (FF type length data) or a system exclusive event (F0 or F7,
    // length, data).
    Bytes data;

    EventBytes bytes(const SmfEvent& e) const { return {data.data() + e.at, e.size}; }
};

// 1 with the file read; 0 with `error` (one line) when it cannot be read or is not a song the
// game plays. A format 2 file sets `format` to 2 before it is refused.
int readSmf(const std::string& path, SmfFile& file, std::string& error);

// Whether the song the game has loaded (songEvents) holds exactly the file's channel messages at
// their times.
bool readsAsTheGame(const SmfFile& file);

bool isChannelMessage(EventBytes bytes);
bool isMeta(EventBytes bytes, uint8_t type);

}  // namespace snowtone::songprep
