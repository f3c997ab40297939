#include "tools/common/song_playback.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "app/game_state.h"
#include "playfield/sprite_list.h"
#include "rules/game_rules.h"
#include "song/song_timer.h"

namespace snowtone::songcheck {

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
    size_t next = 0;  // the events are played in list order
    result.endMs =
        playThrough(timer, [&](const SongEvent&, int64_t ms) { result.events[next++].ms = ms; });
    return result;
}

int64_t playThrough(const HandTimer& timer, const PlayedEvent& played) {
    if (!startSongTimer()) {
        return -1;
    }
    const uint32_t period = settings.timerPeriodMs;
    int64_t ms = 0, endMs = -1;
    while (timer.running() && ms + period <= MAX_PLAY_MS) {
        ms += period;
        timer.setTick(static_cast<uint32_t>(ms));
        const SongEvent* before = songEvents.cursor;
        timer.tick();
        for (const SongEvent* e = before; e != nullptr && e != songEvents.cursor; e = e->next) {
            played(*e, ms);
        }
        // No frame runs here to let the sprites fall: the ones a tick drops go at once, so that a
        // song of a million notes does not hold a million sprites. Only a tick that played
        // something can have dropped one.
        if (before != songEvents.cursor) {
            std::lock_guard<std::mutex> hold(spriteLock);
            elves.clear();
            presents.clear();
        }
        if (!timer.running()) {
            endMs = ms;
        }
    }
    stopSongTimerForTeardown();
    return endMs;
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
    LeadMeter meter;
    for (const Played& p : playback.events) {
        if (p.ms >= 0) {
            meter.add(*p.event, p.ms);
        }
    }
    return meter.result();
}

namespace {

constexpr uint16_t PITCH_CLASSES = 0x0FFF;
constexpr uint16_t ONSET = 0x8000;  // the top bit
// Threads that weigh the leads of a long melody at most.
constexpr int64_t MAX_LEAD_THREADS = 4;
static_assert(ONSET >> 15 == 1);

}  // namespace

void LeadMeter::Slots::growTo(size_t size) {
    while (blocks_.size() << BLOCK_BITS < size) {
        blocks_.push_back(std::make_unique<uint16_t[]>(BLOCK));
    }
    size_ = std::max(size_, size);
}

void LeadMeter::expect(size_t melodyNoteOns, size_t otherNoteOns) {
    keepRuns_ = otherNoteOns > 0;
    runs_.reserve(keepRuns_ ? melodyNoteOns : 0);
}

void LeadMeter::add(const SongEvent& e, int64_t ms) {
    if (e.message[0] == TEMPO_STATUS) {
        return;
    }
    if (period_ == 0) {
        period_ = settings.timerPeriodMs;
    }
    const int64_t slot = ms / period_;
    // Played in time order: the slots so far are all there are yet.
    lastSlot_ = std::max(lastSlot_, slot);
    if (e.melody != 0) {
        if (isNoteOn(e)) {
            ++notes_;
            if (!keepRuns_) {
                return;
            }
            const uint8_t pitchClass = static_cast<uint8_t>(e.message[1] % 12);
            if (!runs_.empty() && runs_.back().slot == slot &&
                runs_.back().pitchClass == pitchClass && runs_.back().count < UINT16_MAX) {
                ++runs_.back().count;
            } else {
                runs_.push_back({static_cast<uint32_t>(slot), 1, pitchClass});
            }
        }
        return;
    }
    slots_.growTo(static_cast<size_t>(lastSlot_) + 1);
    const int channel = e.message[0] & 0x0F;
    std::pair<int, int> key{channel, e.message[1]};
    if (isNoteOn(e)) {
        slots_[static_cast<size_t>(slot)] |= ONSET;
        accompanied_ = true;
        // The drums (channel 10) keep time but have no pitch.
        if (channel != 9 && open_.count(key) == 0) {
            open_[key] = slot;
        }
    } else if (isNoteOff(e)) {
        auto found = open_.find(key);
        if (found != open_.end()) {
            for (int64_t t = found->second; t < slot; ++t) {
                slots_[static_cast<size_t>(t)] |= static_cast<uint16_t>(1u << (key.second % 12));
            }
            open_.erase(found);
        }
    }
}

Lead LeadMeter::result() {
    Lead lead;
    lead.notes = notes_;
    lead.accompanied = accompanied_;
    if (notes_ == 0 || !accompanied_) {
        return lead;
    }
    const int64_t period = period_;
    const int64_t lastSlot = lastSlot_;
    slots_.growTo(static_cast<size_t>(lastSlot) + 1);
    // The notes still sounding at the end sound to the last slot.
    Slots& slots = slots_;
    for (const auto& [key, from] : open_) {
        for (int64_t t = from; t <= lastSlot; ++t) {
            slots[static_cast<size_t>(t)] |= static_cast<uint16_t>(1u << (key.second % 12));
        }
    }
    auto onset = [&](int64_t slot) {
        return (slots[static_cast<size_t>(slot)] & ONSET) != 0 ? 1 : 0;
    };
    auto sounding = [&](int64_t slot) { return slots[static_cast<size_t>(slot)] & PITCH_CLASSES; };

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
    // How the melody fits the band at each lead: the onsets it falls with, and the transposition
    // whose pitches the band sounds most often, with how often.
    struct Fit {
        int onsets = 0;
        int shift = 0;
        int pitches = 0;
    };
    const int64_t steps = std::max(behind, ahead) * 2 + 1;
    auto leadAt = [&](int64_t step) { return step % 2 == 0 ? step / 2 : -(step + 1) / 2; };
    std::vector<Fit> fits(static_cast<size_t>(steps));
    auto weigh = [&](int64_t firstStep, int64_t stride) {
        std::vector<int> masks(4096);
        for (int64_t step = firstStep; step < steps; step += stride) {
            const int64_t d = leadAt(step);
            if (d > ahead || -d > behind) {
                continue;
            }
            int onsets = 0;
            int fit[12] = {};
            std::fill(masks.begin(), masks.end(), 0);
            // Notes of one pitch class in one slot weigh alike: each run of them is weighed once.
            // The runs come by slot: those that land within the song at this lead lie together.
            auto slotBelow = [](const Run& run, int64_t slot) { return int64_t{run.slot} < slot; };
            const auto from = std::lower_bound(runs_.begin(), runs_.end(), -d, slotBelow);
            const auto to = std::lower_bound(from, runs_.end(), lastSlot - d + 1, slotBelow);
            // Neighbouring runs mostly weigh into one mask: counted up here before it is added to.
            size_t mask = 0;
            int weight = 0;
            for (auto run = from; run != to; ++run) {
                const uint16_t here = slots[static_cast<size_t>(int64_t{run->slot} + d)];
                onsets += (here >> 15) * run->count;
                const size_t into = below[size_t{run->pitchClass} * 4096 + (here & PITCH_CLASSES)];
                if (into != mask) {
                    masks[mask] += weight;
                    mask = into;
                    weight = 0;
                }
                weight += run->count;
            }
            masks[mask] += weight;
            for (unsigned m = 1; m < 4096; ++m) {
                if (masks[m] == 0) {
                    continue;
                }
                for (int shift = 0; shift < 12; ++shift) {
                    fit[shift] += masks[m] * static_cast<int>((m >> shift) & 1u);
                }
            }
            const int shift = static_cast<int>(std::max_element(fit, fit + 12) - fit);
            fits[static_cast<size_t>(step)] = {onsets, shift, fit[shift]};
        }
    };
    // The leads are weighed side by side, a share each, when the melody is long enough to be
    // worth it; the best is then chosen in order.
    const int64_t sharers =
        runs_.size() < 10000
            ? 1
            : std::clamp<int64_t>(std::thread::hardware_concurrency(), 1, MAX_LEAD_THREADS);
    std::vector<std::thread> others;
    for (int64_t t = 1; t < sharers; ++t) {
        try {
            others.emplace_back(weigh, t, sharers);
        } catch (const std::system_error&) {
            weigh(t, sharers);  // no thread to be had: weighed here
        }
    }
    weigh(0, sharers);
    for (std::thread& other : others) {
        other.join();
    }
    // Nearest to no lead first, so that of equal fits the smaller lead wins.
    for (int64_t step = 0; step < steps; ++step) {
        const int64_t d = leadAt(step);
        if (d > ahead || -d > behind) {
            continue;
        }
        const Fit& fit = fits[static_cast<size_t>(step)];
        if (fit.onsets + fit.pitches > bestScore) {
            bestScore = fit.onsets + fit.pitches;
            bestOnsets = fit.onsets;
            bestShift = fit.shift;
            best = d;
        }
    }
    if (2 * bestOnsets < lead.notes) {
        return lead;
    }
    lead.found = true;
    lead.fitsAbove = bestShift;

    // The offsets to the accompaniment, counted by their distance from `best`: their median is
    // read off the counts.
    const int64_t reach = behind + ahead;
    std::vector<int> offsets(static_cast<size_t>(2 * reach + 1), 0);
    int offsetCount = 0;
    int sung = 0;
    for (const Run& run : runs_) {
        const int64_t at = int64_t{run.slot} + best;
        // The accompaniment note nearest to where the melody note lines up.
        for (int64_t k = 0; k <= reach; ++k) {
            if (inRange(at - k) && onset(at - k) != 0) {
                offsets[static_cast<size_t>(reach - k)] += run.count;
                offsetCount += run.count;
                break;
            }
            if (inRange(at + k) && onset(at + k) != 0) {
                offsets[static_cast<size_t>(reach + k)] += run.count;
                offsetCount += run.count;
                break;
            }
        }
        if (inRange(at)) {
            sung +=
                ((sounding(at) >> ((run.pitchClass - MELODY_OFFSET + 12) % 12)) & 1) * run.count;
        }
    }
    int earlier = offsetCount / 2;  // offsets that come before the median
    int64_t median = 0;
    for (size_t i = 0; i < offsets.size(); ++i) {
        if (earlier < offsets[i]) {
            median = static_cast<int64_t>(i) - reach;
            break;
        }
        earlier -= offsets[i];
    }
    lead.aheadMs = (best + median) * period;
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
        countSprite(sprites, *p.event, p.ms);
    }
    return sprites;
}

void countSprite(Sprites& sprites, const SongEvent& e, int64_t ms) {
    if (ms < 0) {
        return;
    }
    ++sprites.played;
    sprites.lastMs = std::max(sprites.lastMs, ms);
    if (e.message[0] == TEMPO_STATUS || e.melody == 0 || e.message[2] == 0) {
        return;
    }
    ++sprites.drops;
    sprites.noteOns += (e.message[0] >> 4) == 0x9;
    int32_t lane = noteToLane(e.message[1]);
    ++sprites.perLane[lane];
    if (lane == 0) {
        ++sprites.outside[dropDescription(e)];
    }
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
