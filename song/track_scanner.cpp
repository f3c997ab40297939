#include "song/track_scanner.h"

#include <algorithm>
#include <new>

namespace snowtone {
namespace {

// Bytes read from the file at a time; a track chunk that fits is parsed where it lies. A song of
// many short tracks would otherwise spend more time in a read call for every chunk id, length
// and body than in parsing.
constexpr size_t BUFFER_SIZE = 64 * 1024;

// Chunk lengths have 24 significant bits; the top byte is ignored.
uint32_t chunkLength(const uint8_t bytes[4]) {
    return uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | uint32_t{bytes[3]};
}

}  // namespace

TrackScanner::TrackScanner() = default;
TrackScanner::~TrackScanner() = default;

int TrackScanner::open(const char* path) {
    bufferPos_ = bufferEnd_ = 0;
    done_ = inTrack_ = false;
    header_ = ScannedHeader{};
    event_ = ScannedEvent{};
    time_ = 0;
    file_.reset(std::fopen(path, "rb"));
    if (file_ == nullptr) {
        return 0;
    }
    // Something that opens but cannot be read (a folder, on some systems) is no song either.
    int first = std::fgetc(file_.get());
    if (first == EOF && std::ferror(file_.get())) {
        file_.reset();
        return 0;
    }
    if (first != EOF) {
        std::ungetc(first, file_.get());
    }
    buffer_.reset(new (std::nothrow) uint8_t[BUFFER_SIZE]);
    if (buffer_ == nullptr) {
        file_.reset();
        return 0;
    }
    return 1;
}

ScanStep TrackScanner::nextStep() {
    if (inTrack_) {
        inTrack_ = false;
        event_ = ScannedEvent{};
        event_.time = time_;
        return ScanStep::TrackEnd;
    }
    if (done_ || file_ == nullptr) {
        done_ = true;
        return ScanStep::End;
    }
    ScanStep step = nextChunk();
    if (step != ScanStep::Header && step != ScanStep::TrackStart) {
        done_ = true;
        file_.reset();
    }
    return step;
}

ScanStep TrackScanner::nextChunk() {
    uint8_t id[4];
    while (read(id, 4)) {
        if (id[2] == 'h') {
            return readHeader();
        }
        if (id[2] == 'r') {
            return readTrack();
        }
    }
    return ScanStep::End;
}

ScanStep TrackScanner::readHeader() {
    uint8_t bytes[4];
    if (!read(bytes, 4)) {
        return ScanStep::End;
    }
    uint32_t length = chunkLength(bytes);
    if (length < 6) {
        return ScanStep::ShortHeader;
    }
    if (!read(bytes, 4)) {
        return ScanStep::End;
    }
    header_.format = bytes[1];
    if (header_.format > 1) {
        return ScanStep::NotOneSong;  // format 2: independent patterns, not one song
    }
    if (!read(bytes, 2)) {
        return ScanStep::End;
    }
    header_.timecode = (bytes[0] & 0x80) != 0;
    header_.division[0] = bytes[0];
    header_.division[1] = bytes[1];
    if (length > 6 && !skipInFile(length - 6)) {
        done_ = true;  // the header counts; nothing after it can be read
    }
    return ScanStep::Header;
}

ScanStep TrackScanner::readTrack() {
    uint8_t bytes[4];
    if (!read(bytes, 4)) {
        return ScanStep::End;
    }
    uint32_t length = chunkLength(bytes);
    if (length > BUFFER_SIZE && length > chunkCapacity_) {
        chunk_.reset(new (std::nothrow) uint8_t[length]);
        chunkCapacity_ = chunk_ == nullptr ? 0 : length;
        if (chunk_ == nullptr) {
            return ScanStep::OutOfMemory;
        }
    }
    // A chunk cut short by the end of the file is read as far as it goes.
    size_t got = 0;
    data_ = nextInFile(length, got, chunk_.get());
    size_ = got;
    pos_ = 0;
    running_ = 0;  // no running status at the start of a chunk
    ended_ = false;
    if (header_.format > 0) {
        time_ = 0;
    }
    event_ = ScannedEvent{};
    event_.time = time_;
    inTrack_ = true;
    return ScanStep::TrackStart;
}

// The chunk's position is kept in locals while an event is read, and the event is stored once
// it is whole: the bytes read could otherwise be any of the scanner's own, to the compiler, and
// every step would go through memory.
bool TrackScanner::nextEvent() {
    const uint8_t* const data = data_;
    const size_t size = size_;
    size_t pos = pos_;
    auto byte = [&](uint8_t& out) {
        if (pos >= size) {
            return false;
        }
        out = data[pos++];
        return true;
    };
    // A variable-length number: 7 bits a byte, high groups first, accumulated in 32 bits.
    auto number = [&](uint32_t& out) {
        out = 0;
        uint8_t b;
        do {
            if (!byte(b)) {
                return false;
            }
            out = out << 7 | (b & 0x7Fu);
        } while (b & 0x80);
        return true;
    };
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    // `taken` bytes after a meta event's type, the first of them the length byte, which is not
    // looked at.
    auto fixed = [&](size_t taken) {
        if (taken > size - pos) {
            return false;
        }
        pos += taken;
        bytes = data + pos - (taken - 1);
        length = static_cast<uint32_t>(taken - 1);
        return true;
    };
    // A length as a variable-length number, then that many bytes; a length that is 0 or negative
    // as a signed 32-bit number counts nothing.
    auto counted = [&] {
        uint32_t n;
        if (!number(n)) {
            return false;
        }
        const int32_t count = static_cast<int32_t>(n);
        const size_t taken = count <= 0 ? 0 : static_cast<size_t>(count);
        if (taken > size - pos) {
            return false;
        }
        pos += taken;
        bytes = data + pos - taken;
        length = static_cast<uint32_t>(taken);
        return true;
    };

    uint32_t time = time_;
    uint8_t running = running_;
    bool whole = false;
    uint8_t status = 0, data1 = 0, data2 = 0;
    while (pos < size && !ended_) {
        uint32_t delta;
        if (!number(delta)) {
            break;
        }
        time += delta;
        if (pos >= size) {
            break;
        }
        status = running;
        if (data[pos] & 0x80) {
            status = data[pos++];
            running = status;
        }
        switch (status >> 4) {
            case 0x8:
            case 0x9:
            case 0xA:
            case 0xB:
            case 0xE:
                whole = byte(data1) && byte(data2);
                break;
            case 0xC:
            case 0xD:
                whole = byte(data1);
                break;
            case 0xF:
                if (status != 0xFF) {
                    whole = counted();
                } else if (byte(data1)) {
                    switch (data1) {
                        case 0x2F:
                            ended_ = true;
                            break;
                        case 0x51:
                            whole = fixed(4);
                            break;
                        case 0x54:
                            whole = fixed(6);
                            break;
                        case 0x58:
                            whole = fixed(5);
                            break;
                        default:
                            whole = counted();
                            break;
                    }
                }
                break;
            default:
                // No status yet in this chunk: the byte is read again as the next delta.
                continue;
        }
        break;
    }
    pos_ = pos;
    time_ = time;
    running_ = running;
    if (whole) {
        event_.time = time;
        event_.message = uint32_t{status} | uint32_t{data1} << 8 | uint32_t{data2} << 16;
        event_.data = bytes;
        event_.length = length;
    }
    return whole;
}

bool TrackScanner::read(uint8_t* out, size_t count) {
    size_t got = 0;
    const uint8_t* bytes = nextInFile(count, got, out);
    if (bytes != out) {
        std::copy(bytes, bytes + got, out);
    }
    return got == count;
}

bool TrackScanner::skipInFile(size_t count) {
    size_t here = std::min(count, bufferEnd_ - bufferPos_);
    bufferPos_ += here;
    count -= here;
    return count == 0 || std::fseek(file_.get(), static_cast<long>(count), SEEK_CUR) == 0;
}

// The next `count` bytes in memory, or as many as the file still has (`got`): inside the buffer
// when they fit in it, else in `room`, which must hold `count` bytes. Valid until the next call.
const uint8_t* TrackScanner::nextInFile(size_t count, size_t& got, uint8_t* room) {
    uint8_t* buffer = buffer_.get();
    if (count > bufferEnd_ - bufferPos_ && count <= BUFFER_SIZE) {
        // Move what is left to the front and fill the rest of the buffer.
        std::copy(buffer + bufferPos_, buffer + bufferEnd_, buffer);
        bufferEnd_ -= bufferPos_;
        bufferPos_ = 0;
        bufferEnd_ += std::fread(buffer + bufferEnd_, 1, BUFFER_SIZE - bufferEnd_, file_.get());
    }
    if (count <= bufferEnd_ - bufferPos_) {
        got = count;
        bufferPos_ += count;
        return buffer + bufferPos_ - count;
    }
    if (count <= BUFFER_SIZE) {
        got = bufferEnd_ - bufferPos_;  // the file ends first
        bufferPos_ = bufferEnd_;
        return buffer + bufferPos_ - got;
    }
    // Longer than the buffer: what it holds, then the rest straight from the file.
    got = bufferEnd_ - bufferPos_;
    std::copy(buffer + bufferPos_, buffer + bufferEnd_, room);
    bufferPos_ = bufferEnd_ = 0;
    got += std::fread(room + got, 1, count - got, file_.get());
    return room;
}

}  // namespace snowtone
