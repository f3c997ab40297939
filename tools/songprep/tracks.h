// A Standard MIDI File as songprep holds it, read by the game's own track scanner, so that what
// is read here is what the game plays; unlike the game, it keeps the tracks apart and keeps the
// meta and system exclusive events that the game passes over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/songmaker/smf.h"

namespace snowtone::songprep {

using songmaker::Bytes;
using EventBytes = std::span<const uint8_t>;

// An event as read: its absolute tick and its bytes, a whole channel message (status included,
// running status undone), a meta event (FF type length data) or a system exclusive event (F0 or
// F7, length, data).
struct SmfEvent {
    int tick = 0;
    EventBytes bytes;
};

// A track's events lie in its file's `data` one after another, each its time since the one
// before (a variable-length number) and its bytes: a file of a million notes is held in about
// its own size, and read from the start, event by event.
struct SmfTrack {
    size_t begin = 0, end = 0;  // its events in `data`
    uint32_t startTime = 0;     // the track's time at its start, from which its deltas count
    size_t count = 0;           // its events, without End of Track
    int endTick = 0;            // End of Track, or the last event when there is none
};

// The events of one track, first to last: for (const SmfEvent& e : file.events(track)).
class SmfEvents {
  public:
    class Iterator {
      public:
        Iterator(const uint8_t* at, const uint8_t* end, uint32_t time)
            : at_(at), end_(end), time_(time) {
            read();
        }
        const SmfEvent& operator*() const { return event_; }
        const SmfEvent* operator->() const { return &event_; }
        Iterator& operator++() {
            read();
            return *this;
        }
        bool operator!=(const Iterator& other) const { return next_ != other.next_; }

      private:
        void read();
        const uint8_t* at_;  // the next event's delta
        const uint8_t* end_;
        const uint8_t* next_ = nullptr;  // the event in hand's delta; null at the end
        uint32_t time_;
        SmfEvent event_;
    };

    SmfEvents(const uint8_t* begin, const uint8_t* end, uint32_t startTime)
        : begin_(begin), end_(end), startTime_(startTime) {}
    Iterator begin() const { return {begin_, end_, startTime_}; }
    Iterator end() const { return {end_, end_, 0}; }

  private:
    const uint8_t* begin_;
    const uint8_t* end_;
    uint32_t startTime_;
};

struct SmfFile {
    int format = 0;
    bool timecode = false;
    int division = 0;  // the header's two division bytes
    std::vector<SmfTrack> tracks;
    Bytes data;  // the tracks' events

    SmfEvents events(const SmfTrack& track) const {
        return {data.data() + track.begin, data.data() + track.end, track.startTime};
    }
};

// 1 with the file read; 0 with `error` (one line) when it cannot be read or is not a song the
// game plays. A format 2 file sets `format` to 2 before it is refused.
int readSmf(const std::string& path, SmfFile& file, std::string& error);

// Whether the song the game has loaded (songEvents) holds exactly the file's channel messages at
// their times.
bool readsAsTheGame(const SmfFile& file);

// The same question asked of each song on its own, so that the two need not be held at once:
// the count of channel messages and two sums of independent 64-bit hashes of each message with
// its time. Whatever order they come in, the same messages at the same times sum alike; any
// other song sums otherwise but by a chance of about one in 2^128.
struct SongDigest {
    uint64_t messages = 0;
    uint64_t first = 0, second = 0;
    void add(int32_t time, uint32_t message);
    bool operator==(const SongDigest&) const = default;
};
SongDigest digestOfTheGame();  // songEvents, less its tempo events
SongDigest digestOf(const SmfFile& file);

bool isChannelMessage(EventBytes bytes);
bool isMeta(EventBytes bytes, uint8_t type);

}  // namespace snowtone::songprep
