#include "tools/songprep/singing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "rules/game_rules.h"

namespace snowtone::songprep {

namespace {

// A sprite is in the band from this long after it drops until `BAND_EXIT_MS`.
constexpr double BAND_ENTRY_MS = (BAND_TOP - SPAWN_Y) * 1000.0 / FALL_SPEED;
constexpr double BAND_EXIT_MS = (DROP_LINE - SPAWN_Y) * 1000.0 / FALL_SPEED;
constexpr double FRAME_MS = 1000.0 / FRAMES_PER_SECOND;

constexpr int PHASES = 4;

// One play of the song with the readings at `phaseMs` into each reading period: one more in
// `caught` for each sprite caught.
void play(const std::vector<Drop>& drops, const std::vector<Sung>& sung, double phaseMs,
          std::vector<int>& caught) {
    int32_t sackX = 0;
    int32_t target = 0;
    size_t heard = 0;  // the next sung note a reading may hear
    size_t first = 0;  // the first sprite not yet caught or gone
    double nextReading = phaseMs;
    std::vector<uint8_t> gone(drops.size(),
                              0);  // bytes: read for every sprite in flight each frame
    const double end = drops.back().ms + BAND_EXIT_MS + FRAME_MS;
    for (double now = std::max(0.0, drops.front().ms + BAND_ENTRY_MS - 2000.0); now <= end;
         now += FRAME_MS) {
        while (nextReading <= now) {
            // The reading hears what filled the middle of its window, a reading ago.
            const double at = nextReading - READING_MS;
            while (heard < sung.size() && sung[heard].startMs <= at) {
                ++heard;
            }
            if (heard > 0) {
                target = sung[heard - 1].lane;
            }
            nextReading += READING_MS;
        }
        while (first < drops.size() && (gone[first] || now - drops[first].ms > BAND_EXIT_MS)) {
            ++first;
        }
        for (size_t i = first; i < drops.size() && now - drops[i].ms > BAND_ENTRY_MS; ++i) {
            if (gone[i]) {
                continue;
            }
            const double y =
                SPAWN_Y + FALL_SPEED * (now - static_cast<double>(drops[i].ms)) / 1000.0;
            if (y > DROP_LINE) {
                gone[i] = 1;
            } else if (y > BAND_TOP && std::abs(drops[i].lane - sackX) < CATCH_HALF_WIDTH) {
                gone[i] = 1;
                ++caught[i];
            }
        }
        const int32_t eased = static_cast<int32_t>(
            static_cast<float>(target - sackX) * SACK_EASING + static_cast<float>(sackX));
        // Nothing near the band and the sack at rest: on to the next sprite, so that a long
        // silence costs nothing.
        const double soon = first < drops.size() ? drops[first].ms + BAND_ENTRY_MS - 2000.0 : end;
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

std::vector<double> catchShares(const std::vector<Drop>& drops, const std::vector<Sung>& sung) {
    std::vector<int> caught(drops.size(), 0);
    if (!drops.empty() && !sung.empty()) {
        for (int p = 0; p < PHASES; ++p) {
            play(drops, sung, READING_MS * p / static_cast<double>(PHASES), caught);
        }
    }
    std::vector<double> shares(drops.size());
    for (size_t i = 0; i < drops.size(); ++i) {
        shares[i] = static_cast<double>(caught[i]) / PHASES;
    }
    return shares;
}

double catchRate(const std::vector<Drop>& drops, const std::vector<Sung>& sung) {
    if (drops.empty() || sung.empty()) {
        return 1.0;
    }
    double sum = 0;
    for (double share : catchShares(drops, sung)) {
        sum += share;
    }
    return sum / static_cast<double>(drops.size());
}

int32_t steeringMs(int32_t fromLane, int32_t toLane) {
    if (fromLane == toLane) {
        return 0;
    }
    return READING_MS + glideFrames(std::abs(toLane - fromLane)) * 1000 / FRAMES_PER_SECOND;
}

}  // namespace snowtone::songprep
