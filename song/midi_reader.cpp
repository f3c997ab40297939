#include "song/midi_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include "app/game_state.h"
#include "rules/game_rules.h"
#include "song/song_events.h"

namespace snowtone {
namespace {

// Bytes read from the file at a time; a track chunk that fits is parsed where it lies.
constexpr size_t SOURCE_BUFFER_SIZE = 64 * 1024;

// The song file, read through a buffer of this reader's own: a song of many short tracks would
// otherwise spend more time in a read call for every chunk id, length and body than in parsing.
class SongSource {
  public:
    // `buffer` is the reader's, `size` bytes long.
    SongSource(std::FILE* file, uint8_t* buffer, size_t size)
        : file_(file), buffer_(buffer), size_(size) {}

    // The next `count` bytes; false when the file ends before all of them.
    bool read(uint8_t* out, size_t count) {
        size_t got = 0;
        const uint8_t* bytes = next(count, got, out);
        if (bytes != out) {
            std::copy(bytes, bytes + got, out);
        }
        return got == count;
    }

    // Passes over `count` bytes; false when the file cannot be positioned there.
    bool skip(size_t count) {
        size_t here = std::min(count, end_ - pos_);
        pos_ += here;
        count -= here;
        return count == 0 || std::fseek(file_, static_cast<long>(count), SEEK_CUR) == 0;
    }

    // The next `count` bytes in memory, or as many as the file still has (`got`): inside the
    // buffer when they fit in it, else in `room`, which must hold `count` bytes. Valid until
    // the next call.
    const uint8_t* next(size_t count, size_t& got, uint8_t* room) {
        if (count > end_ - pos_ && count <= size_) {
            // Move what is left to the front and fill the rest of the buffer.
            std::copy(buffer_ + pos_, buffer_ + end_, buffer_);
            end_ -= pos_;
            pos_ = 0;
            end_ += std::fread(buffer_ + end_, 1, size_ - end_, file_);
        }
        if (count <= end_ - pos_) {
            got = count;
            pos_ += count;
            return buffer_ + pos_ - count;
        }
        if (count <= size_) {
            got = end_ - pos_;  // the file ends first
            pos_ = end_;
            return buffer_ + pos_ - got;
        }
        // Longer than the buffer: what it holds, then the rest straight from the file.
        got = end_ - pos_;
        std::copy(buffer_ + pos_, buffer_ + end_, room);
        pos_ = end_ = 0;
        got += std::fread(room + got, 1, count - got, file_);
        return room;
    }

  private:
    std::FILE* file_;
    uint8_t* buffer_;
    size_t size_;
    size_t pos_ = 0;
    size_t end_ = 0;
};

// What one load carries from chunk to chunk.
struct LoadState {
    uint8_t format = 0;
    bool timecode = false;
    float ticksPerMs = 1.0f;  // set by a timecode division
    uint32_t trackTime = 0;   // a signed song time, summed without overflow traps
    // The events in the order of the file, put into songEvents all at once at the end: merging
    // the tracks into the list as they come would walk it from its head for every track.
    SongEventBuilder events;
    std::unique_ptr<uint8_t[]> chunk;  // a track chunk longer than the source's buffer
    size_t chunkCapacity = 0;
};

// Chunk lengths have 24 significant bits; the top byte is ignored.
uint32_t chunkLength(const uint8_t bytes[4]) {
    return uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | uint32_t{bytes[3]};
}

// Reads one track chunk's events from memory. No byte at or past `size` is ever looked at: an
// event that would need one ends the chunk.
class TrackParser {
  public:
    TrackParser(const uint8_t* data, size_t size, LoadState& load)
        : data_(data), size_(size), load_(load) {}

    // False only when an event could not be stored.
    bool run() {
        uint8_t running = 0;  // no running status at the start of a chunk
        bool endOfTrack = false;
        while (pos_ < size_ && !endOfTrack) {
            uint32_t delta;
            if (!number(delta)) {
                return true;
            }
            load_.trackTime += delta;
            if (pos_ >= size_) {
                return true;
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
                        return true;
                    }
                    break;
                case 0xC:
                case 0xD:
                    if (!byte(data1)) {
                        return true;
                    }
                    break;
                case 0xF:
                    if (status == 0xFF) {
                        Meta result = meta(endOfTrack);
                        if (result == Meta::OutOfMemory) {
                            return false;
                        }
                        if (result == Meta::ChunkEnds) {
                            return true;
                        }
                    } else if (!skipCounted()) {
                        return true;
                    }
                    continue;
                default:
                    // No status yet in this chunk: the byte is read again as the next delta.
                    continue;
            }
            const uint8_t message[4] = {status, data1, data2, 0};
            int32_t melody = (status & 0x0F) == 0 ? 1 : 0;
            if (!load_.events.add(message, static_cast<int32_t>(load_.trackTime), melody)) {
                return false;
            }
        }
        return true;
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

    // What a meta event leaves the chunk to do.
    enum class Meta { GoOn, ChunkEnds, OutOfMemory };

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
                    const uint8_t message[4] = {
                        TEMPO_STATUS, TEMPO_TYPE,
                        tempoTicksPerPeriod(settings.timerPeriodMs, settings.ticksPerQuarter,
                                            tempo),
                        0};
                    if (!load_.events.add(message, static_cast<int32_t>(load_.trackTime), 0)) {
                        return Meta::OutOfMemory;
                    }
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
int readHeader(SongSource& file, LoadState& load, bool& atEnd) {
    uint8_t bytes[4];
    if (!file.read(bytes, 4)) {
        atEnd = true;
        return 1;
    }
    uint32_t length = chunkLength(bytes);
    if (length < 6) {
        return 0;
    }
    if (!file.read(bytes, 4)) {
        atEnd = true;
        return 1;
    }
    if (bytes[1] > 1) {
        return 0;  // format 2: independent patterns, not one song
    }
    load.format = bytes[1];
    if (!file.read(bytes, 2)) {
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
    if (length > 6 && !file.skip(length - 6)) {
        atEnd = true;
    }
    return 1;
}

// 1: go on with the next chunk; 0: an event could not be stored.
int readTrack(SongSource& file, LoadState& load, bool& atEnd) {
    uint8_t bytes[4];
    if (!file.read(bytes, 4)) {
        atEnd = true;
        return 1;
    }
    uint32_t length = chunkLength(bytes);
    if (length > SOURCE_BUFFER_SIZE && length > load.chunkCapacity) {
        load.chunk.reset(new (std::nothrow) uint8_t[length]);
        load.chunkCapacity = load.chunk == nullptr ? 0 : length;
        if (load.chunk == nullptr) {
            return 0;
        }
    }
    // A chunk cut short by the end of the file is read as far as it goes.
    size_t got = 0;
    const uint8_t* data = file.next(length, got, load.chunk.get());
    if (load.format > 0) {
        load.trackTime = 0;
    }
    return TrackParser(data, got, load).run() ? 1 : 0;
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

    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[SOURCE_BUFFER_SIZE]);
    if (buffer == nullptr) {
        return 0;
    }
    SongSource source(file.get(), buffer.get(), SOURCE_BUFFER_SIZE);

    songEvents.clear();
    LoadState load;
    bool atEnd = false;
    uint8_t id[4];
    while (!atEnd && source.read(id, 4)) {
        // Only the id's third byte tells the chunks apart; anything else is crossed four bytes
        // at a time.
        int ok = 1;
        if (id[2] == 'h') {
            ok = readHeader(source, load, atEnd);
        } else if (id[2] == 'r') {
            ok = readTrack(source, load, atEnd);
        }
        if (!ok) {
            // What was read before stays in the list, as a failing header leaves it.
            load.events.finish(songEvents);
            return 0;
        }
    }
    file.reset();
    if (!load.events.finish(songEvents)) {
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
