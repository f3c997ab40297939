#include "tools/songprep/singing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "rules/game_rules.h"

namespace snowtone::songprep {

namespace {

// A sprite is in the band from this long after it drops until `BAND_EXIT_MS`.
constexpr double BAND_ENTRY_MS = (BAND_TOP - SPAWN_Y) * 1000.0 / FALL_SPEED;
constexpr double BAND_EXIT_MS = (DROP_LINE - SPAWN_Y) * 1000.0 / FALL_SPEED;
constexpr double FRAME_MS = 1000.0 / FRAMES_PER_SECOND;

// What became of a sprite in one play.
constexpr uint8_t FALLING = 0, DROPPED = 1, CAUGHT = 2;

// One play of the song with the readings at `phaseMs` into each reading period: in `gone`, a
// byte for each sprite (read for every sprite in flight each frame), what became of it.
void play(const SungTune& tune, double phaseMs, std::vector<uint8_t>& gone) {
    const std::vector<int64_t>& dropMs = tune.dropMs;
    const std::vector<int64_t>& sungMs = tune.sungMs;
    auto lane = [&](size_t i) { return noteToLane(tune.pitches[i]); };
    const size_t count = dropMs.size();
    int32_t sackX = 0;
    int32_t target = 0;
    size_t heard = 0;  // the next sung note a reading may hear
    size_t first = 0;  // the first sprite not yet caught or gone
    gone.assign(count, FALLING);
    const double start = std::max(0.0, dropMs.front() + BAND_ENTRY_MS - 2000.0);
    const double end = dropMs.back() + BAND_EXIT_MS + FRAME_MS;
    // The readings before the first frame are skipped to the last of them: only the newest note
    // they heard counts, and the first reading after it hears that as well.
    double nextReading = phaseMs;
    if (start > nextReading) {
        nextReading += std::floor((start - nextReading) / READING_MS) * READING_MS;
    }
    for (double now = start; now <= end; now += FRAME_MS) {
        while (nextReading <= now) {
            // The reading hears what filled the middle of its window, a reading ago.
            const double at = nextReading - READING_MS;
            while (heard < count && sungMs[heard] <= at) {
                ++heard;
            }
            if (heard > 0) {
                target = lane(heard - 1);
            }
            nextReading += READING_MS;
        }
        while (first < count && (gone[first] || now - dropMs[first] > BAND_EXIT_MS)) {
            ++first;
        }
        for (size_t i = first; i < count && now - dropMs[i] > BAND_ENTRY_MS; ++i) {
            if (gone[i]) {
                continue;
            }
            const double y = SPAWN_Y + FALL_SPEED * (now - static_cast<double>(dropMs[i])) / 1000.0;
            if (y > DROP_LINE) {
                gone[i] = DROPPED;
            } else if (y > BAND_TOP && std::abs(lane(i) - sackX) < CATCH_HALF_WIDTH) {
                gone[i] = CAUGHT;
            }
        }
        const int32_t eased = static_cast<int32_t>(
            static_cast<float>(target - sackX) * SACK_EASING + static_cast<float>(sackX));
        // Nothing near the band and the sack at rest: on to the next sprite, so that a long
        // silence costs nothing.
        const double soon = first < count ? dropMs[first] + BAND_ENTRY_MS - 2000.0 : end;
        if (eased == sackX && soon > now + 2000.0) {
            const double readings = std::floor((soon - nextReading) / READING_MS);
            if (readings > 1) {
                nextReading += (readings - 1) * READING_MS;
            }
            now += std::floor((soon - now) / FRAME_MS) * FRAME_MS;
        }
        sackX = eased;
    }
}

}  // namespace

std::vector<uint8_t> catchCounts(const SungTune& tune) {
    const size_t count = tune.dropMs.size();
    std::vector<uint8_t> caught(count, 0);
    if (count == 0) {
        return caught;
    }
    // The phases are played side by side, each on its own marks, which are added up after.
    std::vector<std::vector<uint8_t>> gone(CATCH_PHASES);
    auto playPhase = [&](int p) {
        play(tune, READING_MS * p / static_cast<double>(CATCH_PHASES),
             gone[static_cast<size_t>(p)]);
    };
    std::vector<std::thread> others;
    for (int p = 1; p < CATCH_PHASES; ++p) {
        try {
            others.emplace_back(playPhase, p);
        } catch (const std::system_error&) {
            playPhase(p);  // no thread to be had: played here
        }
    }
    playPhase(0);
    for (std::thread& other : others) {
        other.join();
    }
    for (const std::vector<uint8_t>& marks : gone) {
        for (size_t i = 0; i < count; ++i) {
            caught[i] += marks[i] == CAUGHT ? 1 : 0;
        }
    }
    return caught;
}

int32_t steeringMs(int32_t fromLane, int32_t toLane) {
    if (fromLane == toLane) {
        return 0;
    }
    // Every tune note asks: the glides between the lanes are worked out once.
    static const std::array<int32_t, LANES[LANE_COUNT - 1] + 1> glides = [] {
        std::array<int32_t, LANES[LANE_COUNT - 1] + 1> frames{};
        for (size_t step = 0; step < frames.size(); ++step) {
            frames[step] = glideFrames(static_cast<int32_t>(step));
        }
        return frames;
    }();
    const size_t step = static_cast<size_t>(std::abs(toLane - fromLane));
    const int32_t frames =
        step < glides.size() ? glides[step] : glideFrames(static_cast<int32_t>(step));
    return READING_MS + frames * 1000 / FRAMES_PER_SECOND;
}

}  // namespace snowtone::songprep
