#include "tools/songprep/tracks.h"

#include <algorithm>
#include <tuple>

#include "song/song_events.h"
#include "song/track_scanner.h"

namespace snowtone::songprep {
namespace {

// A meta or system exclusive event in its file form: status (and type), length, data.
Bytes counted(std::initializer_list<uint8_t> head, const ScannedEvent& e) {
    Bytes bytes(head);
    const Bytes length = songmaker::variableLength(e.length);
    bytes.insert(bytes.end(), length.begin(), length.end());
    bytes.insert(bytes.end(), e.data, e.data + e.length);
    return bytes;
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
                break;
            case ScanStep::Event: {
                Bytes bytes;
                if (e.status() < 0xF0) {
                    const bool oneByte = (e.status() >> 4) == 0xC || (e.status() >> 4) == 0xD;
                    bytes = oneByte ? Bytes{e.status(), e.data1()}
                                    : Bytes{e.status(), e.data1(), e.data2()};
                } else if (e.status() == 0xFF) {
                    bytes = counted({0xFF, e.data1()}, e);
                } else if (e.status() == 0xF0 || e.status() == 0xF7) {
                    bytes = counted({e.status()}, e);
                } else {
                    break;  // no place in a file; passed over by a count, as the game does
                }
                file.tracks.back().events.push_back({tick, std::move(bytes)});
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
