#include "song/midi_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include "app/game_state.h"
#include "song/song_events.h"

namespace snowtone {
namespace {

// The scale from microseconds to milliseconds is a float, not a double, because songs are paced
// by it: the bundled ones were arranged against this very arithmetic (songmaker picks each Set
// Tempo with the same float scale), and any other file keeps the pace the game has always given
// it. Being a hair above 0.001, it makes whole quotients come out one lower: 480 ticks a quarter
// at 500,000 us a quarter gives 23 ticks a period, not 24.
constexpr float MICROSECONDS_TO_MS = 0.001f;

// The song's events in the order the file gives them, kept until the end of the load and then
// put into songEvents all at once: merging the tracks as they come would walk the list from its
// head for every track.
class PendingEvents {
  public:
    // Room for `more` events beyond those held; false when no memory was left.
    bool reserve(size_t more) {
        if (more <= capacity_ - size_) {
            return true;
        }
        size_t capacity = std::max(size_ + more, 2 * capacity_);
        std::unique_ptr<TimedMessage[]> grown(new (std::nothrow) TimedMessage[capacity]);
        if (grown == nullptr) {
            return false;
        }
        std::copy(events_.get(), events_.get() + size_, grown.get());
        events_ = std::move(grown);
        capacity_ = capacity;
        return true;
    }
    // Only within what reserve() made room for.
    void add(uint8_t status, uint8_t data1, uint8_t data2, uint32_t time, int32_t melody) {
        events_[size_++] = {{status, data1, data2, 0}, static_cast<int32_t>(time), melody};
    }
    int intoSongEvents() { return songEvents.insertAll(events_.get(), size_); }

  private:
    std::unique_ptr<TimedMessage[]> events_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// What one load carries from chunk to chunk.
struct LoadState {
    uint8_t format = 0;
    bool timecode = false;
    float ticksPerMs = 1.0f;  // set by a timecode division
    uint32_t trackTime = 0;   // a signed song time, summed without overflow traps
    PendingEvents events;
    std::unique_ptr<uint8_t[]> chunk;  // the track chunk being read, kept for the next one
    size_t chunkCapacity = 0;
};

bool readBytes(std::FILE* file, uint8_t* bytes, size_t count) {
    return std::fread(bytes, 1, count, file) == count;
}

// Chunk lengths have 24 significant bits; the top byte is ignored.
uint32_t chunkLength(const uint8_t bytes[4]) {
    return uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | uint32_t{bytes[3]};
}

// The ticks that the song clock advances per timer period after a Set Tempo; never 0, which would
// stop the clock for good, and never more than the event's one byte can hold.
uint8_t tempoTicksPerPeriod(uint32_t microsecondsPerQuarter) {
    double quotient =
        static_cast<double>(settings.timerPeriodMs) *
        static_cast<double>(settings.ticksPerQuarter) /
        (static_cast<double>(microsecondsPerQuarter) * static_cast<double>(MICROSECONDS_TO_MS));
    if (quotient >= 255.0) {
        return 255;
    }
    if (quotient < 1.0) {
        return 1;
    }
    return static_cast<uint8_t>(quotient);
}

// Reads one track chunk's events from memory. No byte at or past `size` is ever looked at: an
// event that would need one ends the chunk. The caller has made room for `size` / 2 events, as
// every stored event takes at least two bytes.
class TrackParser {
  public:
    TrackParser(const uint8_t* data, size_t size, LoadState& load)
        : data_(data), size_(size), load_(load) {}

    void run() {
        uint8_t running = 0;  // no running status at the start of a chunk
        bool endOfTrack = false;
        while (pos_ < size_ && !endOfTrack) {
            uint32_t delta;
            if (!number(delta)) {
                return;
            }
            load_.trackTime += delta;
            if (pos_ >= size_) {
                return;
            }
            uint8_t status = running;
            if (data_[pos_] & 0x80) {
                status = data_[pos_++];
                running = status;
            }
            uint8_t data1 = 0;
            uint8_t data2 = 0;
            switch (status >> 4) {
                case 0x8:
                case 0x9:
                case 0xA:
                case 0xB:
                case 0xE:
                    if (!byte(data1) || !byte(data2)) {
                        return;
                    }
                    break;
                case 0xC:
                case 0xD:
                    if (!byte(data1)) {
                        return;
                    }
                    break;
                case 0xF:
                    if (status == 0xFF) {
                        if (meta(endOfTrack) == Meta::ChunkEnds) {
                            return;
                        }
                    } else if (!skipCounted()) {
                        return;
                    }
                    continue;
                default:
                    // No status yet in this chunk: the byte is read again as the next delta.
                    continue;
            }
            load_.events.add(status, data1, data2, load_.trackTime, (status & 0x0F) == 0 ? 1 : 0);
        }
    }

  private:
    bool byte(uint8_t& out) {
        if (pos_ >= size_) {
            return false;
        }
        out = data_[pos_++];
        return true;
    }

    // A variable-length number: 7 bits a byte, high groups first, accumulated in 32 bits.
    bool number(uint32_t& out) {
        out = 0;
        uint8_t b;
        do {
            if (!byte(b)) {
                return false;
            }
            out = out << 7 | (b & 0x7Fu);
        } while (b & 0x80);
        return true;
    }

    bool skip(size_t count) {
        if (count > size_ - pos_) {
            return false;
        }
        pos_ += count;
        return true;
    }

    // A length as a variable-length number, then that many bytes; a length that is 0 or negative
    // as a signed 32-bit number skips nothing.
    bool skipCounted() {
        uint32_t length;
        if (!number(length)) {
            return false;
        }
        int32_t count = static_cast<int32_t>(length);
        return count <= 0 || skip(static_cast<size_t>(count));
    }

    enum class Meta { GoOn, ChunkEnds };

    Meta goOnIf(bool ok) { return ok ? Meta::GoOn : Meta::ChunkEnds; }

    Meta meta(bool& endOfTrack) {
        uint8_t type;
        if (!byte(type)) {
            return Meta::ChunkEnds;
        }
        switch (type) {
            case 0x2F:
                endOfTrack = true;
                return goOnIf(skip(1));
            case 0x51: {
                // The length byte is not looked at: a Set Tempo always takes four bytes.
                if (!skip(4)) {
                    return Meta::ChunkEnds;
                }
                const uint8_t* t = data_ + pos_ - 3;
                uint32_t tempo = uint32_t{t[0]} << 16 | uint32_t{t[1]} << 8 | uint32_t{t[2]};
                if (!load_.timecode && tempo > 0 && settings.ticksPerQuarter > 0.0f) {
                    load_.events.add(TEMPO_STATUS, TEMPO_TYPE, tempoTicksPerPeriod(tempo),
                                     load_.trackTime, 0);
                }
                return Meta::GoOn;
            }
            case 0x54:
                return goOnIf(skip(6));
            case 0x58:
                return goOnIf(skip(5));
            default:
                return goOnIf(skipCounted());
        }
    }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    LoadState& load_;
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// 1: go on with the next chunk; 0: the file is not a song the game plays.
int readHeader(std::FILE* file, LoadState& load, bool& atEnd) {
    uint8_t bytes[4];
    if (!readBytes(file, bytes, 4)) {
        atEnd = true;
        return 1;
    }
    uint32_t length = chunkLength(bytes);
    if (length < 6) {
        return 0;
    }
    if (!readBytes(file, bytes, 4)) {
        atEnd = true;
        return 1;
    }
    if (bytes[1] > 1) {
        return 0;  // format 2: independent patterns, not one song
    }
    load.format = bytes[1];
    if (!readBytes(file, bytes, 2)) {
        atEnd = true;
        return 1;
    }
    if (bytes[0] & 0x80) {
        int framesPerSecond = -static_cast<int>(static_cast<int8_t>(bytes[0]));
        int ticksPerFrame = bytes[1];
        load.timecode = true;
        load.ticksPerMs =
            static_cast<float>(static_cast<double>(framesPerSecond * ticksPerFrame) * 0.001);
    } else {
        load.timecode = false;
        settings.ticksPerQuarter = static_cast<float>(uint32_t{bytes[0]} << 8 | bytes[1]);
    }
    if (length > 6 && std::fseek(file, static_cast<long>(length - 6), SEEK_CUR) != 0) {
        atEnd = true;
    }
    return 1;
}

// 1: go on with the next chunk; 0: an event could not be stored.
int readTrack(std::FILE* file, LoadState& load, bool& atEnd) {
    uint8_t bytes[4];
    if (!readBytes(file, bytes, 4)) {
        atEnd = true;
        return 1;
    }
    uint32_t length = chunkLength(bytes);
    if (length > load.chunkCapacity) {
        load.chunk.reset(new (std::nothrow) uint8_t[length]);
        load.chunkCapacity = load.chunk == nullptr ? 0 : length;
        if (load.chunk == nullptr) {
            return 0;
        }
    }
    // A chunk cut short by the end of the file is read as far as it goes.
    size_t got = length > 0 ? std::fread(load.chunk.get(), 1, length, file) : 0;
    if (load.format > 0) {
        load.trackTime = 0;
    }
    if (!load.events.reserve(got / 2)) {
        return 0;
    }
    TrackParser(load.chunk.get(), got, load).run();
    return 1;
}

}  // namespace

int loadSong(const char* path) {
    File file(std::fopen(path, "rb"));
    if (file == nullptr) {
        return 0;
    }
    // Something that opens but cannot be read (a folder, on some systems) is no song either.
    int first = std::fgetc(file.get());
    if (first == EOF && std::ferror(file.get())) {
        return 0;
    }
    if (first != EOF) {
        std::ungetc(first, file.get());
    }

    songEvents.clear();
    LoadState load;
    bool atEnd = false;
    uint8_t id[4];
    while (!atEnd && readBytes(file.get(), id, 4)) {
        // Only the id's third byte tells the chunks apart; anything else is crossed four bytes
        // at a time.
        int ok = 1;
        if (id[2] == 'h') {
            ok = readHeader(file.get(), load, atEnd);
        } else if (id[2] == 'r') {
            ok = readTrack(file.get(), load, atEnd);
        }
        if (!ok) {
            // What was read before stays in the list, as a failing header leaves it.
            load.events.intoSongEvents();
            return 0;
        }
    }
    file.reset();
    if (!load.events.intoSongEvents()) {
        return 0;
    }

    double ticks =
        static_cast<double>(settings.timerPeriodMs) * static_cast<double>(load.ticksPerMs);
    // A timecode too slow for one tick per period would stop the song clock for good.
    settings.ticksPerPeriod = ticks < 1.0 ? 1u : static_cast<uint32_t>(ticks);
    if (songEvents.head != nullptr) {
        songEvents.cursor = songEvents.head;
    }
    return 1;
}

}  // namespace snowtone
