#include "tools/common/song_playback.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "app/game_state.h"
#include "playfield/sprite_list.h"
#include "rules/game_rules.h"
#include "song/song_timer.h"

namespace snowtone::songcheck {

// Runs the game's timer over the loaded list, tick by tick, and notes when each event is played.
Playback play(const HandTimer& timer) {
    Playback result;
    size_t count = 0;
    for (const SongEvent* e = songEvents.head; e != nullptr; e = e->next) {
        ++count;
    }
    result.events.reserve(count);
    for (const SongEvent* e = songEvents.head; e != nullptr; e = e->next) {
        result.events.push_back({e, -1});
    }
    if (!startSongTimer()) {
        return result;
    }
    const uint32_t period = settings.timerPeriodMs;
    size_t next = 0;  // index of the event at the cursor
    int64_t ms = 0;
    while (timer.running() && ms + period <= MAX_PLAY_MS) {
        ms += period;
        timer.setTick(static_cast<uint32_t>(ms));
        const SongEvent* before = songEvents.cursor;
        timer.tick();
        for (const SongEvent* e = before; e != nullptr && e != songEvents.cursor; e = e->next) {
            result.events[next++].ms = ms;
        }
        // No frame runs here to let the sprites fall: the ones a tick drops go at once, so that a
        // song of a million notes does not hold a million sprites.
        {
            std::lock_guard<std::mutex> hold(spriteLock);
            elves.clear();
            presents.clear();
        }
        if (!timer.running()) {
            result.endMs = ms;
        }
    }
    stopSongTimerForTeardown();
    return result;
}

std::string clockText(int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(ms / 60000),
                  static_cast<long long>(ms / 1000 % 60));
    return text;
}

std::string noteName(int note) {
    static const char* names[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                    "F#", "G",  "G#", "A",  "A#", "B"};
    return std::string(names[note % 12]) + std::to_string(note / 12 - 1);
}

double hertz(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

bool isNoteOn(const SongEvent& e) {
    return (e.message[0] >> 4) == 0x9 && e.message[2] != 0;
}

bool isNoteOff(const SongEvent& e) {
    return (e.message[0] >> 4) == 0x8 || ((e.message[0] >> 4) == 0x9 && e.message[2] == 0);
}

// Every event is played at the end of a timer period, so the times are compared period by
// period. For each offset the melody might be written ahead by, two shares are added: of melody
// notes that fall with a note of another channel, and of melody notes whose pitch (at the best
// transposition) sounds in the other channels then. Onsets alone would fit at every beat; the
// pitches tell the beats apart.
Lead measureLead(const Playback& playback) {
    Lead lead;
    const int64_t period = settings.timerPeriodMs;
    int64_t lastSlot = 0;
    std::vector<std::pair<int64_t, int>> melody;  // slot, note
    for (const Played& p : playback.events) {
        if (p.ms < 0 || p.event->message[0] == TEMPO_STATUS) {
            continue;
        }
        lastSlot = std::max(lastSlot, p.ms / period);
        if (p.event->melody != 0 && isNoteOn(*p.event)) {
            melody.push_back({p.ms / period, p.event->message[1]});
        }
    }
    lead.notes = static_cast<int>(melody.size());
    std::vector<uint8_t> onset(static_cast<size_t>(lastSlot) + 1, 0);
    std::vector<uint16_t> sounding(static_cast<size_t>(lastSlot) + 1, 0);  // pitch classes
    std::map<std::pair<int, int>, int64_t> open;                           // channel, note
    for (const Played& p : playback.events) {
        const SongEvent& e = *p.event;
        if (p.ms < 0 || e.melody != 0 || e.message[0] == TEMPO_STATUS) {
            continue;
        }
        const int channel = e.message[0] & 0x0F;
        const int64_t slot = p.ms / period;
        std::pair<int, int> key{channel, e.message[1]};
        if (isNoteOn(e)) {
            onset[static_cast<size_t>(slot)] = 1;
            lead.accompanied = true;
            // The drums (channel 10) keep time but have no pitch.
            if (channel != 9 && open.count(key) == 0) {
                open[key] = slot;
            }
        } else if (isNoteOff(e) && open.count(key) != 0) {
            for (int64_t t = open[key]; t < slot; ++t) {
                sounding[static_cast<size_t>(t)] |= static_cast<uint16_t>(1u << (key.second % 12));
            }
            open.erase(key);
        }
    }
    for (const auto& [key, from] : open) {
        for (int64_t t = from; t <= lastSlot; ++t) {
            sounding[static_cast<size_t>(t)] |= static_cast<uint16_t>(1u << (key.second % 12));
        }
    }
    if (melody.empty() || !lead.accompanied) {
        return lead;
    }

    auto inRange = [&](int64_t slot) { return slot >= 0 && slot <= lastSlot; };
    const int64_t behind = LEAD_SEARCH_BEHIND_MS / period, ahead = LEAD_SEARCH_AHEAD_MS / period;
    int bestScore = -1, bestOnsets = 0, bestShift = 0;
    int64_t best = 0;
    // For a melody note's pitch class and the pitch classes sounding, bit `shift` tells whether
    // the band sounds the note `shift` semitones below it: a song of a million notes is weighed
    // at each lead by counting these masks, not by testing twelve shifts per note.
    std::vector<uint16_t> below(12 * 4096);
    for (int note = 0; note < 12; ++note) {
        for (unsigned mask = 0; mask < 4096; ++mask) {
            unsigned bits = 0;
            for (int shift = 0; shift < 12; ++shift) {
                bits |= ((mask >> ((note - shift + 12) % 12)) & 1u) << shift;
            }
            below[static_cast<size_t>(note) * 4096 + mask] = static_cast<uint16_t>(bits);
        }
    }
    std::vector<int> masks(4096);
    // Notes of one pitch class in one slot weigh alike: each run of them is weighed once.
    struct Run {
        int64_t slot;
        size_t row;  // the pitch class's row of `below`
        int count;
    };
    std::vector<Run> runs;
    for (const auto& [slot, note] : melody) {
        const size_t row = static_cast<size_t>(note % 12) * 4096;
        if (!runs.empty() && runs.back().slot == slot && runs.back().row == row) {
            ++runs.back().count;
        } else {
            runs.push_back({slot, row, 1});
        }
    }
    // Nearest to no lead first, so that of equal fits the smaller lead wins.
    for (int64_t step = 0; step <= std::max(behind, ahead) * 2; ++step) {
        const int64_t d = step % 2 == 0 ? step / 2 : -(step + 1) / 2;
        if (d > ahead || -d > behind) {
            continue;
        }
        int onsets = 0;
        int fit[12] = {};
        std::fill(masks.begin(), masks.end(), 0);
        for (const Run& run : runs) {
            const int64_t at = run.slot + d;
            if (!inRange(at)) {
                continue;
            }
            onsets += onset[static_cast<size_t>(at)] * run.count;
            masks[below[run.row + sounding[static_cast<size_t>(at)]]] += run.count;
        }
        for (unsigned mask = 1; mask < 4096; ++mask) {
            if (masks[mask] == 0) {
                continue;
            }
            for (int shift = 0; shift < 12; ++shift) {
                fit[shift] += masks[mask] * static_cast<int>((mask >> shift) & 1u);
            }
        }
        const int shift = static_cast<int>(std::max_element(fit, fit + 12) - fit);
        if (onsets + fit[shift] > bestScore) {
            bestScore = onsets + fit[shift];
            bestOnsets = onsets;
            bestShift = shift;
            best = d;
        }
    }
    if (2 * bestOnsets < lead.notes) {
        return lead;
    }
    lead.found = true;
    lead.fitsAbove = bestShift;

    std::vector<int64_t> offsets;
    int sung = 0;
    for (const auto& [slot, note] : melody) {
        const int64_t at = slot + best;
        // The accompaniment note nearest to where the melody note lines up.
        for (int64_t k = 0; k <= behind + ahead; ++k) {
            if (inRange(at - k) && onset[static_cast<size_t>(at - k)] != 0) {
                offsets.push_back(best - k);
                break;
            }
            if (inRange(at + k) && onset[static_cast<size_t>(at + k)] != 0) {
                offsets.push_back(best + k);
                break;
            }
        }
        if (inRange(at)) {
            sung += (sounding[static_cast<size_t>(at)] >> ((note - MELODY_OFFSET + 12) % 12)) & 1;
        }
    }
    std::sort(offsets.begin(), offsets.end());
    lead.aheadMs = offsets[offsets.size() / 2] * period;
    lead.sungInChord = (100 * sung + lead.notes / 2) / lead.notes;
    return lead;
}

bool inStep(const Lead& lead) {
    return lead.found && std::llabs(MELODY_LEAD_MS - lead.aheadMs) <= IN_STEP_MS;
}

std::string seconds(int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(ms) / 1000.0);
    return text;
}

void printLead(const Lead& lead) {
    if (lead.notes == 0) {
        return;
    }
    const std::string needed = "    the game needs " + seconds(MELODY_LEAD_MS) +
                               ": the time a sprite takes to fall within reach of the sack,\n"
                               "    less the time a sung note takes to move the sack there\n";
    if (!lead.accompanied) {
        std::printf("  melody lead: no other channel to line the melody up with\n%s",
                    needed.c_str());
        return;
    }
    if (!lead.found) {
        std::printf(
            "  melody lead: the melody's notes do not fall with the other channels' notes\n"
            "    at any offset from %s behind to %s ahead\n%s",
            seconds(LEAD_SEARCH_BEHIND_MS).c_str(), seconds(LEAD_SEARCH_AHEAD_MS).c_str(),
            needed.c_str());
        return;
    }
    std::printf(
        "  melody lead: written %s %s the other channels (the median, over %d melody\n"
        "    notes, of the time to the accompaniment note each lines up with)\n%s",
        seconds(std::llabs(lead.aheadMs)).c_str(), lead.aheadMs < 0 ? "behind" : "ahead of",
        lead.notes, needed.c_str());
    const int64_t late = MELODY_LEAD_MS - lead.aheadMs;
    if (inStep(lead)) {
        std::printf("    in step: a player who sings each note with the band catches it\n");
    } else {
        std::printf(
            "    a player who sings each note with the band is %s %s for its sprite:\n"
            "    write the melody channel %s %s, through the tempo changes\n",
            seconds(std::llabs(late)).c_str(), late > 0 ? "late" : "early",
            seconds(std::llabs(late)).c_str(), late > 0 ? "earlier" : "later");
    }
    std::printf(
        "  sung as the keyboard shows (%d semitones below the written notes), %d%% of the\n"
        "    melody notes are notes that the band sounds where they line up\n",
        MELODY_OFFSET, lead.sungInChord);
    if (lead.fitsAbove != MELODY_OFFSET) {
        std::printf(
            "    the tune fits the band best written %d semitones above it; the keyboard shows\n"
            "    note n on the key of n - %d, so write it %d above what is sung\n",
            lead.fitsAbove, MELODY_OFFSET, MELODY_OFFSET);
    }
}

// What a melody-channel message that drops a sprite is, for the author.
std::string dropDescription(const SongEvent& e) {
    int data1 = e.message[1];
    switch (e.message[0] >> 4) {
        case 0x9:
            return "note " + std::to_string(data1) + " (" + noteName(data1) + ")";
        case 0x8:
            return "note off " + std::to_string(data1) + " (" + noteName(data1) +
                   ") with a release velocity";
        case 0xA:
            return "key pressure on note " + std::to_string(data1) + " (" + noteName(data1) + ")";
        case 0xB:
            return "control change " + std::to_string(data1);
        default:
            return "pitch bend (first data byte " + std::to_string(data1) + ")";
    }
}

Sprites countSprites(const Playback& playback) {
    Sprites sprites;
    for (const Played& p : playback.events) {
        const SongEvent& e = *p.event;
        if (p.ms < 0) {
            continue;
        }
        ++sprites.played;
        sprites.lastMs = std::max(sprites.lastMs, p.ms);
        if (e.message[0] == TEMPO_STATUS || e.melody == 0 || e.message[2] == 0) {
            continue;
        }
        ++sprites.drops;
        sprites.noteOns += (e.message[0] >> 4) == 0x9;
        int32_t lane = noteToLane(e.message[1]);
        ++sprites.perLane[lane];
        if (lane == 0) {
            ++sprites.outside[dropDescription(e)];
        }
    }
    return sprites;
}

void printPlayLength(const Playback& playback, const Sprites& sprites) {
    printPlayLength(playback.endMs, playback.events.size(), sprites);
}

void printPlayLength(int64_t endMs, size_t events, const Sprites& sprites) {
    if (endMs < 0) {
        std::printf("  play length: does not end within %lld hours of play at the game's timing\n",
                    static_cast<long long>(MAX_PLAY_MS / 3600000));
        std::printf("  played within that time: %d of %zu events\n", sprites.played, events);
    } else if (sprites.lastMs < 0) {
        std::printf("  play length: %s (%lld ms): no events, the song ends at once\n",
                    clockText(endMs).c_str(), static_cast<long long>(endMs));
    } else {
        std::printf("  play length: %s (%lld ms to the last event; the song ends at %lld ms)\n",
                    clockText(sprites.lastMs).c_str(), static_cast<long long>(sprites.lastMs),
                    static_cast<long long>(endMs));
    }
}

void printDrops(const Sprites& sprites) {
    std::printf("  melody notes (channel 1) that drop a sprite: %d", sprites.drops);
    if (sprites.drops != sprites.noteOns) {
        std::printf(" (%d note-ons, %d other channel-1 messages with a non-zero second byte)",
                    sprites.noteOns, sprites.drops - sprites.noteOns);
    }
    std::printf("\n");
    if (sprites.drops == 0) {
        std::printf("    nothing falls: the melody belongs on the first MIDI channel\n");
    } else if (sprites.drops != sprites.noteOns) {
        std::printf(
            "    every channel-1 message with a non-zero second byte drops a sprite: end "
            "melody notes with velocity 0, keep controllers off channel 1\n");
    }
}

}  // namespace snowtone::songcheck
