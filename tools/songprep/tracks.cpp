#include "tools/songprep/tracks.h"

#include <algorithm>

#include "song/song_events.h"
#include "song/track_scanner.h"

namespace snowtone::songprep {
namespace {

// A meta or system exclusive event in its file form: status (and type), length, data.
void counted(Bytes& out, std::initializer_list<uint8_t> head, const ScannedEvent& e) {
    out.insert(out.end(), head);
    songmaker::appendVariableLength(out, e.length);
    out.insert(out.end(), e.data, e.data + e.length);
}

// A channel message as one number that sorts by time first: time, status, data bytes.
uint64_t messageKey(int32_t time, uint8_t status, uint8_t data1, uint8_t data2) {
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

bool readsAsTheGame(const SmfFile& file) {
    std::vector<uint64_t> read;
    for (const SmfTrack& track : file.tracks) {
        for (const SmfEvent& e : track.events) {
            const EventBytes b = file.bytes(e);
            if (isChannelMessage(b)) {
                read.push_back(messageKey(e.tick, b[0], b[1], b.size() > 2 ? b[2] : 0));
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
    return loaded == read;
}

int readSmf(const std::string& path, SmfFile& file, std::string& error) {
    file = SmfFile{};
    TrackScanner scan;
    if (!scan.open(path.c_str())) {
        error = "cannot open or read " + path;
        return 0;
    }
    for (;;) {
        const ScanStep step = scan.next();
        const ScannedEvent& e = scan.event();
        const int tick = static_cast<int32_t>(e.time);
        switch (step) {
            case ScanStep::Header:
                file.format = scan.header().format;
                file.timecode = scan.header().timecode;
                file.division = scan.header().division[0] << 8 | scan.header().division[1];
                break;
            case ScanStep::TrackStart:
                file.tracks.emplace_back();
                file.tracks.back().endTick = tick;
                break;
            case ScanStep::TrackEnd:
                file.tracks.back().endTick = tick;
                file.tracks.back().events.shrink_to_fit();
                break;
            case ScanStep::Event: {
                Bytes& data = file.data;
                const size_t at = data.size();
                if (at + 16 + e.length > UINT32_MAX) {
                    error = path + " has events too long to hold in memory";
                    return 0;
                }
                if (e.status() < 0xF0) {
                    const bool oneByte = (e.status() >> 4) == 0xC || (e.status() >> 4) == 0xD;
                    data.insert(data.end(), {e.status(), e.data1()});
                    if (!oneByte) {
                        data.push_back(e.data2());
                    }
                } else if (e.status() == 0xFF) {
                    counted(data, {0xFF, e.data1()}, e);
                } else if (e.status() == 0xF0 || e.status() == 0xF7) {
                    counted(data, {e.status()}, e);
                } else {
                    break;  // no place in a file; passed over by a count, as the game does
                }
                file.tracks.back().events.push_back(
                    {tick, static_cast<uint32_t>(at), static_cast<uint32_t>(data.size() - at)});
                break;
            }
            case ScanStep::End:
                file.data.shrink_to_fit();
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
