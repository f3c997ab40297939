#include "song/midi_reader.h"

#include <cstdint>

#include "app/game_state.h"
#include "rules/game_rules.h"
#include "song/song_events.h"
#include "song/song_words.h"
#include "song/track_scanner.h"

namespace snowtone {

int loadSong(const char* path) {
    TrackScanner scan;
    if (!scan.open(path)) {
        return 0;
    }
    songEvents.clear();
    songWords.clear();
    // The events in the order of the file, put into songEvents all at once at the end: merging
    // the tracks into the list as they come would walk it from its head for every track.
    SongEventBuilder events;
    bool timecode = false;
    float ticksPerMs = 1.0f;  // set by a timecode division
    int32_t track = -1;       // the track chunk being read, counted from 0
    for (;;) {
        const ScanStep step = scan.next();
        if (step == ScanStep::End) {
            break;
        }
        if (step == ScanStep::Header) {
            const ScannedHeader& h = scan.header();
            timecode = h.timecode;
            if (timecode) {
                int framesPerSecond = -static_cast<int>(static_cast<int8_t>(h.division[0]));
                ticksPerMs = static_cast<float>(
                    static_cast<double>(framesPerSecond * h.division[1]) * 0.001);
            } else {
                settings.ticksPerQuarter =
                    static_cast<float>(uint32_t{h.division[0]} << 8 | h.division[1]);
            }
            continue;
        }
        if (step != ScanStep::Event) {
            if (step == ScanStep::TrackStart || step == ScanStep::TrackEnd) {
                track += step == ScanStep::TrackStart ? 1 : 0;
                continue;
            }
            // Not a song the game plays, or out of memory: what was read before stays in the
            // list.
            events.finish(songEvents);
            return 0;
        }
        const ScannedEvent& e = scan.event();
        const int32_t time = static_cast<int32_t>(e.time);
        const uint8_t status = e.status();
        if (status < 0xF0) {
            const uint8_t message[4] = {status, e.data1(), e.data2(), 0};
            if (!events.add(message, time, (status & 0x0F) == 0 ? 1 : 0)) {
                events.finish(songEvents);
                return 0;
            }
        } else if (status == 0xFF && (e.data1() == TEXT_META || e.data1() == LYRIC_META)) {
            // The song's words, kept beside the events rather than among them.
            songWords.add(time, track, e.data1(), e.data, e.length);
        } else if (status == 0xFF && e.data1() == 0x51) {
            uint32_t tempo = uint32_t{e.data[0]} << 16 | uint32_t{e.data[1]} << 8 | e.data[2];
            if (!timecode && tempo > 0 && settings.ticksPerQuarter > 0.0f) {
                const uint8_t message[4] = {
                    TEMPO_STATUS, TEMPO_TYPE,
                    tempoTicksPerPeriod(settings.timerPeriodMs, settings.ticksPerQuarter, tempo),
                    0};
                if (!events.add(message, time, 0)) {
                    events.finish(songEvents);
                    return 0;
                }
            }
        }
    }
    if (!events.finish(songEvents)) {
        return 0;
    }
    songWords.finish();

    double ticks = static_cast<double>(settings.timerPeriodMs) * static_cast<double>(ticksPerMs);
    // A timecode too slow for one tick per period would stop the song clock for good.
    settings.ticksPerPeriod = ticks < 1.0 ? 1u : static_cast<uint32_t>(ticks);
    if (songEvents.head != nullptr) {
        songEvents.cursor = songEvents.head;
    }
    return 1;
}

}  // namespace snowtone
