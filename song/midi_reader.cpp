#include "song/midi_reader.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include "app/game_state.h"
#include "song/song_events.h"

namespace snowtone {
namespace {

// The scale from microseconds to milliseconds, held in single precision as the game has always
// used it; being a hair above 0.001 it makes whole quotients come out one lower.
constexpr float MICROSECONDS_TO_MS = 0.001f;

// What one load carries from chunk to chunk.
struct LoadState {
    uint8_t format = 0;
    bool timecode = false;
    float ticksPerMs = 1.0f;  // set by a timecode division
    uint32_t trackTime = 0;   // a signed song time, summed without overflow traps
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
// event that would need one ends the chunk. Returns 0 only when an event could not be stored.
class TrackParser {
  public:
    TrackParser(const uint8_t* data, size_t size, LoadState& load)
        : data_(data), size_(size), load_(load) {}

    int run() {
        uint8_t running = 0;  // no running status at the start of a chunk
        bool endOfTrack = false;
        while (pos_ < size_ && !endOfTrack) {
            uint32_t delta;
            if (!number(delta)) {
                return 1;
            }
            load_.trackTime += delta;
            if (pos_ >= size_) {
                return 1;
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
                        return 1;
                    }
                    break;
                case 0xC:
                case 0xD:
                    if (!byte(data1)) {
                        return 1;
                    }
                    break;
                case 0xF:
                    if (status == 0xFF) {
                        int result = meta(endOfTrack);
                        if (result <= 0) {
                            return result + 1;  // 0: the chunk ends; -1: out of memory
                        }
                    } else if (!skipCounted()) {
                        return 1;
                    }
                    continue;
                default:
                    // No status yet in this chunk: the byte is read again as the next delta.
                    continue;
            }
            const uint8_t message[4] = {status, data1, data2, 0};
            int32_t melody = (status & 0x0F) == 0 ? 1 : 0;
            if (!songEvents.insert(message, static_cast<int32_t>(load_.trackTime), melody)) {
                return 0;
            }
        }
        return 1;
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

    // 1: go on; 0: the chunk ends; -1: a tempo event could not be stored.
    int meta(bool& endOfTrack) {
        uint8_t type;
        if (!byte(type)) {
            return 0;
        }
        switch (type) {
            case 0x2F:
                endOfTrack = true;
                return skip(1) ? 1 : 0;
            case 0x51: {
                // The length byte is not looked at: a Set Tempo always takes four bytes.
                if (!skip(4)) {
                    return 0;
                }
                const uint8_t* t = data_ + pos_ - 3;
                uint32_t tempo = uint32_t{t[0]} << 16 | uint32_t{t[1]} << 8 | uint32_t{t[2]};
                if (!load_.timecode && tempo > 0 && settings.ticksPerQuarter > 0.0f) {
                    const uint8_t message[4] = {TEMPO_STATUS, TEMPO_TYPE,
                                                tempoTicksPerPeriod(tempo), 0};
                    if (!songEvents.insert(message, static_cast<int32_t>(load_.trackTime), 0)) {
                        return -1;
                    }
                }
                return 1;
            }
            case 0x54:
                return skip(6) ? 1 : 0;
            case 0x58:
                return skip(5) ? 1 : 0;
            default:
                return skipCounted() ? 1 : 0;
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
    std::unique_ptr<uint8_t[]> data;
    size_t got = 0;
    if (length > 0) {
        data.reset(new (std::nothrow) uint8_t[length]);
        if (data == nullptr) {
            return 0;
        }
        // A chunk cut short by the end of the file is read as far as it goes.
        got = std::fread(data.get(), 1, length, file);
    }
    if (load.format > 0) {
        load.trackTime = 0;
    }
    return TrackParser(data.get(), got, load).run();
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
            return 0;
        }
    }
    file.reset();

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
