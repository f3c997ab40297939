#include "tools/songprep/smf_file.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <tuple>

#include "song/song_events.h"

namespace snowtone::songprep {
namespace {

// One track chunk's bytes, parsed as the game parses them: no byte past the chunk is looked
// at, and an event cut short ends the chunk.
class ChunkParser {
  public:
    ChunkParser(const uint8_t* data, size_t size, uint32_t& time, SmfTrack& track)
        : data_(data), size_(size), time_(time), track_(track) {}

    void run() {
        uint8_t running = 0;
        bool ended = false;
        while (pos_ < size_ && !ended) {
            uint32_t delta;
            if (!number(delta)) {
                return;
            }
            time_ += delta;
            track_.endTick = now();
            if (pos_ >= size_) {
                return;
            }
            uint8_t status = running;
            if (data_[pos_] & 0x80) {
                status = data_[pos_++];
                // As in the game, a meta or system exclusive status is also kept as running.
                running = status;
            }
            uint8_t data1 = 0, data2 = 0;
            switch (status >> 4) {
                case 0x8:
                case 0x9:
                case 0xA:
                case 0xB:
                case 0xE:
                    if (!byte(data1) || !byte(data2)) {
                        return;
                    }
                    add({status, data1, data2});
                    break;
                case 0xC:
                case 0xD:
                    if (!byte(data1)) {
                        return;
                    }
                    add({status, data1});
                    break;
                case 0xF:
                    if (!(status == 0xFF ? meta(ended) : systemExclusive(status))) {
                        return;
                    }
                    break;
                default:
                    // No status yet: the byte is read again as the next delta.
                    break;
            }
        }
    }

  private:
    int now() const { return static_cast<int32_t>(time_); }

    void add(Bytes bytes) { track_.events.push_back({now(), std::move(bytes)}); }

    bool byte(uint8_t& out) {
        if (pos_ >= size_) {
            return false;
        }
        out = data_[pos_++];
        return true;
    }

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

    // The data of a counted event: a length that is 0 or negative as a signed 32-bit number
    // counts nothing. False when the chunk ends first.
    bool counted(Bytes& out) {
        uint32_t length;
        if (!number(length)) {
            return false;
        }
        int32_t count = static_cast<int32_t>(length);
        if (count <= 0) {
            return true;
        }
        if (static_cast<size_t>(count) > size_ - pos_) {
            return false;
        }
        out.assign(data_ + pos_, data_ + pos_ + count);
        pos_ += static_cast<size_t>(count);
        return true;
    }

    // The game takes these meta events at a fixed size whatever their length byte says; they
    // are kept in their proper form, with the bytes the game takes.
    bool fixed(uint8_t type, size_t taken) {
        if (taken > size_ - pos_) {
            return false;
        }
        Bytes bytes = {0xFF, type, static_cast<uint8_t>(taken - 1)};
        bytes.insert(bytes.end(), data_ + pos_ + 1, data_ + pos_ + taken);
        pos_ += taken;
        add(std::move(bytes));
        return true;
    }

    bool meta(bool& ended) {
        uint8_t type;
        if (!byte(type)) {
            return false;
        }
        switch (type) {
            case 0x2F:
                ended = true;
                pos_ += pos_ < size_ ? 1 : 0;
                return true;
            case 0x51:
                return fixed(type, 4);
            case 0x54:
                return fixed(type, 6);
            case 0x58:
                return fixed(type, 5);
            default: {
                Bytes data;
                if (!counted(data)) {
                    return false;
                }
                Bytes bytes = {0xFF, type};
                Bytes length = songmaker::variableLength(static_cast<uint32_t>(data.size()));
                bytes.insert(bytes.end(), length.begin(), length.end());
                bytes.insert(bytes.end(), data.begin(), data.end());
                add(std::move(bytes));
                return true;
            }
        }
    }

    // F0 and F7 are kept; the other system statuses have no place in a file and are passed
    // over as the game passes them, by a count.
    bool systemExclusive(uint8_t status) {
        Bytes data;
        if (!counted(data)) {
            return false;
        }
        if (status == 0xF0 || status == 0xF7) {
            Bytes bytes = {status};
            Bytes length = songmaker::variableLength(static_cast<uint32_t>(data.size()));
            bytes.insert(bytes.end(), length.begin(), length.end());
            bytes.insert(bytes.end(), data.begin(), data.end());
            add(std::move(bytes));
        }
        return true;
    }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    uint32_t& time_;
    SmfTrack& track_;
};

uint32_t chunkLength(const uint8_t* bytes) {
    // 24 significant bits, as the game reads them.
    return uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | uint32_t{bytes[3]};
}

}  // namespace

bool isChannelMessage(const Bytes& bytes) {
    return !bytes.empty() && bytes[0] >= 0x80 && bytes[0] < 0xF0;
}

bool isMeta(const Bytes& bytes, uint8_t type) {
    return bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == type;
}

bool readsAsTheGame(const SmfFile& file) {
    using Message = std::tuple<int, int, int, int>;  // time, status, data bytes
    std::vector<Message> loaded, read;
    for (const SongEvent* e = songEvents.head; e != nullptr; e = e->next) {
        if (e->message[0] != TEMPO_STATUS) {
            loaded.emplace_back(e->time, e->message[0], e->message[1], e->message[2]);
        }
    }
    for (const SmfTrack& track : file.tracks) {
        for (const SmfEvent& e : track.events) {
            if (isChannelMessage(e.bytes)) {
                read.emplace_back(e.tick, e.bytes[0], e.bytes[1],
                                  e.bytes.size() > 2 ? e.bytes[2] : 0);
            }
        }
    }
    std::sort(loaded.begin(), loaded.end());
    std::sort(read.begin(), read.end());
    return loaded == read;
}

int readSmf(const std::string& path, SmfFile& file, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return 0;
    }
    const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read " + path;
        return 0;
    }
    file = SmfFile{};
    uint32_t time = 0;
    size_t pos = 0;
    auto left = [&] { return data.size() - pos; };
    // Only the third byte of a chunk id tells the chunks apart; anything else is crossed four
    // bytes at a time.
    while (left() >= 4) {
        const uint8_t kind = data[pos + 2];
        pos += 4;
        if (kind == 'h') {
            if (left() < 4) {
                break;
            }
            uint32_t length = chunkLength(&data[pos]);
            pos += 4;
            if (length < 6) {
                error = path + " has a header shorter than 6 bytes";
                return 0;
            }
            if (left() < 4) {
                break;
            }
            file.format = data[pos + 1];
            if (file.format > 1) {
                error = path + (file.format == 2
                                    ? " is a format 2 file, independent patterns rather than "
                                      "one song: the game does not play it"
                                    : " has format " + std::to_string(file.format) +
                                          " in its header, which the game does not read");
                return 0;
            }
            pos += 4;
            if (left() < 2) {
                break;
            }
            file.division = data[pos] << 8 | data[pos + 1];
            file.timecode = (data[pos] & 0x80) != 0;
            pos += 2;
            if (length - 6 > left()) {
                break;
            }
            pos += length - 6;
        } else if (kind == 'r') {
            if (left() < 4) {
                break;
            }
            size_t length = chunkLength(&data[pos]);
            pos += 4;
            // A chunk cut short by the end of the file is read as far as it goes.
            size_t got = std::min(length, left());
            if (file.format > 0) {
                time = 0;
            }
            SmfTrack track;
            track.endTick = static_cast<int32_t>(time);
            ChunkParser(data.data() + pos, got, time, track).run();
            file.tracks.push_back(std::move(track));
            pos += got;
        }
    }
    return 1;
}

}  // namespace snowtone::songprep
