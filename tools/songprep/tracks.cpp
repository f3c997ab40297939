/*
 * Reads a Standard MIDI File into one byte buffer, with a range of it for each track, and compares
 * its channel messages with the song in the global songEvents list. readSmf turns the scanner's
 * steps into records of delta and event, and SmfEvents::Iterator decodes them again, so the two
 * must agree on the layout byte for byte. The comparison either walks file and list side by side
 * or takes a digest of each, which needs only one of them at a time. List entries whose status is
 * TEMPO_STATUS are left out in both ways.
 */
#include "tools/songprep/tracks.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <queue>
#include <system_error>

#include "song/song_events.h"
#include "song/track_scanner.h"

namespace snowtone::songprep {
namespace {

// A meta or system exclusive event in its file form: status (and type), length, data.
void counted(Bytes& out, std::initializer_list<uint8_t> head, const ScannedEvent& e) {
    out.insert(out.end(), head);
    // The length counts the data alone, not the head or itself; Iterator::read relies on that to
    // find where the event ends.
    songmaker::appendVariableLength(out, e.length);
    out.insert(out.end(), e.data, e.data + e.length);
}

// A channel message as one number that sorts by time first: time, status, data bytes.
uint64_t messageKey(int32_t time, uint8_t status, uint8_t data1, uint8_t data2) {
    // Flipping the top bit makes signed times sort correctly as unsigned ones: -1 becomes
    // 0x7FFFFFFF and 0 becomes 0x80000000, just after it. The time takes the bits from 24 up, so
    // it outweighs the three message bytes.
    return static_cast<uint64_t>(static_cast<uint32_t>(time) ^ 0x80000000u) << 24 |
           static_cast<uint64_t>(status) << 16 | static_cast<uint64_t>(data1) << 8 | data2;
}

}  // namespace

bool isChannelMessage(EventBytes bytes) {
    return !bytes.empty() && bytes[0] >= 0x80 && bytes[0] < 0xF0;
}

bool isMeta(EventBytes bytes, uint8_t type) {
    return bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == type;
}

// Decodes the record at at_ and leaves at_ on the one after it. Only a record's start is compared
// with end_, so the range must hold whole records, as readSmf writes them.
void SmfEvents::Iterator::read() {
    if (at_ == end_) {
        // A null next_ is what equals end(): that iterator is built on an empty range, so its
        // constructor comes straight here.
        next_ = nullptr;
        return;
    }
    next_ = at_;
    uint32_t delta = 0;
    // Seven bits a byte, high bit set on all but the last: 0x81 0x48 gives 1 << 7 | 0x48, which is
    // 200.
    while ((*at_ & 0x80) != 0) {
        delta = delta << 7 | (*at_++ & 0x7F);
    }
    delta = delta << 7 | *at_++;
    // Unsigned, so a very long track wraps rather than overflows; the cast to int32_t below turns
    // times from 2^31 on negative.
    time_ += delta;
    const uint8_t* bytes = at_;
    const uint8_t status = bytes[0];
    size_t size = 0;
    if (status < 0xF0) {
        // Program change (0xC0) and channel pressure (0xD0) carry one data byte, the other channel
        // messages two.
        size = (status >> 4) == 0xC || (status >> 4) == 0xD ? 2 : 3;
    } else {
        // FF type length data, or F0/F7 length data.
        const uint8_t* p = bytes + (status == 0xFF ? 2 : 1);
        uint32_t length = 0;
        while ((*p & 0x80) != 0) {
            length = length << 7 | (*p++ & 0x7F);
        }
        length = length << 7 | *p++;
        // Head, length bytes and data together: FF 51 03 and its three data bytes make 3 + 3 = 6.
        size = static_cast<size_t>(p - bytes) + length;
    }
    event_ = {static_cast<int32_t>(time_), EventBytes(bytes, size)};
    at_ = bytes + size;
}

namespace {

// Whether every track's channel messages, and the game's list after its first event, come in
// time order: then the two are compared tick by tick.
bool inTimeOrder(const SmfFile& file) {
    for (const SmfTrack& track : file.tracks) {
        int last = INT32_MIN;
        for (const SmfEvent& e : file.events(track)) {
            if (isChannelMessage(e.bytes)) {
                // Deltas only add to the time, so a drop here means that it has passed 2^31 and
                // turned negative, or wrapped.
                if (e.tick < last) {
                    return false;
                }
                last = e.tick;
            }
        }
    }
    for (const SongEvent* e = songEvents.head; e != nullptr && e->next != nullptr; e = e->next) {
        // The step from the first event to the second is not checked, because readsAsTheGame holds
        // the first apart from the rest.
        if (e != songEvents.head && e->next->time < e->time) {
            return false;
        }
    }
    return true;
}

uint32_t messageOf(EventBytes b) {
    // The status goes lowest, and a missing second data byte counts as 0: 90 3C 40 gives 0x403C90.
    // The layout must match packMessage's, since the results of the two are compared. Needs at
    // least two bytes, which a channel message has.
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b.size() > 2 ? b[2] : 0u} << 16;
}

// Both sides sorted whole: for a file whose times pass 2^31 ticks, which the game reads as
// negative.
bool sameWhenSorted(const SmfFile& file) {
    std::vector<uint64_t> read;
    for (const SmfTrack& track : file.tracks) {
        for (const SmfEvent& e : file.events(track)) {
            if (isChannelMessage(e.bytes)) {
                read.push_back(messageKey(e.tick, e.bytes[0], e.bytes[1],
                                          e.bytes.size() > 2 ? e.bytes[2] : 0));
            }
        }
    }
    std::vector<uint64_t> loaded;
    loaded.reserve(read.size());
    for (const SongEvent* e = songEvents.head; e != nullptr; e = e->next) {
        if (e->message[0] != TEMPO_STATUS) {
            loaded.push_back(messageKey(e->time, e->message[0], e->message[1], e->message[2]));
        }
    }
    std::sort(read.begin(), read.end());
    std::sort(loaded.begin(), loaded.end());
    // Equal only if the counts match too, so a message held twice on one side and once on the
    // other is a difference.
    return loaded == read;
}

}  // namespace

bool readsAsTheGame(const SmfFile& file) {
    // The merge below takes the earliest tick from the front of each source, which works only if
    // none of them steps back in time.
    if (!inTimeOrder(file)) {
        return sameWhenSorted(file);
    }
    // The tracks merged by time, and the game's list beside them, a tick at a time: what each
    // holds at the tick in hand is sorted and compared. Nothing as long as the song is made.
    struct Cursor {
        SmfEvents::Iterator at, end;
    };
    std::vector<Cursor> cursors;
    // Leaves a cursor that is already on a channel message where it is, so the caller must step
    // past a message it has taken before asking for the next.
    auto nextMessage = [](Cursor& c) {
        while (c.at != c.end && !isChannelMessage(c.at->bytes)) {
            ++c.at;
        }
        return c.at != c.end;
    };
    using Next = std::pair<int, size_t>;  // tick, cursor
    // std::greater puts the earliest tick on top, where a priority_queue would otherwise keep the
    // latest.
    std::priority_queue<Next, std::vector<Next>, std::greater<Next>> waiting;
    for (const SmfTrack& track : file.tracks) {
        // This view may go at the end of each pass: the iterators keep their own pointers into
        // file.data, which must stay unchanged until the comparison is done.
        const SmfEvents events = file.events(track);
        cursors.push_back({events.begin(), events.end()});
        if (nextMessage(cursors.back())) {
            waiting.push({cursors.back().at->tick, cursors.size() - 1});
        }
    }
    auto loaded = [](const SongEvent* e) {
        while (e != nullptr && e->message[0] == TEMPO_STATUS) {
            e = e->next;
        }
        return e;
    };
    // The first message may lie later than those after it, so it is held on its own. With it at
    // tick 480 and the rest starting at 0, it waits until the merge reaches 480.
    const SongEvent* head = loaded(songEvents.head);
    const SongEvent* rest = head == nullptr ? nullptr : loaded(head->next);
    std::vector<uint32_t> fromFile, fromGame;
    while (!waiting.empty() || head != nullptr || rest != nullptr) {
        // Becomes the earliest tick that either side still holds. A message found on one side only
        // therefore shows up as unequal counts at its own tick.
        int tick = INT32_MAX;
        bool any = false;
        for (const SongEvent* e : {head, rest}) {
            if (e != nullptr) {
                tick = any ? std::min(tick, e->time) : e->time;
                any = true;
            }
        }
        if (!waiting.empty()) {
            tick = any ? std::min(tick, waiting.top().first) : waiting.top().first;
        }
        fromFile.clear();
        fromGame.clear();
        while (!waiting.empty() && waiting.top().first == tick) {
            Cursor& c = cursors[waiting.top().second];
            // Taken before the pop, which puts another entry on top.
            const size_t which = waiting.top().second;
            waiting.pop();
            // A waiting cursor stands on a message of this tick, so one is taken before any test.
            // The loop then gathers the track's others at the same tick and stops on its next
            // later message or at its end.
            do {
                fromFile.push_back(messageOf(c.at->bytes));
                ++c.at;
            } while (nextMessage(c) && c.at->tick == tick);
            if (c.at != c.end) {
                waiting.push({c.at->tick, which});
            }
        }
        if (head != nullptr && head->time == tick) {
            fromGame.push_back(packMessage(head->message));
            // Cleared so that it is counted once; rest already starts after it.
            head = nullptr;
        }
        while (rest != nullptr && rest->time == tick) {
            fromGame.push_back(packMessage(rest->message));
            rest = loaded(rest->next);
        }
        if (fromFile.size() != fromGame.size()) {
            return false;
        }
        // Order within a tick does not count, as the tracks are gathered in turn and the game's
        // list may interleave them otherwise.
        std::sort(fromFile.begin(), fromFile.end());
        std::sort(fromGame.begin(), fromGame.end());
        if (fromFile != fromGame) {
            return false;
        }
    }
    return true;
}

namespace {

// Two mixes of a 64-bit number, each of whose output bits hangs on every input bit, with
// constants of their own.
uint64_t mixFirst(uint64_t x) {
    // The addition keeps an input of 0 from coming out as 0. The shifts and the odd multipliers
    // can each be undone, so no two inputs share an output.
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

uint64_t mixSecond(uint64_t x) {
    x ^= 0xD6E8FEB86659FD93ull;
    x = (x ^ (x >> 33)) * 0xFF51AFD7ED558CCDull;
    x = (x ^ (x >> 33)) * 0xC4CEB9FE1A85EC53ull;
    return x ^ (x >> 33);
}

}  // namespace

void SongDigest::add(int32_t time, uint32_t message) {
    // Time above, message below, so different pairs give different numbers: tick 1 with 0x403C90
    // is 0x0000000100403C90.
    const uint64_t x = uint64_t{static_cast<uint32_t>(time)} << 32 | message;
    ++messages;
    // Sums modulo 2^64 come out the same in any order, and unlike an exclusive or they don't let a
    // message that occurs twice cancel itself.
    first += mixFirst(x);
    second += mixSecond(x);
}

SongDigest digestOfTheGame() {
    SongDigest digest;
    for (const SongEvent* e = songEvents.head; e != nullptr; e = e->next) {
        if (e->message[0] != TEMPO_STATUS) {
            digest.add(e->time, packMessage(e->message));
        }
    }
    return digest;
}

SongDigest digestOf(const SmfFile& file) {
    SongDigest digest;
    for (const SmfTrack& track : file.tracks) {
        for (const SmfEvent& e : file.events(track)) {
            if (isChannelMessage(e.bytes)) {
                // Agrees with digestOfTheGame only while messageOf and packMessage lay out the
                // bytes alike.
                digest.add(e.tick, messageOf(e.bytes));
            }
        }
    }
    return digest;
}

// Replaces whatever `file` held. After a failure partway, it keeps the tracks and events read so
// far, so the result has to be checked before it is used.
int readSmf(const std::string& path, SmfFile& file, std::string& error) {
    file = SmfFile{};
    TrackScanner scan;
    if (!scan.open(path.c_str())) {
        error = "cannot open or read " + path;
        return 0;
    }
    // Held as it is written, less running status and with each delta at its shortest, a song
    // takes about its file's size; the room no event fills is never touched.
    std::error_code unknown;
    const uintmax_t size = std::filesystem::file_size(path, unknown);
    if (!unknown) {
        // Half as much again plus 64 bytes, up to 1 GiB: a file of 1000 bytes reserves 1564. If
        // the size can't be had, the buffer just grows as events are added.
        file.data.reserve(static_cast<size_t>(std::min<uintmax_t>(size + size / 2 + 64, 1u << 30)));
    }
    uint32_t time = 0;  // of the event before
    // The breaks below leave the switch and go on to the next step; the loop ends only by a
    // return.
    for (;;) {
        const ScanStep step = scan.next();
        const ScannedEvent& e = scan.event();
        const int tick = static_cast<int32_t>(e.time);
        switch (step) {
            case ScanStep::Header:
                file.format = scan.header().format;
                file.timecode = scan.header().timecode;
                // High byte first: 0x01 0xE0 is 480.
                file.division = scan.header().division[0] << 8 | scan.header().division[1];
                break;
            case ScanStep::TrackStart:
                // Begin and end start out equal, so a track without events is an empty range.
                file.tracks.push_back({file.data.size(), file.data.size(), e.time, 0, tick});
                // The first delta then counts from startTime, which is where the iterator starts
                // its sum.
                time = e.time;
                break;
            case ScanStep::TrackEnd:
                file.tracks.back().endTick = tick;
                break;
            case ScanStep::Event: {
                Bytes& data = file.data;
                if (e.status() >= 0xF0 && e.status() != 0xFF && e.status() != 0xF0 &&
                    e.status() != 0xF7) {
                    break;  // no place in a file; passed over by a count, as the game does
                }
                // The delta runs from the last event kept, so the time of one passed over above is
                // not lost: with events kept at 100 and 160 and one dropped at 150, 60 is written.
                songmaker::appendVariableLength(data, e.time - time);
                time = e.time;
                if (e.status() < 0xF0) {
                    const bool oneByte = (e.status() >> 4) == 0xC || (e.status() >> 4) == 0xD;
                    // The status is written each time, even when the file left it out, because the
                    // iterator finds an event's size from its first byte.
                    data.insert(data.end(), {e.status(), e.data1()});
                    if (!oneByte) {
                        data.push_back(e.data2());
                    }
                } else if (e.status() == 0xFF) {
                    counted(data, {0xFF, e.data1()}, e);
                } else {
                    counted(data, {e.status()}, e);
                }
                // Moved only once the event is complete, so the track's range ends on a record
                // boundary.
                file.tracks.back().end = data.size();
                ++file.tracks.back().count;
                break;
            }
            case ScanStep::End:
                return 1;
            case ScanStep::ShortHeader:
                error = path + " has a header shorter than 6 bytes";
                return 0;
            case ScanStep::NotOneSong:
                file.format = scan.header().format;
                error = path + (file.format == 2
                                    ? " is a format 2 file, independent patterns rather than "
                                      "one song: the game does not play it"
                                    : " has format " + std::to_string(file.format) +
                                          " in its header, which the game does not read");
                return 0;
            case ScanStep::OutOfMemory:
                error = path + " has a track too long to hold in memory";
                return 0;
        }
    }
}

}  // namespace snowtone::songprep
